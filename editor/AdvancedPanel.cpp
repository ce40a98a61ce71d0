/*
 * Lays the two borrowed knobs out side by side, one centred in each half of a card, and paints the
 * card with a title above and a value below each knob. The knobs become children here but stay
 * owned by the caller. paint reads their values when it runs, so the captions change only when the
 * panel repaints.
 */
#include "editor/AdvancedPanel.h"

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"

VireloDelayAudioProcessorEditor::AdvancedPanel::AdvancedPanel (VireloLookAndFeel& lookAndFeelToUse,
                                                               juce::Slider& stereoWidthKnob,
                                                               juce::Slider& outputGainKnob)
    : lookAndFeelRef (lookAndFeelToUse),
      widthKnob (stereoWidthKnob),
      outputKnob (outputGainKnob)
{
    addAndMakeVisible (widthKnob);
    addAndMakeVisible (outputKnob);

    setName ("Advanced delay controls");
    setTitle ("Advanced delay controls");
    setAccessible (true);
}

VireloDelayAudioProcessorEditor::AdvancedPanel::~AdvancedPanel() = default;

void VireloDelayAudioProcessorEditor::AdvancedPanel::paint (juce::Graphics& g)
{
    namespace palette = virelo::palette;

    const auto height = getHeight();
    const auto half = getWidth() / 2;
    const auto r = getLocalBounds().toFloat().reduced (4.0f);

    // A dark copy of the card, moved 3 pixels down, is filled first so it shows as a drop shadow
    // under the gradient card.
    g.setColour (juce::Colours::black.withAlpha (0.13f));
    g.fillRoundedRectangle (r.translated (0.0f, 3.0f), 14.0f);

    g.setGradientFill (juce::ColourGradient (palette::surface, r.getX(), r.getY(),
                                             palette::surfaceShade, r.getX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, 14.0f);

    g.setColour (palette::rule);
    g.drawRoundedRectangle (r, 14.0f, 1.0f);
    g.drawVerticalLine (half, 20.0f, (float) (height - 18));

    g.setFont (lookAndFeelRef.getSemiBoldFont (16.0f).withExtraKerningFactor (0.05f));
    g.setColour (palette::ink);
    g.drawText ("WIDTH", 0, 6, half, 21, juce::Justification::centred, true);
    g.drawText ("OUTPUT", half, 6, half, 21, juce::Justification::centred, true);

    g.setFont (lookAndFeelRef.getRegularFont (14.0f));
    g.setColour (palette::accentBlue);
    // Width shows as a whole percentage of the slider value, so 0.5 reads "50 %". Output shows one
    // decimal place in dB.
    g.drawText (juce::String (widthKnob.getValue() * 100.0, 0) + " %", 0, height - 28, half, 19,
                juce::Justification::centred, true);
    g.drawText (juce::String (outputKnob.getValue(), 1) + " dB", half, height - 28, half, 19,
                juce::Justification::centred, true);
}

void VireloDelayAudioProcessorEditor::AdvancedPanel::resized()
{
    const auto half = getWidth() / 2;
    // The knob size is the height less 50 for the title and value rows, kept between 42 and 88. A
    // 120-pixel panel gives 70, and a 160-pixel one stops at 88.
    const auto knobSize = juce::jlimit (42, 88, getHeight() - 50);
    // The knob is centred vertically but never above y = 24, which keeps it clear of the title.
    // With height 120 and knob 70, y is 25.
    const auto y = juce::jmax (24, (getHeight() - knobSize) / 2);
    // x centres the knob in the left half, and the right knob uses the same offset plus half.
    const auto x = half / 2 - knobSize / 2;

    widthKnob.setBounds (x, y, knobSize, knobSize);
    outputKnob.setBounds (x + half, y, knobSize, knobSize);
}
