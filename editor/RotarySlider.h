#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

/** A rotary knob drawn by VireloLookAndFeel: no text box, an arc of 280.8 degrees centred
    on twelve o'clock, stops at both ends. Hero knobs are the large delay-time knobs, with a
    longer drag distance and a finer scale. */
class VireloDelayAudioProcessorEditor::RotarySlider : public juce::Slider
{
public:
    RotarySlider (VireloLookAndFeel& lookAndFeelToUse, bool isHero, juce::Colour accentColour);
    ~RotarySlider() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotarySlider)
};
