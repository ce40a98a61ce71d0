#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

#include <functional>

/** Two cells, "A" and "B", with the active comparison slot's letter in orange. The control
    only asks for a slot through onChange; its owner switches the state and then calls
    setSelectedIndex. */
class VireloDelayAudioProcessorEditor::ABSelector : public juce::Component
{
public:
    explicit ABSelector (VireloLookAndFeel& lookAndFeelToUse);
    ~ABSelector() override;

    /** Highlights slot 0 (A) or 1 (B) and repaints, without calling onChange. */
    void setSelectedIndex (int index)
    {
        selectedIndex = juce::jlimit (0, 1, index);
        repaint();
    }

    int getSelectedIndex() const noexcept { return selectedIndex; }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** Called with the slot the user asks for: a click only for the slot not highlighted,
        an arrow key for either slot (the owner ignores a request for the active one). */
    std::function<void (int)> onChange;

private:
    VireloLookAndFeel& lookAndFeelRef;
    int selectedIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ABSelector)
};
