#pragma once

#include "editor/PresetStepButton.h"
#include "editor/VireloDelayAudioProcessorEditor.h"

#include <functional>

/** The dark pill that shows the factory preset last chosen in the editor, with a step
    button at each end. A click on the name, or Return or Space while it has focus, asks
    for the preset menu. The selector only reports intents; its owner decides what they do
    and which name it shows. */
class VireloDelayAudioProcessorEditor::PresetSelector : public juce::Component
{
public:
    explicit PresetSelector (VireloLookAndFeel& lookAndFeelToUse);
    ~PresetSelector() override;

    /** Shows a preset name; repaints only when it differs from the one shown. */
    void setPresetName (const juce::String& name);

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void()> onOpenMenu;

private:
    /** The button over the name: clickable and focusable, but it draws nothing, so that the
        pill shows through unchanged whether hovered or pressed. */
    class InvisibleTextButton : public juce::TextButton
    {
    public:
        InvisibleTextButton() = default;

        void paintButton (juce::Graphics&, bool, bool) override {}

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InvisibleTextButton)
    };

    VireloLookAndFeel& lookAndFeelRef;
    virelo::ui::PresetStepButton previousButton;
    virelo::ui::PresetStepButton nextButton;
    InvisibleTextButton menuButton;
    juce::String presetName { "Studio Default" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSelector)
};
