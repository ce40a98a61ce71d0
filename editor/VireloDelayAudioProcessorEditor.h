#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VireloDelayAudioProcessor;

/** Temporary empty editor at the design size; replaced by the full editor. */
class VireloDelayAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VireloDelayAudioProcessorEditor (VireloDelayAudioProcessor& processorToEdit);
    ~VireloDelayAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VireloDelayAudioProcessorEditor)
};
