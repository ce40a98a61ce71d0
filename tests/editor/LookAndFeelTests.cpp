/*
 * Checks the editor's look and feel and its rotary knob by rendering controls to images and
 * comparing single pixels with palette colours. The helpers below turn a knob angle and distance
 * into a point, derive the knob radius the drawing uses, and measure how opaque a tick mark looks.
 * Knob tests render at knobScale, and knobPixel passes that same scale on, so every sampled point
 * is given in the knob's own coordinates. The tests loop over tables of cases named with
 * SCOPED_TRACE.
 */
#include "EditorTestHelpers.h"

#include "editor/RotarySlider.h"

namespace
{

using namespace virelo::test;

// Knobs are painted magnified, so that even the thinnest tick covers whole pixels.
constexpr float knobScale = 4.0f;

// The knob's sweep, 1.56 pi wide. These are the start and end angles, 3.8327 and 8.7336 radians,
// that RotarySliderCarriesItsFormAndAccentForTheLookAndFeel expects.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.22f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.78f;

// Angles run clockwise from straight up. So x adds the sine and y subtracts the cosine, because y
// grows downward: angle 0 at distance 10 lies 10 px above the centre.
juce::Point<float> pointOnKnob (const juce::Slider& knob, float angle, float distance)
{
    const auto centre = knob.getLocalBounds().toFloat().getCentre();
    return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
}

// The smaller side, less a 5 px margin (8 px for hero knobs), halved. An 88 px knob gives 41.5 and
// a 178 px hero knob gives 85.
float knobRadius (const juce::Slider& knob, bool hero)
{
    return ((float) juce::jmin (knob.getWidth(), knob.getHeight()) - (hero ? 8.0f : 5.0f)) / 2.0f;
}

juce::Colour knobPixel (const juce::Image& image, juce::Point<float> p)
{
    return pixelAt (image, p.x, p.y, knobScale);
}

/** How opaque a light mark looks over the dark face: 0 for the bare face, 1 for the mark colour. */
float markOpacity (juce::Colour mark, juce::Colour face)
{
    // Only the green channel is compared, linearly: with a face green of 40 and a tick green of
    // 200, a sample at 120 gives 0.5.
    return (float) (mark.getGreen() - face.getGreen()) / (float) (palette::knobTick.getGreen() - face.getGreen());
}

} // namespace

