/*
 * Draws the tempo-sync switch purely from getToggleState. The ToggleButton base class handles
 * clicks and state, and paintButton only reads that state for the track colour, outline and thumb
 * position.
 */
#include "editor/SyncButton.h"

#include "editor/Palette.h"

VireloDelayAudioProcessorEditor::SyncButton::SyncButton()
{
    setName ("Tempo sync");
    setTitle ("Tempo sync");
    setTooltip ("Lock delay time to the host tempo");
    setWantsKeyboardFocus (true);
}

VireloDelayAudioProcessorEditor::SyncButton::~SyncButton() = default;

void VireloDelayAudioProcessorEditor::SyncButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                               bool shouldDrawButtonAsDown)
{
    namespace palette = virelo::palette;

    const auto on = getToggleState();
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    // A radius of half the height gives the track fully round ends.
    const auto radius = r.getHeight() * 0.5f;

    // When on, the track fills with the routing accent and is outlined in accent blue. When off,
    // it is a light shade with a rule-coloured outline.
    g.setColour (on ? palette::routingAccent : palette::surfaceShade);
    g.fillRoundedRectangle (r, radius);

    g.setColour (on ? palette::accentBlue : palette::rule);
    g.drawRoundedRectangle (r, radius, 1.0f);

    // The thumb's diameter is 74% of the track height and it sits 4 in from the active end. A
    // 27-high track gives a thumb of about 20.
    const auto thumbRadius = r.getHeight() * 0.37f;
    const auto diameter = 2.0f * thumbRadius;
    const auto thumbX = on ? r.getRight() - diameter - 4.0f : r.getX() + 4.0f;

    // The thumb dims to 75% alpha while the switch is pressed.
    g.setColour (palette::surface.withAlpha (shouldDrawButtonAsDown ? 0.75f : 1.0f));
    g.fillEllipse (thumbX, r.getCentreY() - thumbRadius, diameter, diameter);

    if (shouldDrawButtonAsHighlighted)
    {
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        // The hover ring is inset 2, inside the track outline.
        g.drawRoundedRectangle (r.reduced (2.0f), radius, 1.0f);
    }
}
