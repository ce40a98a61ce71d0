/*
 * Paints the editor's custom look. The constructor loads two condensed typefaces and an SVG logo
 * from embedded binary data once, and the font getters build fonts from those stored typefaces.
 * Buttons get a rounded face with an orange outline. Knobs read the slider properties "hero" and
 * "accent" to choose their size, tick count, stroke widths and value-arc colour. All angles are
 * radians measured clockwise from straight up, the same convention Path::addCentredArc uses, so
 * ticks, arcs and pointer line up.
 */
#include "editor/VireloLookAndFeel.h"

#include "editor/JuceCompatibility.h"
#include "editor/Palette.h"

#include <BinaryData.h>

namespace
{

juce::Typeface::Ptr loadTypeface (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

/** The point at angle (radians, 0 up, clockwise) and distance from a centre. */
juce::Point<float> pointOnCircle (juce::Point<float> centre, float angle, float distance) noexcept
{
    // Screen y grows downward, so sin gives x and minus cos gives y. For example, angle pi/2 at
    // distance 10 lands at centre + (10, 0), directly to the right.
    return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
}

void drawRadialLine (juce::Graphics& g, juce::Point<float> centre, float angle,
                     float fromDistance, float toDistance, float thickness)
{
    // Draws a segment along one angle between two distances from the centre. Both the tick marks
    // and the pointer use it.
    g.drawLine ({ pointOnCircle (centre, angle, fromDistance), pointOnCircle (centre, angle, toDistance) }, thickness);
}

juce::Path centredArc (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
{
    juce::Path arc;
    // The final true starts a new sub-path, so the arc is never joined to anything earlier.
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    return arc;
}

juce::Colour accentOf (const juce::Slider& slider)
{
    const auto& accent = slider.getProperties()["accent"];

    // A slider with no "accent" property falls back to the default blue.
    if (accent.isVoid())
        return virelo::palette::accentBlue;

    // The property is read as int64 and masked to its low 32 bits, which juce::Colour takes as
    // ARGB.
    return juce::Colour ((juce::uint32) (static_cast<juce::int64> (accent) & 0xffffffff));
}

} // namespace

// Built once per look-and-feel, so every font request reuses these typefaces rather than loading
// the data again.
VireloDelayAudioProcessorEditor::VireloLookAndFeel::VireloLookAndFeel()
    : regularTypeface (loadTypeface (BinaryData::BarlowCondensedRegular_ttf, BinaryData::BarlowCondensedRegular_ttfSize)),
      semiBoldTypeface (loadTypeface (BinaryData::BarlowCondensedSemiBold_ttf, BinaryData::BarlowCondensedSemiBold_ttfSize)),
      logo (juce::Drawable::createFromImageData (BinaryData::virelolockupdark_svg, (size_t) BinaryData::virelolockupdark_svgSize))
{
}

VireloDelayAudioProcessorEditor::VireloLookAndFeel::~VireloLookAndFeel() = default;

juce::Font VireloDelayAudioProcessorEditor::VireloLookAndFeel::getRegularFont (float height) const
{
    return virelo::ui::makeFont (regularTypeface, height);
}

juce::Font VireloDelayAudioProcessorEditor::VireloLookAndFeel::getSemiBoldFont (float height) const
{
    return virelo::ui::makeFont (semiBoldTypeface, height);
}

// The colour argument is ignored. Pressing swaps the fill to the shaded surface, and hovering
// raises the outline opacity.
void VireloDelayAudioProcessorEditor::VireloLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                               const juce::Colour&,
                                                                               bool shouldDrawButtonAsHighlighted,
                                                                               bool shouldDrawButtonAsDown)
{
    namespace palette = virelo::palette;
    constexpr auto cornerSize = 9.0f;

    // Inset by one pixel so the 1.2-pixel outline stays inside the component's bounds.
    const auto r = button.getLocalBounds().toFloat().reduced (1.0f);

    g.setColour (juce::Colours::black.withAlpha (0.1f));
    // A faint shadow is drawn two pixels lower first, so the face painted next covers all of it
    // except the bottom edge.
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f), cornerSize);

    g.setColour (shouldDrawButtonAsDown ? palette::surfaceShade : palette::surface);
    g.fillRoundedRectangle (r, cornerSize);

    g.setColour (palette::accentOrange.withAlpha (shouldDrawButtonAsHighlighted ? 0.82f : 0.68f));
    g.drawRoundedRectangle (r, cornerSize, 1.2f);
}

