#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

/** A rounded card with the stereo-width knob in its left half and the output-gain knob in
    its right half, each with its title and current value. The knobs are owned elsewhere and
    must outlive the panel. */
class VireloDelayAudioProcessorEditor::AdvancedPanel : public juce::Component
{
public:
    AdvancedPanel (VireloLookAndFeel& lookAndFeelToUse, juce::Slider& stereoWidthKnob, juce::Slider& outputGainKnob);
    ~AdvancedPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    VireloLookAndFeel& lookAndFeelRef;
    juce::Slider& widthKnob;
    juce::Slider& outputKnob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel)
};
