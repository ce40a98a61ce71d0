#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

/** "BYPASS" with a round lamp that is lit while the effect is bypassed. */
class VireloDelayAudioProcessorEditor::BypassButton : public juce::ToggleButton
{
public:
    explicit BypassButton (VireloLookAndFeel& lookAndFeelToUse);
    ~BypassButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    VireloLookAndFeel& lookAndFeelRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassButton)
};
