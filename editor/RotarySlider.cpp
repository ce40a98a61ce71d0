/*
 * Sets up a rotary JUCE slider with a fixed arc, no text box, and a drag distance that depends on
 * isHero. It records isHero and the accent colour as the component properties "hero" and "accent",
 * and clears its look-and-feel when destroyed.
 */
#include "editor/RotarySlider.h"

#include "editor/VireloLookAndFeel.h"

VireloDelayAudioProcessorEditor::RotarySlider::RotarySlider (VireloLookAndFeel& lookAndFeelToUse, bool isHero,
                                                             juce::Colour accentColour)
{
    setLookAndFeel (&lookAndFeelToUse);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The arc runs from 1.22π to 2.78π. That spans 1.56π (280.8 degrees) centred on 2π, which is
    // straight up; true makes the knob stop at both ends.
    setRotaryParameters (juce::MathConstants<float>::pi * 1.22f, juce::MathConstants<float>::pi * 2.78f, true);
    // This is the number of pixels of drag that covers the full range, so hero knobs move more
    // finely.
    setMouseDragSensitivity (isHero ? 360 : 220);
    getProperties().set ("hero", isHero);
    // ARGB values with full alpha are above the range of int, so they are stored as int64 to keep
    // them positive.
    getProperties().set ("accent", (juce::int64) accentColour.getARGB());
    setWantsKeyboardFocus (true);
}

VireloDelayAudioProcessorEditor::RotarySlider::~RotarySlider()
{
    // The look-and-feel is owned elsewhere; the slider drops its pointer to it before the slider
    // itself is destroyed.
    setLookAndFeel (nullptr);
}