TEST_F (EditorControlTest, FontsAndLogoComeFromTheEmbeddedResources)
{
    struct Case { juce::Font font; juce::Typeface::Ptr typeface; const char* style; };

    for (const auto& c : { Case { lookAndFeel.getRegularFont (18.0f), lookAndFeel.regularTypeface, "Regular" },
                           Case { lookAndFeel.getSemiBoldFont (31.0f), lookAndFeel.semiBoldTypeface, "SemiBold" } })
    {
        // ASSERT rather than EXPECT, since the lines that follow dereference the typeface.
        ASSERT_NE (c.typeface, nullptr);
        EXPECT_EQ (c.typeface->getName(), "Barlow Condensed");
        EXPECT_EQ (c.typeface->getStyle(), c.style);
        EXPECT_EQ (c.font.getTypefacePtr(), c.typeface);
        EXPECT_EQ (c.font.getTypefaceName(), "Barlow Condensed");
    }

    EXPECT_FLOAT_EQ (lookAndFeel.getRegularFont (18.0f).getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (lookAndFeel.getSemiBoldFont (52.0f).getHeight(), 52.0f);

    // The logo is dark ink drawn within its 2560 by 710 view box.
    ASSERT_NE (lookAndFeel.logo, nullptr);
    const auto logoBounds = lookAndFeel.logo->getDrawableBounds();
    EXPECT_FALSE (logoBounds.isEmpty());
    EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 2560.0f, 710.0f).contains (logoBounds));

    // 256 by 71 is a tenth of the view box, so the centred logo fills the image. The image starts
    // cleared to transparent.
    juce::Image logoImage (juce::Image::ARGB, 256, 71, true, juce::SoftwareImageType());
    {
        juce::Graphics g (logoImage);
        lookAndFeel.logo->drawWithin (g, logoImage.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    // Point (115, 35) maps to (1150, 350) in the view box.
    EXPECT_TRUE (coloursMatch (pixelAt (logoImage, 115.0f, 35.0f), palette::ink)); // the stem of the "I"
}

TEST_F (EditorControlTest, KnobFormsFollowSizeAndHeroProperty)
{
    struct Case { const char* name; bool hero; int size; int numTicks; bool widePointer; };

    // S is the size less 5 (8 for hero knobs); non-hero knobs switch form at S = 110.
    const Case cases[] {
        { "small",                false,  88, 11, false },
        { "S 109",                false, 114, 11, false },
        { "S 110",                false, 115, 15, true },
        { "large",                false, 174, 15, true },
        { "hero",                 true,  178, 33, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        Editor::RotarySlider knob (lookAndFeel, c.hero, palette::accentOrange);
        knob.setRange (0.0, 1.0);
        knob.setValue (0.5);
        knob.setSize (c.size, c.size);
        const auto image = renderComponent (knob, knobScale);

        const auto radius = knobRadius (knob, c.hero);
        // The radial middle of a tick, between its inner end (0.8 of the radius on hero knobs,
        // 0.86 otherwise) and its outer end at 0.91. For the small knob this is 41.5 × 0.885 ≈
        // 36.7 px.
        const auto tickMiddle = radius * ((c.hero ? 0.8f : 0.86f) + 0.91f) / 2.0f;
        // Ticks are spread evenly over the sweep with one at each end, so 11 ticks are 0.156 pi,
        // about 0.49 rad, apart.
        const auto spacing = (endAngle - startAngle) / (float) (c.numTicks - 1);

        for (int i = 0; i < c.numTicks; ++i)
        {
            const auto angle = startAngle + (float) i * spacing;
            // The bare-face sample lies half a step towards the next tick. The last tick looks
            // half a step back instead, so its sample stays inside the sweep.
            const auto between = angle + (i < c.numTicks - 1 ? 0.5f : -0.5f) * spacing;
            const auto opacity = markOpacity (knobPixel (image, pointOnKnob (knob, angle, tickMiddle)),
                                              knobPixel (image, pointOnKnob (knob, between, tickMiddle)));

            // Every fourth tick, starting with the first, is a major mark near 0.58 opacity; the
            // others sit near 0.28, all within 0.08.
            EXPECT_NEAR (opacity, i % 4 == 0 ? 0.58f : 0.28f, 0.08f) << "tick " << i;
        }

        // At 0.5 the pointer stands straight up; 1.4 px beside its axis lies inside a
        // pointer 3.0 or 3.2 px thick and outside one 2.5 px thick.
        const auto bodyRadius = radius * (c.hero ? 0.78f : (c.widePointer ? 0.77f : 0.68f));
        const auto pointerMiddle = pointOnKnob (knob, 0.0f, bodyRadius * 0.4f);
        EXPECT_TRUE (coloursMatch (knobPixel (image, pointerMiddle), palette::knobTick));
        EXPECT_EQ (coloursMatch (knobPixel (image, pointerMiddle + juce::Point<float> (1.4f, 0.0f)), palette::knobTick, 20),
                   c.widePointer);
    }
}

TEST_F (EditorControlTest, KnobValueArcStartsJustAboveTheThreshold)
{
    // A plain slider given the same sweep but without the hero and accent properties. It shows how
    // the look and feel draws knobs that RotarySlider did not set up.
    juce::Slider plainKnob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    plainKnob.setRotaryParameters (startAngle, endAngle, true);
    plainKnob.setLookAndFeel (&lookAndFeel);

    Editor::RotarySlider orangeKnob (lookAndFeel, false, palette::accentOrange);

    // The knob is held by reference, so both sliders are reused across the cases and only their
    // value changes.
    struct Case { juce::Slider& knob; double value; bool arcDrawn; juce::Colour accent; };

    // A knob without the "accent" property draws its arc in accentBlue.
    const Case cases[] {
        { orangeKnob, 0.002,  false, palette::accentOrange },
        { orangeKnob, 0.0025, true,  palette::accentOrange },
        { plainKnob,  0.002,  false, palette::accentBlue },
        { plainKnob,  0.0025, true,  palette::accentBlue },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);

        c.knob.setRange (0.0, 1.0);
        // 0.002 and 0.0025 lie on either side of the smallest value for which an arc is drawn.
        c.knob.setValue (c.value);
        c.knob.setSize (88, 88);
        const auto image = renderComponent (c.knob, knobScale);

        // The arc's starting end, at 0.97 of the non-hero radius on the start angle.
        const auto arcStart = pointOnKnob (c.knob, startAngle, knobRadius (c.knob, false) * 0.97f);
        EXPECT_EQ (coloursMatch (knobPixel (image, arcStart), c.accent, 12), c.arcDrawn);
    }

    plainKnob.setLookAndFeel (nullptr);
}

TEST_F (EditorControlTest, TextButtonBackgroundIgnoresItsColoursAndShowsHoverAndPress)
{
    juce::TextButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    button.setSize (101, 42);

    struct Case { juce::Button::ButtonState state; juce::Colour body; float outlineAlpha; };

    const Case cases[] {
        { juce::Button::buttonNormal, palette::surface,      0.68f },
        { juce::Button::buttonOver,   palette::surface,      0.82f },
        { juce::Button::buttonDown,   palette::surfaceShade, 0.82f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.state);

        button.setState (c.state);
        const auto image = renderComponent (button, 4.0f);

        EXPECT_TRUE (coloursMatch (pixelAt (image, 50.5f, 21.0f, 4.0f), c.body));
        // One pixel in from the top lies on the outline: accent orange at the case's alpha,
        // composited over the body.
        EXPECT_TRUE (coloursMatch (pixelAt (image, 50.5f, 1.0f, 4.0f), over (c.body, palette::accentOrange.withAlpha (c.outlineAlpha))));
        // At 0.2 px the pixel lies outside the outline, so the shape is inset from the button's
        // bounds.
        EXPECT_TRUE (coloursMatch (pixelAt (image, 50.5f, 0.2f, 4.0f), juce::Colours::transparentBlack));
    }

    button.setLookAndFeel (nullptr);
}

TEST_F (EditorControlTest, RotarySliderCarriesItsFormAndAccentForTheLookAndFeel)
{
    struct Case { bool hero; juce::Colour accent; juce::int64 accentValue; int dragSensitivity; };

    // The accent property holds the colour as a 64-bit integer. The expected values are written
    // once in decimal and once in hex.
    for (const auto& c : { Case { true,  palette::accentOrange, 4294917376, 360 },
                           Case { false, palette::accentBlue,   0xff174bff, 220 } })
    {
        Editor::RotarySlider knob (lookAndFeel, c.hero, c.accent);

        EXPECT_EQ ((bool) knob.getProperties()["hero"], c.hero);
        EXPECT_EQ ((juce::int64) knob.getProperties()["accent"], c.accentValue);
        EXPECT_EQ (knob.getMouseDragSensitivity(), c.dragSensitivity);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_NEAR (knob.getRotaryParameters().startAngleRadians, 3.8327432f, 1.0e-6f);
        EXPECT_NEAR (knob.getRotaryParameters().endAngleRadians, 8.733627f, 1.0e-6f);
        EXPECT_TRUE (knob.getRotaryParameters().stopAtEnd);
        EXPECT_TRUE (knob.getWantsKeyboardFocus());
        EXPECT_EQ (&knob.getLookAndFeel(), &lookAndFeel);
    }
}
