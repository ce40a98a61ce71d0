#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

/** One channel's delay time on a dark disc: the note division (sync on) or the set time in
    milliseconds (sync off) in large type, and below it the effective time the processor uses.
    Text positions and sizes are fixed for the sizes the editor gives it (172 square, or 112
    square in Dual routing, where it also shows an "L" or "R" mark). */
class VireloDelayAudioProcessorEditor::TimeReadout : public juce::Component
{
public:
    /** isRightChannel: the right channel of Dual routing, in blue; otherwise the left, in orange. */
    TimeReadout (VireloLookAndFeel& lookAndFeelToUse, VireloDelayAudioProcessor& processor, bool isRightChannel);

    void paint (juce::Graphics& g) override;

    /** The large text: the selected division's name with sync on, the set time in whole
        milliseconds with sync off; empty when the parameter is missing. */
    juce::String getMainText() const;

    /** The effective delay time, e.g. "375 ms". */
    juce::String getEffectiveTimeText() const;

private:
    bool isSyncOn() const;
    bool isDual() const;

    VireloLookAndFeel& lookAndFeelRef;
    VireloDelayAudioProcessor& processorRef;
    bool isRight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeReadout)
};
