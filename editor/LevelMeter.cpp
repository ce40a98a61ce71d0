/*
 * Draws a pair of peak meter bars with a dB scale. On each paint it reads two atomic dB levels,
 * stretches the graphics to a 90 by 193 unit design space, and draws each bar through
 * drawMeterBar. It then draws the scale's labels and tick marks on the side chosen by isInput.
 * numLitSegments turns a level into a count of lit segments, and scaleY turns a level into a y on
 * the scale. Nothing changes after construction, so the meter only shows new levels when it is
 * repainted.
 */
#include "editor/LevelMeter.h"

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"

namespace
{

constexpr float designWidth = 90.0f;
constexpr float designHeight = 193.0f;
constexpr int numSegments = 18;
constexpr float floorDb = -48.0f;

/** The y of a level on the scale: 0 dB at the top of the highest segment, 153 units for 48 dB. */
constexpr float scaleY (float db) noexcept
{
    // 0 dB maps to y 26, which is the top of the highest segment; -48 dB maps to 26 + 153 = 179;
    // -24 dB maps to 102.5.
    return 26.0f - db / 48.0f * 153.0f;
}

/** How many of the eighteen segments a level lights: -48 dB or less none, 0 dB or more all. */
int numLitSegments (float levelDb) noexcept
{
    // The level is clamped to the range -48..0, shifted to 0..48, and scaled to 0..18 segments.
    // For example, -6 dB gives 42 / 48 * 18 = 15.75, which rounds to 16 lit segments. Anything
    // above 0 dB lights all 18, and anything at or below -48 lights none.
    return juce::roundToInt ((juce::jlimit (floorDb, 0.0f, levelDb) - floorDb) / -floorDb * (float) numSegments);
}

} // namespace

VireloDelayAudioProcessorEditor::LevelMeter::LevelMeter (VireloLookAndFeel& lookAndFeelToUse,
                                                         const std::atomic<float>& leftLevelDbToShow,
                                                         const std::atomic<float>& rightLevelDbToShow,
                                                         bool isInputMeter)
    : lookAndFeelRef (lookAndFeelToUse),
      leftLevelDb (&leftLevelDbToShow),
      rightLevelDb (&rightLevelDbToShow),
      isInput (isInputMeter)
{
    // The meter only displays; every click, including on any child, passes to the component behind
    // it.
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

void VireloDelayAudioProcessorEditor::LevelMeter::drawMeterBar (juce::Graphics& g, float x, float levelDb)
{
    namespace palette = virelo::palette;

    const auto lit = numLitSegments (levelDb);

    g.setColour (palette::knobFace);
    // The dark plate runs from y 24 to 181. It encloses every segment: the top one starts at 26
    // and the bottom one ends at 177.5.
    g.fillRoundedRectangle (x, 24.0f, 13.0f, 157.0f, 1.5f);

    for (int i = 0; i < numSegments; ++i)
    {
        // Segments fill from the bottom, because index 0 is the lowest. Of the lit ones, the top
        // two (indices 16 and 17) turn orange.
        if (i < lit)
            g.setColour (i >= numSegments - 2 ? palette::accentOrange : palette::meterOn);
        else
            g.setColour (juce::Colour (65, 68, 65));

        // Segment i sits at y = 26 + (17 - i) * 8.5, so index 17 is at 26 and index 0 at 170.5.
        // Each segment is 7 tall, which leaves a 1.5 unit gap.
        g.fillRect (x + 2.0f, 26.0f + (float) (numSegments - 1 - i) * 8.5f, 9.0f, 7.0f);
    }
}

void VireloDelayAudioProcessorEditor::LevelMeter::paint (juce::Graphics& g)
{
    namespace palette = virelo::palette;

    // Width and height are scaled separately, so the design stretches to whatever shape the
    // meter's bounds have.
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / designWidth, (float) getHeight() / designHeight));

    // The input meter puts its bars at 42 and 73 so the scale fits on their left. The output meter
    // puts them at 1 and 32, with the scale on the right.
    const auto barX = isInput ? 42.0f : 1.0f;
    constexpr auto barSpacing = 31.0f;

    g.setFont (lookAndFeelRef.getSemiBoldFont (13.0f));
    g.setColour (palette::ink);
    // Each 20-wide label starts 3 units left of its 13-wide bar, which places the letter over the
    // bar's middle.
    g.drawText ("L", juce::roundToInt (barX - 3.0f), 0, 20, 18, juce::Justification::centred, true);
    g.drawText ("R", juce::roundToInt (barX + barSpacing - 3.0f), 0, 20, 18, juce::Justification::centred, true);

    // Each bar does one atomic load per paint, so the left and right values may come from slightly
    // different moments.
    drawMeterBar (g, barX, leftLevelDb->load());
    drawMeterBar (g, barX + barSpacing, rightLevelDb->load());

    // For input, the labels sit at x 0 to 23 and the ticks span 25 to 34, just left of the first
    // bar at 42. For output, the ticks span 57 to 66, right of the second bar that ends at 45, and
    // the labels sit at 67 to 90.
    const auto labelX = isInput ? 0 : 67;
    const auto labelJustification = isInput ? juce::Justification::centredLeft : juce::Justification::centredRight;
    const auto tickStart = isInput ? 25.0f : 57.0f;
    const auto tickEnd = isInput ? 34.0f : 66.0f;

    g.setFont (lookAndFeelRef.getRegularFont (10.0f));
    g.setColour (palette::mutedText);

    // The list skips -30 and -42, so the marks below -24 are twice as far apart as those above.
    for (const auto db : { 0, -6, -12, -18, -24, -36, -48 })
    {
        const auto y = scaleY ((float) db);
        // The 12-unit label box is centred on the tick. For -12 dB, y is 64.25 and the box starts
        // at 58.
        g.drawText (juce::String (db), labelX, juce::roundToInt (y - 6.0f), 23, 12, labelJustification, true);
        g.drawLine (tickStart, y, tickEnd, y, 0.7f);
    }
}
