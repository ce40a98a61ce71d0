/*
 * A self-drawn step button. Its int direction picks both the direction of its chevron and the text
 * used for its button text, name and accessible title. It draws a hover or press wash, the chevron
 * (dimmed when disabled), and a focus ring.
 */
#include "editor/PresetStepButton.h"

namespace
{

juce::String stepButtonText (int direction)
{
    // Any direction other than 0 counts as next.
    return direction == 0 ? "Previous preset" : "Next preset";
}

} // namespace

namespace virelo::ui
{

PresetStepButton::PresetStepButton (int stepDirection, juce::Colour chevronColour, juce::Colour focusRingColour)
    : juce::Button (stepButtonText (stepDirection)),
      direction (stepDirection),
      arrowColour (chevronColour),
      focusColour (focusRingColour)
{
    setName (stepButtonText (direction));
    setTitle (stepButtonText (direction));
    setAccessible (true);
    setWantsKeyboardFocus (true);
}

PresetStepButton::~PresetStepButton() = default;

void PresetStepButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = getLocalBounds().toFloat();

    // Pressed wins over hover, with a 0.10 alpha wash instead of 0.06.
    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
    {
        g.setColour (juce::Colours::white.withAlpha (shouldDrawButtonAsDown ? 0.10f : 0.06f));
        g.fillRect (bounds);
    }

    // d mirrors the x offsets. For next, the chevron's point lies 2 right of centre and its ends 3
    // left, so it points right; for previous, this is flipped.
    const auto d = direction == 0 ? -1.0f : 1.0f;
    const auto centre = bounds.getCentre();

    juce::Path chevron;
    chevron.startNewSubPath (centre.x - 3.0f * d, centre.y - 5.0f);
    chevron.lineTo (centre.x + 2.0f * d, centre.y);
    chevron.lineTo (centre.x - 3.0f * d, centre.y + 5.0f);

    // A disabled button keeps the chevron at 35% of its alpha.
    g.setColour (arrowColour.withMultipliedAlpha (isEnabled() ? 1.0f : 0.35f));
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Passing true also counts focus held by a child, so the ring shows then too.
    if (hasKeyboardFocus (true))
    {
        g.setColour (focusColour.withAlpha (0.9f));
        g.drawRect (bounds.reduced (2.0f), 1.3f);
    }
}

} // namespace virelo::ui
