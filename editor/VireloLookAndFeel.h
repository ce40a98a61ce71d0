#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

#include <memory>

/** The editor's look and feel: owns the embedded Barlow Condensed typefaces and the logo,
    hands out fonts, and draws the rotary knobs and the backgrounds of the text buttons.
    Everything else keeps juce::LookAndFeel_V4's behaviour. */
class VireloDelayAudioProcessorEditor::VireloLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VireloLookAndFeel();
    ~VireloLookAndFeel() override;

    /** Barlow Condensed Regular at a height in pixels; a new font object on each call. */
    juce::Font getRegularFont (float height) const;

    /** Barlow Condensed SemiBold at a height in pixels; a new font object on each call. */
    juce::Font getSemiBoldFont (float height) const;

    /** Every text button using this look and feel looks the same: its colour IDs are ignored. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Draws a knob; reads the slider's "hero" (bool) and "accent" (ARGB as int64) properties. */
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider& slider) override;

    //==============================================================================
    const juce::Typeface::Ptr regularTypeface;
    const juce::Typeface::Ptr semiBoldTypeface;

    /** The logo lockup, or null when the embedded SVG gave no drawable. */
    const std::unique_ptr<juce::Drawable> logo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VireloLookAndFeel)
};
