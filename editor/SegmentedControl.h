#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

#include <functional>

/** A row of equal segments with text labels, the selected one filled in an accent colour.
    Clicks and the arrow keys change the selection (no wrap-around) and report it through
    onChange; setSelectedIndex, for mirroring a parameter, never does. */
class VireloDelayAudioProcessorEditor::SegmentedControl : public juce::Component
{
public:
    SegmentedControl (VireloLookAndFeel& lookAndFeelToUse, juce::StringArray optionLabels,
                      juce::Colour accentColour, juce::String name);
    ~SegmentedControl() override;

    /** Selects a segment, limited to the options, without calling onChange. */
    void setSelectedIndex (int index)
    {
        const auto limited = index < 0 ? 0 : juce::jmin (index, options.size() - 1);

        if (limited != selectedIndex)
        {
            selectedIndex = limited;
            repaint();
        }
    }

    int getSelectedIndex() const noexcept { return selectedIndex; }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** Called with the new index after a click or an arrow key changed the selection. */
    std::function<void (int)> onChange;

private:
    void selectByUser (int index);

    VireloLookAndFeel& lookAndFeelRef;
    juce::StringArray options;
    juce::Colour accent;
    int selectedIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};
