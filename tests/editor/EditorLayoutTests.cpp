/*
 * Checks the editor's layout against a table of design rectangles. Each child must sit at its
 * design rectangle scaled by window width over 1280 and rounded value by value. Children are found
 * by name, or, for the unnamed meters and read-outs, by the order of their type among the editor's
 * children. Routing is written as a host would and then a timer tick is run by hand, because dual
 * rectangles and right-channel controls follow routing only after that tick. Further tests check
 * half-to-even rounding, that right-channel controls have empty bounds outside routing 1, and the
 * stacking order of the children.
 */
#include "EditorTestHelpers.h"

#include "editor/LevelMeter.h"
#include "editor/TimeReadout.h"
#include "processor/ParameterLayout.h"

#include <cmath>

namespace
{

using namespace virelo::test;

using Rect = juce::Rectangle<int>;

/** A child's place in the 1280 by 797 design, in Stereo or Ping-Pong and in Dual routing. */
struct Placement
{
    // Either a component name or one of the four keys below, which locate resolves by type and
    // order instead of by name.
    const char* child;
    // Used for routings 0 and 2; an empty rectangle here means the child must have empty bounds in
    // those routings.
    Rect stereo;
    // Used only for routing 1; the empty value same means the stereo rectangle applies in every
    // routing.
    Rect dual;
};

// Keys for children without a name; locate maps each one to the first or second LevelMeter or
// TimeReadout.
constexpr auto leftReadout = "left time read-out";
constexpr auto rightReadout = "right time read-out";
constexpr auto inputMeter = "input meter";
constexpr auto outputMeter = "output meter";

// An empty rectangle: in the dual column it makes the test fall back on the stereo rectangle.
const Rect same {};

// Delay time and Delay division share one rectangle, and so do their right-channel pair. The
// right-channel rows have an empty stereo rectangle, so outside routing 1 their bounds must be
// empty. The hidden advanced panel is placed like any other child.
const Placement placements[] {
    { "Factory preset selector",  { 444, 19, 393, 50 },   same },
    { "A/B comparison state",     { 922, 21, 101, 47 },   same },
    { "Copy A/B state",           { 1034, 24, 105, 40 },  same },
    { "Bypass",                   { 1150, 24, 93, 38 },   same },
    { inputMeter,                 { 28, 190, 90, 193 },   same },
    { outputMeter,                { 1162, 190, 90, 193 }, same },
    { "Feedback",                 { 190, 198, 174, 174 }, same },
    { "Delay time",               { 501, 143, 278, 270 }, { 474, 165, 178, 178 } },
    { "Delay division",           { 501, 143, 278, 270 }, { 474, 165, 178, 178 } },
    { "Right delay time",         {},                     { 628, 165, 178, 178 } },
    { "Right delay division",     {},                     { 628, 165, 178, 178 } },
    { leftReadout,                { 554, 194, 172, 172 }, { 507, 198, 112, 112 } },
    { rightReadout,               {},                     { 661, 198, 112, 112 } },
    { "Dry wet mix",              { 910, 198, 174, 174 }, same },
    { "High-pass filter",         { 328, 556, 88, 88 },   same },
    { "Low-pass filter",          { 460, 556, 88, 88 },   same },
    { "Modulation rate",          { 606, 556, 88, 88 },   same },
    { "Modulation depth",         { 735, 556, 88, 88 },   same },
    { "Ducking",                  { 885, 556, 88, 88 },   same },
    { "Character amount",         { 112, 546, 78, 78 },   same },
    { "Character mode",           { 39, 651, 227, 40 },   same },
    { "Delay routing",            { 1025, 598, 215, 48 }, same },
    { "Tap delay time",           { 589, 422, 101, 42 },  same },
    { "Tempo sync",               { 705, 435, 84, 29 },   same },
    { "Advanced controls",        { 563, 739, 137, 42 },  same },
    { "Advanced delay controls",  { 20, 504, 1240, 215 }, same },
};

/** A design rectangle at a window width: each of the four values scaled in single precision
    and rounded on its own, halves to even. */
Rect scaledTo (int width, Rect design)
{
    // Scale and products are single precision. At width 1024 the scale is 0.8, and Feedback's
    // (190, 198, 174, 174) becomes (152, 158, 139, 139), because 158.4 and 139.2 round down.
    const auto scale = (float) width / 1280.0f;
    // nearbyint uses the current rounding mode, which by default rounds to nearest with ties to
    // even. At scale 1.25, 190 gives 237.5 and rounds to 238, while 1034 gives 1292.5 and rounds
    // to 1292.
    const auto round = [scale] (int value) { return (int) std::nearbyint (scale * (float) value); };

    // Width and height are rounded from the design size, not from scaled edges, so a right edge
    // can differ by one from round (scale * (x + w)).
    return { round (design.getX()), round (design.getY()), round (design.getWidth()), round (design.getHeight()) };
}

// Adds to the shared editor fixture a lookup by placement key and a routing switch.
class EditorLayoutTest : public EditorTest
{
protected:
    /** The child a placement names: the meters and read-outs have no name, and are told
        apart by the order in which the editor adds them. */
    juce::Component& locate (const juce::String& key)
    {
        // LevelMeter children in the order the editor added them: index 0 is the input meter,
        // index 1 the output meter.
        if (key == inputMeter || key == outputMeter)
            return *childrenOfType<Editor::LevelMeter>().at (key == inputMeter ? 0 : 1);

        // Likewise index 0 is the left read-out and index 1 the right one.
        if (key == leftReadout || key == rightReadout)
            return *childrenOfType<Editor::TimeReadout>().at (key == leftReadout ? 0 : 1);

        // Any other key is a component name; child records a failure and returns the editor itself
        // if no child has that name.
        return child (key);
    }

