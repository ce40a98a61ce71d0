/*
 * Draws editor controls into images at four times their size and compares single pixels with
 * palette colours, for each combination of toggle and mouse state. It also checks where
 * AdvancedPanel places its two knobs at several sizes. Each test reuses one component across its
 * cases, setting the toggle without notification and the button state directly, so every image
 * shows only the state just set.
 */
#include "EditorTestHelpers.h"

#include "editor/AdvancedButton.h"
#include "editor/AdvancedPanel.h"
#include "editor/BypassButton.h"
#include "editor/SyncButton.h"

namespace
{

using namespace virelo::test;

// Images are rendered at four times the component size; pixelAt gets the same scale, with points
// given in component units.
constexpr float scale = 4.0f;
// Expected at the corner when no wash is drawn behind the button.
const auto transparent = juce::Colours::transparentBlack;

} // namespace

TEST_F (EditorControlTest, BypassButtonShowsItsLampAndHoverWash)
{
    Editor::BypassButton button (lookAndFeel);
    button.setSize (93, 38);

    // wash is the colour expected at the top-left corner: none at rest, rule at 0.3 alpha on
    // hover, and at 0.55 when pressed.
    struct Case { bool bypassed; juce::Button::ButtonState state; juce::Colour wash; };

    const Case cases[] {
        { true,  juce::Button::buttonNormal, transparent },
        { false, juce::Button::buttonNormal, transparent },
        { false, juce::Button::buttonOver,   palette::rule.withAlpha (0.3f) },
        { true,  juce::Button::buttonDown,   palette::rule.withAlpha (0.55f) },
    };

    for (const auto& c : cases)
    {
        // Labels a failure with the toggle and the numeric button state.
        SCOPED_TRACE ((c.bypassed ? "bypassed, state " : "active, state ") + std::to_string ((int) c.state));

        button.setToggleState (c.bypassed, juce::dontSendNotification);
        button.setState (c.state);
        const auto image = renderComponent (button, scale);

        // The lamp is the circle (79, 14, 10, 10); unlit, it has a half-transparent ink ring.
        const auto lamp = c.bypassed ? palette::accentOrange : palette::mutedText;
        // (84, 19) is the centre of the lamp's circle, so it shows the fill alone.
        EXPECT_TRUE (coloursMatch (pixelAt (image, 84.0f, 19.0f, scale), lamp));
        // 14.3 lies 0.3 px below the circle's top edge, on the ring; a tolerance of 6 allows for
        // antialiasing.
        EXPECT_TRUE (coloursMatch (pixelAt (image, 84.0f, 14.3f, scale),
                                   c.bypassed ? lamp : over (lamp, palette::ink.withAlpha (0.5f)), 6));
        EXPECT_TRUE (coloursMatch (pixelAt (image, 4.0f, 4.0f, scale), c.wash));
    }
}

TEST_F (EditorControlTest, SyncSwitchMovesItsThumbAndShowsPressAndHover)
{
    Editor::SyncButton button;
    button.setSize (84, 29);

    struct Case { bool on; juce::Button::ButtonState state; };

    // r = (1, 1, 82, 27): the thumb, 19.98 across with its top at 4.51, sits at x 59.02
    // when on and at x 5 when off.
    const juce::Point<float> onThumbCentre (69.01f, 14.5f), offThumbCentre (14.99f, 14.5f);

    for (const auto& c : { Case { true,  juce::Button::buttonNormal },
                           Case { false, juce::Button::buttonNormal },
                           Case { true,  juce::Button::buttonDown },
                           Case { false, juce::Button::buttonOver } })
    {
        SCOPED_TRACE ((c.on ? "on, state " : "off, state ") + std::to_string ((int) c.state));

        button.setToggleState (c.on, juce::dontSendNotification);
        button.setState (c.state);
        const auto image = renderComponent (button, scale);

        const auto track = c.on ? palette::routingAccent : palette::surfaceShade;
        // Pressed, the thumb is the surface colour at 75 % over the track; otherwise it is plain
        // surface.
        const auto thumb = c.state == juce::Button::buttonDown ? over (track, palette::surface.withAlpha (0.75f))
                                                               : palette::surface;
        const auto thumbCentre = c.on ? onThumbCentre : offThumbCentre;
        // The thumb's other end position shows bare track.
        const auto freeEnd = c.on ? offThumbCentre : onThumbCentre;

        EXPECT_TRUE (coloursMatch (pixelAt (image, thumbCentre.x, thumbCentre.y, scale), thumb));
        EXPECT_TRUE (coloursMatch (pixelAt (image, freeEnd.x, freeEnd.y, scale), track));

        // Hovering draws a faint ring 2 px inside the track's outline.
        const auto hovered = c.state != juce::Button::buttonNormal;
        // (42, 3) is at the top middle, 2 px inside the outline at y 1.
        EXPECT_TRUE (coloursMatch (pixelAt (image, 42.0f, 3.0f, scale),
                                   hovered ? over (track, juce::Colours::white.withAlpha (0.15f)) : track));
    }
}

