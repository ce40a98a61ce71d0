#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VireloDelayAudioProcessor;

/** The plug-in's editor window. For now a plain panel at the design size; its controls
    are the nested classes declared here, each defined in its own header. */
class VireloDelayAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VireloDelayAudioProcessorEditor (VireloDelayAudioProcessor& processorToEdit);
    ~VireloDelayAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    //==============================================================================
    class VireloLookAndFeel;
    class RotarySlider;
    class LevelMeter;
    class TimeReadout;
    class SegmentedControl;
    class ABSelector;
    class PresetSelector;
    class BypassButton;
    class SyncButton;
    class AdvancedButton;
    class AdvancedPanel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VireloDelayAudioProcessorEditor)
};
