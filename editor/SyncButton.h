#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

/** The tempo-sync switch: a pill-shaped track with a round thumb at its right end (on) or
    its left end (off). */
class VireloDelayAudioProcessorEditor::SyncButton : public juce::ToggleButton
{
public:
    SyncButton();
    ~SyncButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncButton)
};
