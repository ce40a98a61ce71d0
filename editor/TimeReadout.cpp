/*
 * Paints one channel's delay readout on a dark disc. Each paint reads the processor's parameters
 * afresh: isSyncOn and isDual choose which parameter to show and which layout to use. getMainText
 * supplies the large text, and getEffectiveTimeText asks the processor for the time it actually
 * uses. Nothing is cached, so any repaint shows current values. Clicks pass through.
 */
#include "editor/TimeReadout.h"

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"
#include "processor/ParameterLayout.h"
#include "processor/VireloDelayAudioProcessor.h"

VireloDelayAudioProcessorEditor::TimeReadout::TimeReadout (VireloLookAndFeel& lookAndFeelToUse,
                                                           VireloDelayAudioProcessor& processor,
                                                           bool isRightChannel)
    : lookAndFeelRef (lookAndFeelToUse),
      processorRef (processor),
      isRight (isRightChannel)
{
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

bool VireloDelayAudioProcessorEditor::TimeReadout::isSyncOn() const
{
    // Sync counts as on at a raw value of 0.5 or above.
    return processorRef.parameters.getRawParameterValue (virelo::parameterIDs::sync)->load() >= 0.5f;
}

bool VireloDelayAudioProcessorEditor::TimeReadout::isDual() const
{
    // The raw routing value is a choice index stored as a float; rounded, 1 means Dual.
    return juce::roundToInt (processorRef.parameters.getRawParameterValue (virelo::parameterIDs::routing)->load()) == 1;
}

juce::String VireloDelayAudioProcessorEditor::TimeReadout::getMainText() const
{
    namespace ids = virelo::parameterIDs;

    if (isSyncOn())
    {
        // The right readout uses the right division, and the left one uses the shared division.
        // The current value text is the selected choice's name.
        if (const auto* division = processorRef.parameters.getParameter (isRight ? ids::rightDivision : ids::division))
            return division->getCurrentValueAsText();

        return {};
    }

    // A raw value of 374.6 shows as "375".
    if (const auto* delayMs = processorRef.parameters.getRawParameterValue (isRight ? ids::rightDelayMs : ids::delayMs))
        return juce::String (juce::roundToInt (delayMs->load()));

    return {};
}

juce::String VireloDelayAudioProcessorEditor::TimeReadout::getEffectiveTimeText() const
{
    // This is the processor's own time, which is not necessarily the knob's; 375.4 shows as "375
    // ms".
    const auto ms = isRight ? processorRef.getRightDelayTimeMs() : processorRef.getLeftDelayTimeMs();
    return juce::String (juce::roundToInt (ms)) + " ms";
}

void VireloDelayAudioProcessorEditor::TimeReadout::paint (juce::Graphics& g)
{
    namespace palette = virelo::palette;

    const auto bounds = getLocalBounds();
    // The 2-pixel inset leaves room for the 2-wide rim stroke drawn on the disc's edge.
    const auto disc = bounds.toFloat().reduced (2.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (43, 44, 43), disc.getCentreX(), disc.getY(),
                                             juce::Colour (23, 25, 24), disc.getCentreX(), disc.getBottom(), false));
    g.fillEllipse (disc);

    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawEllipse (disc, 2.0f);

    g.setColour (juce::Colours::white.withAlpha (0.07f));
    // A faint ring 4 pixels inside the rim.
    g.drawEllipse (disc.reduced (4.0f), 1.0f);

    const auto dual = isDual();
    const auto mainText = getMainText();
    const auto accent = isRight ? palette::accentBlue : palette::accentOrange;

    // The L or R mark appears only in Dual routing.
    if (dual)
    {
        g.setFont (lookAndFeelRef.getSemiBoldFont (14.0f).withExtraKerningFactor (0.08f));
        g.setColour (accent);
        g.drawText (isRight ? "R" : "L", 0, 12, getWidth(), 18, juce::Justification::centred, true);
    }

    g.setFont (lookAndFeelRef.getSemiBoldFont (dual ? 31.0f : 52.0f));
    g.setColour (accent);
    // Dual uses a band 43 high starting 29 down, and single uses 66 high starting 38 down. The
    // text may be squeezed to 72% width.
    g.drawFittedText (mainText, bounds.getX(), bounds.getY() + (dual ? 29 : 38), bounds.getWidth(), dual ? 43 : 66,
                      juce::Justification::centred, 1, 0.72f);

    g.setFont (lookAndFeelRef.getRegularFont (dual ? 17.0f : 22.0f));
    g.setColour (palette::surface);

    // These y positions are fixed pixels, laid out for the 112 (Dual) and 172 (single) disc sizes.
    if (dual)
        g.drawText (getEffectiveTimeText(), 0, 70, getWidth(), 25, juce::Justification::centred, true);
    else
        g.drawText (getEffectiveTimeText(), 0, 105, getWidth(), 35, juce::Justification::centred, true);
}
