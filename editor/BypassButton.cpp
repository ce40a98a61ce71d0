/*
 * Paints the bypass toggle: a tint while hovered or pressed, the label set right, and a 10-pixel
 * lamp. The lamp is read from the toggle state at paint time, so it follows that state however it
 * was set.
 */
#include "editor/BypassButton.h"

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"

VireloDelayAudioProcessorEditor::BypassButton::BypassButton (VireloLookAndFeel& lookAndFeelToUse)
    : lookAndFeelRef (lookAndFeelToUse)
{
    setName ("Bypass");
    setTitle ("Bypass delay processing");
    setTooltip ("Bypass the delay while preserving a click-free transition");
    setWantsKeyboardFocus (true);
}

VireloDelayAudioProcessorEditor::BypassButton::~BypassButton() = default;

void VireloDelayAudioProcessorEditor::BypassButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                                 bool shouldDrawButtonAsDown)
{
    namespace palette = virelo::palette;

    const auto width = getWidth();
    const auto height = getHeight();

    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
    {
        // Pressed is drawn darker than hovered, at 0.55 alpha against 0.3.
        g.setColour (palette::rule.withAlpha (shouldDrawButtonAsDown ? 0.55f : 0.3f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 7.0f);
    }

    g.setFont (lookAndFeelRef.getSemiBoldFont (15.0f));
    g.setColour (palette::ink);
    g.drawText ("BYPASS", 0, 0, width - 25, height, juce::Justification::centredRight, true);

    const auto bypassed = getToggleState();
    // The lamp starts 14 pixels from the right edge, and the label stops 25 from it. Its top uses
    // integer division, so on a 31-pixel height the lamp spans 10 to 20 and sits half a pixel
    // high.
    const juce::Rectangle<float> lamp ((float) (width - 14), (float) (height / 2 - 5), 10.0f, 10.0f);

    g.setColour (bypassed ? palette::accentOrange : palette::mutedText);
    g.fillEllipse (lamp);

    // Unlit, the lamp gets a faint ink outline so it stays visible against its muted fill.
    if (! bypassed)
    {
        g.setColour (palette::ink.withAlpha (0.5f));
        g.drawEllipse (lamp, 1.0f);
    }
}
