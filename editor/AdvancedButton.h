#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

/** "ADVANCED" with a chevron pointing down while the advanced panel is closed and up while
    it is open. The owner keeps `active` equal to the panel's visibility and repaints. */
class VireloDelayAudioProcessorEditor::AdvancedButton : public juce::Button
{
public:
    explicit AdvancedButton (VireloLookAndFeel& lookAndFeelToUse);
    ~AdvancedButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** True while the advanced panel is shown. */
    bool active = false;

private:
    VireloLookAndFeel& lookAndFeelRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedButton)
};