TEST_F (EditorControlTest, AdvancedButtonChevronFollowsActiveFlag)
{
    Editor::AdvancedButton button (lookAndFeel);
    button.setSize (137, 42);

    EXPECT_EQ (button.getButtonText(), "Advanced controls");
    // A new button starts inactive, with this text.
    EXPECT_FALSE (button.active);

    struct Case { bool active; juce::Button::ButtonState state; juce::Colour wash; };

    const Case cases[] {
        { false, juce::Button::buttonNormal, transparent },
        { true,  juce::Button::buttonNormal, transparent },
        { true,  juce::Button::buttonOver,   palette::rule.withAlpha (0.25f) },
        { false, juce::Button::buttonDown,   palette::rule.withAlpha (0.55f) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.active ? "active, state " : "inactive, state ") + std::to_string ((int) c.state));

        // active is a plain member; the fresh render picks it up without any repaint call.
        button.active = c.active;
        button.setState (c.state);
        const auto image = renderComponent (button, scale);

        // The chevron's middle point is 2.5 px above the centre line when it points up.
        const auto ink = over (c.wash, palette::ink);
        // The centre line is y 21 of 42, so 18.5 and 23.5 lie 2.5 px on either side; the chevron
        // points up when active.
        const juce::Point<float> upperMiddle (125.0f, 18.5f), lowerMiddle (125.0f, 23.5f);
        EXPECT_TRUE (coloursMatch (pixelAt (image, upperMiddle.x, upperMiddle.y, scale), c.active ? ink : c.wash));
        EXPECT_TRUE (coloursMatch (pixelAt (image, lowerMiddle.x, lowerMiddle.y, scale), c.active ? c.wash : ink));
        EXPECT_TRUE (coloursMatch (pixelAt (image, 4.0f, 4.0f, scale), c.wash));
    }
}

TEST_F (EditorControlTest, AdvancedPanelCentresItsTwoKnobs)
{
    juce::Slider widthKnob, outputKnob;
    Editor::AdvancedPanel panel (lookAndFeel, widthKnob, outputKnob);

    // The panel adopts both sliders as visible children.
    EXPECT_EQ (widthKnob.getParentComponent(), &panel);
    EXPECT_EQ (outputKnob.getParentComponent(), &panel);
    EXPECT_TRUE (widthKnob.isVisible() && outputKnob.isVisible());
    EXPECT_EQ (panel.getTitle(), "Advanced delay controls");

    struct Case { int width; int height; juce::Rectangle<int> widthBounds; juce::Rectangle<int> outputBounds; };

    // Knobs between 42 and 88 square, centred in each half, never above y 24.
    const Case cases[] {
        { 1240, 215, { 266, 63, 88, 88 },  { 886, 63, 88, 88 } },
        { 1240,  80, { 289, 24, 42, 42 },  { 909, 24, 42, 42 } },
        { 1240, 300, { 266, 106, 88, 88 }, { 886, 106, 88, 88 } },
        { 400,  110, { 70, 25, 60, 60 },   { 270, 25, 60, 60 } },
    };

    for (const auto& c : cases)
    {
        panel.setSize (c.width, c.height);
        EXPECT_EQ (widthKnob.getBounds(), c.widthBounds);
        EXPECT_EQ (outputKnob.getBounds(), c.outputBounds);
    }
}
