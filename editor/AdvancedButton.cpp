/*
 * Draws the advanced-panel toggle by hand. It adds a rounded tint while hovered or pressed, the
 * label set right, and a chevron whose direction follows the public active flag. The owner sets
 * that flag and asks for the repaint.
 */
#include "editor/AdvancedButton.h"

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"

VireloDelayAudioProcessorEditor::AdvancedButton::AdvancedButton (VireloLookAndFeel& lookAndFeelToUse)
    : juce::Button ("Advanced controls"),
      lookAndFeelRef (lookAndFeelToUse)
{
    setName ("Advanced controls");
    setTitle ("Advanced controls");
    setTooltip ("Show stereo width, output level, and tempo sync controls");
    setWantsKeyboardFocus (true);
}

VireloDelayAudioProcessorEditor::AdvancedButton::~AdvancedButton() = default;

void VireloDelayAudioProcessorEditor::AdvancedButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                                                   bool shouldDrawButtonAsDown)
{
    namespace palette = virelo::palette;

    const auto width = getWidth();
    const auto height = getHeight();

    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
    {
        // Pressed is drawn darker than hovered, at 0.55 alpha against 0.25.
        g.setColour (palette::rule.withAlpha (shouldDrawButtonAsDown ? 0.55f : 0.25f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    }

    g.setFont (lookAndFeelRef.getSemiBoldFont (15.0f).withExtraKerningFactor (0.06f));
    g.setColour (palette::ink);
    // The text ends 24 pixels before the right edge, leaving the strip for the chevron, which is
    // centred 12 pixels from that edge.
    g.drawText ("ADVANCED", 0, 0, width - 24, height, juce::Justification::centredRight, true);

    const auto centreX = (float) (width - 12);
    const auto centreY = (float) height * 0.5f;
    // The two ends sit at endY and the tip at middleY, 5 pixels apart. With height 30 and active
    // set, the ends are at 17.5 and the tip at 12.5, so it points up; otherwise the tip is lower
    // and it points down.
    const auto endY = active ? centreY + 2.5f : centreY - 2.5f;
    const auto middleY = active ? centreY - 2.5f : centreY + 2.5f;

    juce::Path chevron;
    chevron.startNewSubPath (centreX - 5.0f, endY);
    chevron.lineTo (centreX, middleY);
    chevron.lineTo (centreX + 5.0f, endY);
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