    // Writes the routing as a host would, then runs one tick directly, because the editor applies
    // a routing change on its tick, not on the write.
    void setRouting (int routing)
    {
        hostWrite (ids::routing, (float) routing);
        editor->timerCallback();
    }
};

} // namespace

// Every routing at three window sizes whose heights are 797 scaled by the same width ratio,
// rounded: 1024 gives 637.6, so 638, and 1600 gives 996.25, so 996.
TEST_F (EditorLayoutTest, EveryChildTakesItsScaledDesignRectangle)
{
    struct Size { int width, height; };
    const Size sizes[] { { 1280, 797 }, { 1024, 638 }, { 1600, 996 } };

    // Routing is set before the sizes, so each setSize must keep the routing's choice of
    // rectangles when it lays out again.
    for (const auto routing : { 0, 1, 2 })
    {
        setRouting (routing);

        for (const auto size : sizes)
        {
            editor->setSize (size.width, size.height);

            for (const auto& placement : placements)
            {
                SCOPED_TRACE (testing::Message() << placement.child << " at width " << size.width
                                                 << ", routing " << routing);

                // The dual rectangle is used only for routing 1, and only where one is given. At
                // routing 1, Feedback keeps its stereo rectangle, while Delay time moves to (474,
                // 165, 178, 178).
                const auto design = routing == 1 && ! placement.dual.isEmpty() ? placement.dual : placement.stereo;
                EXPECT_EQ (locate (placement.child).getBounds(), scaledTo (size.width, design));
            }
        }
    }
}

TEST_F (EditorLayoutTest, RoundsEachValueHalfToEven)
{
    struct Case { int width; const char* child; Rect expected; };

    // At 1600 (scale 1.25) 237.5, 247.5 and 217.5 go up to 238, 248 and 218, while the copy
    // button's 1292.5 goes down to 1292.
    const Case cases[] {
        { 1280, "Feedback",       { 190, 198, 174, 174 } },
        { 1024, "Feedback",       { 152, 158, 139, 139 } },
        { 1024, "Copy A/B state", { 827, 19, 84, 32 } },
        { 1600, "Feedback",       { 238, 248, 218, 218 } },
        { 1600, "Copy A/B state", { 1292, 30, 131, 50 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.child << " at " << c.width);
        // Height follows the design aspect, but only the width decides the expected values.
        editor->setSize (c.width, juce::roundToInt (c.width * 797.0 / 1280.0));
        EXPECT_EQ (child (c.child).getBounds(), c.expected);
    }
}

// The order 0, 2, 1, 0 checks that the right-channel bounds become empty again after leaving Dual,
// not only before entering it.
TEST_F (EditorLayoutTest, RightChannelControlsAreEmptyOutsideDual)
{
    for (const auto routing : { 0, 2, 1, 0 })
    {
        SCOPED_TRACE (routing);
        setRouting (routing);

        // The right read-out has no name, so it is reached through locate.
        for (auto* right : { &child ("Right delay time"), &child ("Right delay division"), &locate (rightReadout) })
            EXPECT_EQ (right->getBounds().isEmpty(), routing != 1) << right->getName();
    }
}

TEST_F (EditorLayoutTest, ChildrenStandInTheirStackingOrder)
{
    // From bottom to top. JUCE keeps its hidden tooltip window and the corner resizer, both
    // always on top, above the editor's own controls.
    const juce::StringArray expected {
        "Feedback", "Delay time", "Delay division", "Right delay time", "Right delay division", "Dry wet mix",
        "High-pass filter", "Low-pass filter", "Modulation rate", "Modulation depth", "Ducking", "Character amount",
        inputMeter, outputMeter, "Character mode", "Delay routing", leftReadout, rightReadout,
        "Factory preset selector", "A/B comparison state", "Copy A/B state", "Bypass", "Tempo sync",
        "Advanced controls", "Tap delay time", "Advanced delay controls", "TooltipWindow", "resizer",
    };

    // getChildren lists children from back to front, so the first entry is the bottom-most.
    juce::StringArray actual;

    for (auto* component : editor->getChildren())
    {
        // The tooltip window and the resizer are matched by type, not by name.
        if (dynamic_cast<juce::TooltipWindow*> (component) != nullptr)
            actual.add ("TooltipWindow");
        else if (dynamic_cast<juce::ResizableCornerComponent*> (component) != nullptr)
            actual.add ("resizer");
        else if (component == &locate (inputMeter) || component == &locate (outputMeter))
            actual.add (component == &locate (inputMeter) ? inputMeter : outputMeter);
        else if (component == &locate (leftReadout) || component == &locate (rightReadout))
            actual.add (component == &locate (leftReadout) ? leftReadout : rightReadout);
        else
            actual.add (component->getName());
    }

    // Joined into one string so that a failure prints both whole orders side by side.
    EXPECT_EQ (actual.joinIntoString ("|"), expected.joinIntoString ("|"));
    // Both the tooltip window and the advanced panel exist at opening but are hidden.
    EXPECT_FALSE (childrenOfType<juce::TooltipWindow>().at (0)->isVisible());
    EXPECT_FALSE (child ("Advanced delay controls").isVisible());
}