void VireloDelayAudioProcessorEditor::VireloLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                                           float sliderPosProportional,
                                                                           float rotaryStartAngle, float rotaryEndAngle,
                                                                           juce::Slider& slider)
{
    namespace palette = virelo::palette;

    // A missing "hero" property converts to false, so ordinary knobs need no setup.
    const auto hero = static_cast<bool> (slider.getProperties()["hero"]);
    const auto accent = accentOf (slider);

    // Small non-hero knobs get a larger body, fewer ticks and a thinner pointer.
    const auto size = (float) juce::jmin (width, height) - (hero ? 8.0f : 5.0f);
    // Example: a 100 by 120 non-hero knob gives size 95, which is compact. Its radius is 47.5 and
    // its body radius is 47.5 * 0.68 = 32.3.
    const auto compact = ! hero && size < 110.0f;
    const auto radius = size / 2.0f;
    const juce::Point<float> centre ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    const auto bodyRadius = radius * (hero ? 0.78f : (compact ? 0.68f : 0.77f));
    const auto angleRange = rotaryEndAngle - rotaryStartAngle;
    const auto pointerAngle = rotaryStartAngle + sliderPosProportional * angleRange;

    const auto face = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);

    g.setColour (juce::Colours::black.withAlpha (0.12f));
    g.fillEllipse (face.translated (1.5f, 4.0f));

    juce::ColourGradient faceGradient (juce::Colour (76, 77, 74), centre.x, centre.y - radius,
                                       palette::knobFace, centre.x, centre.y + radius, false);
    faceGradient.addColour (0.45, juce::Colour (38, 40, 39));
    g.setGradientFill (faceGradient);
    g.fillEllipse (face);

    g.setColour (palette::knobFace.withAlpha (0.85f));
    g.drawEllipse (face, hero ? 2.0f : 1.2f);

    const auto numTicks = hero ? 33 : (compact ? 11 : 15);
    const auto tickInner = radius * (hero ? 0.8f : 0.86f);

    for (int i = 0; i < numTicks; ++i)
    {
        // Every fourth tick is strong. With 33 ticks both ends are strong (0 and 32). With 15 the
        // last strong tick is 12, and with 11 it is 8.
        const auto strong = i % 4 == 0;
        // Ticks are spread over numTicks - 1 gaps, so the first and last sit exactly on the ends
        // of the range.
        const auto angle = rotaryStartAngle + ((float) i / (float) (numTicks - 1)) * angleRange;
        g.setColour (palette::knobTick.withAlpha (strong ? 0.58f : 0.28f));
        drawRadialLine (g, centre, angle, tickInner, radius * 0.91f, strong ? 1.4f : 0.8f);
    }

    const auto arcRadius = radius * 0.97f;
    g.setColour (palette::knobTrack.withAlpha (0.43f));
    g.strokePath (centredArc (centre, arcRadius, rotaryStartAngle, rotaryEndAngle),
                  juce::PathStrokeType (hero ? 2.4f : 1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));

    // Near the minimum the value arc is skipped, so its rounded caps cannot leave a stray accent
    // dot at the start angle.
    if (sliderPosProportional > 0.002f)
    {
        g.setColour (accent);
        g.strokePath (centredArc (centre, arcRadius, rotaryStartAngle, pointerAngle),
                      juce::PathStrokeType (hero ? 3.0f : 2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The body is painted after the track and the value arc and sits well inside them, so it hides
    // nothing but the centre of the face.
    const auto body = juce::Rectangle<float> (2.0f * bodyRadius, 2.0f * bodyRadius).withCentre (centre);

    juce::ColourGradient bodyGradient (juce::Colour (61, 63, 61), centre.x - 0.45f * bodyRadius, centre.y - bodyRadius,
                                       juce::Colour (27, 29, 28), centre.x + 0.35f * bodyRadius, centre.y + bodyRadius, false);
    bodyGradient.addColour (0.46, palette::knobBody);
    g.setGradientFill (bodyGradient);
    g.fillEllipse (body);

    g.setColour (juce::Colours::black.withAlpha (0.88f));
    g.drawEllipse (body, hero ? 2.2f : 1.4f);

    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawEllipse (body.reduced (3.0f), 1.0f);

    g.setColour (palette::knobTick);
    // The pointer runs from near the centre to inside the body edge. Its end points and thickness
    // differ between hero, compact and regular knobs.
    drawRadialLine (g, centre, pointerAngle,
                    bodyRadius * (hero ? 0.16f : 0.18f), bodyRadius * (hero ? 0.56f : 0.68f),
                    hero ? 3.0f : (compact ? 2.5f : 3.2f));
}
