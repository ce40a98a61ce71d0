/*
 * Tests the segmented routing control and the A/B selector through clicks, key presses and
 * rendered pixels. Each fixture sizes its control and records every value its onChange reports, so
 * a test can check both the resulting selection and what was announced. The case tables pair a
 * starting selection with an action that returns whether the control handled it. The segmented
 * control moves its own selection, while the A/B selector only requests a slot and leaves its
 * highlight unchanged.
 */
#include "EditorTestHelpers.h"

#include "editor/ABSelector.h"
#include "editor/SegmentedControl.h"

#include <vector>

namespace
{

using namespace virelo::test;

// Keys shared by both selectors' tables; the letter is one that neither handles.
const juce::KeyPress left (juce::KeyPress::leftKey);
const juce::KeyPress right (juce::KeyPress::rightKey);
const juce::KeyPress up (juce::KeyPress::upKey);
const juce::KeyPress down (juce::KeyPress::downKey);
const juce::KeyPress letterA ('a');

/** A routing-style selector of three options, 227 by 40, recording its callbacks. */
class SegmentedControlTest : public EditorControlTest
{
protected:
    SegmentedControlTest()
    {
        control.setSize (227, 40);
        control.onChange = [this] (int index) { reported.push_back (index); };
    }

    Editor::SegmentedControl control { lookAndFeel, { "STEREO", "DUAL", "PING-PONG" }, palette::routingAccent, "Delay routing" };
    std::vector<int> reported;
};

} // namespace

TEST_F (SegmentedControlTest, ClicksAndArrowKeysSelectWithoutWrapping)
{
    struct Case
    {
        int startIndex;
        std::function<bool (Editor::SegmentedControl&)> action;
        int expectedIndex;
        std::vector<int> expectedReports;
        bool handled;
    };

    // click returns nothing, so a click action always reports handled; a key action returns
    // keyPressed's own result.
    const auto clickAt = [] (int x) { return [x] (Editor::SegmentedControl& c) { click (c, { x, 20 }); return true; }; };
    const auto press = [] (juce::KeyPress key) { return [key] (Editor::SegmentedControl& c) { return c.keyPressed (key); }; };

    // 76 / 227 * 3 = 1.004: the width, not the inset outline, is divided into equal parts.
    const Case cases[] {
        { 0, clickAt (75),  0, {},  true },
        { 0, clickAt (76),  1, { 1 }, true },
        { 0, clickAt (226), 2, { 2 }, true },
        { 2, clickAt (0),   0, { 0 }, true },
        { 1, clickAt (100), 1, {},  true },
        { 0, press (left),  0, {},  true },
        { 0, press (up),    0, {},  true },
        { 0, press (right), 1, { 1 }, true },
        { 1, press (down),  2, { 2 }, true },
        { 2, press (right), 2, {},  true },
        { 2, press (down),  2, {},  true },
        { 2, press (left),  1, { 1 }, true },
        { 1, press (letterA), 1, {}, false },
        { 1, press (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0)), 1, {}, false },
    };

    // Clicking the selected segment, or pressing an arrow at either end, reports nothing, since
    // the selection does not change. 75 / 227 × 3 = 0.99 still falls in segment 0.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE ("case " + std::to_string (i));
        const auto& c = cases[i];

        // Cleared after the start index is set, so only the action's own reports are compared.
        control.setSelectedIndex (c.startIndex);
        reported.clear();

        EXPECT_EQ (c.action (control), c.handled);
        EXPECT_EQ (control.getSelectedIndex(), c.expectedIndex);
        EXPECT_EQ (reported, c.expectedReports);
    }
}

TEST_F (SegmentedControlTest, SetSelectedIndexLimitsAndNeverCallsBack)
{
    // Out-of-range indices clamp to the ends: 5 becomes 2 and -1 becomes 0.
    for (const auto& [index, expected] : { std::pair { 1, 1 }, std::pair { 5, 2 }, std::pair { -1, 0 }, std::pair { 2, 2 } })
    {
        control.setSelectedIndex (index);
        EXPECT_EQ (control.getSelectedIndex(), expected);
    }

    EXPECT_TRUE (reported.empty());
}

TEST_F (SegmentedControlTest, FillsTheSelectedSegmentRoundedOnItsOuterSideOnly)
{
    // Drawing divides the 225.5 px inside a 0.75 px inset on each side, so each segment is about
    // 75.17 px wide.
    const auto segmentWidth = 225.5f / 3.0f;
    const auto body = palette::surface.withAlpha (0.82f);

    for (const auto selected : { 0, 1, 2 })
    {
        SCOPED_TRACE (selected);

        control.setSelectedIndex (selected);
        const auto image = renderComponent (control);

        // Below the labels every segment shows its fill: the accent or the light body.
        for (int i = 0; i < 3; ++i)
        {
            // For segment 1 this is 0.75 + 1.5 × 75.17 ≈ 113.5.
            const auto centreX = 0.75f + ((float) i + 0.5f) * segmentWidth;
            EXPECT_TRUE (coloursMatch (pixelAt (image, centreX, 34.0f), i == selected ? palette::routingAccent : body)) << i;
        }

        // Corners of the highlight: square towards the neighbours, rounded (radius 10) at the
        // control's ends, where the corner pixel stays outside both the fill and the body.
        const auto leftEdge = 0.75f + (float) selected * segmentWidth;
        const auto rightEdge = leftEdge + segmentWidth;
        const auto top = 2.0f;

        const auto cornerColour = [] (bool atControlEnd)
        {
            return atControlEnd ? juce::Colours::transparentBlack : palette::routingAccent;
        };

        // Samples 1.5 px in from the left and 2.5 px in from the right, at y 2, fall inside a
        // square corner but outside a rounded one.
        EXPECT_TRUE (coloursMatch (pixelAt (image, leftEdge + 1.5f, top), cornerColour (selected == 0)));
        EXPECT_TRUE (coloursMatch (pixelAt (image, rightEdge - 2.5f, top), cornerColour (selected == 2)));

        // The selected label is white, the others ink.
        const juce::Rectangle<int> labelBand ((int) leftEdge + 4, 12, (int) segmentWidth - 8, 16);
        bool anyWhite = false;

        for (int y = labelBand.getY(); y < labelBand.getBottom(); ++y)
            for (int x = labelBand.getX(); x < labelBand.getRight(); ++x)
                anyWhite = anyWhite || coloursMatch (image.getPixelAt (x, y), juce::Colours::white, 2);

        EXPECT_TRUE (anyWhite);
    }
}

namespace
{

/** The A/B selector, 101 by 47, recording its requests. */
class ABSelectorTest : public EditorControlTest
{
protected:
    ABSelectorTest()
    {
        selector.setSize (101, 47);
        selector.onChange = [this] (int slot) { requested.push_back (slot); };
    }

    Editor::ABSelector selector { lookAndFeel };
    std::vector<int> requested;
};

} // namespace

TEST_F (ABSelectorTest, ClicksAskForTheOtherSlotAndKeysForEither)
{
    struct Case
    {
        int highlighted;
        std::function<bool (Editor::ABSelector&)> action;
        std::vector<int> expectedRequests;
        bool handled;
    };

    // As with the segmented control, a click action always reports handled.
    const auto clickAt = [] (int x) { return [x] (Editor::ABSelector& s) { click (s, { x, 20 }); return true; }; };
    const auto press = [] (juce::KeyPress key) { return [key] (Editor::ABSelector& s) { return s.keyPressed (key); }; };

    // The cells split at 101 / 2 = 50.
    const Case cases[] {
        { 0, clickAt (60), { 1 }, true },
        { 0, clickAt (50), { 1 }, true },
        { 0, clickAt (49), {},    true },
        { 1, clickAt (10), { 0 }, true },
        { 1, clickAt (90), {},    true },
        { 1, press (right), { 1 }, true },
        { 1, press (down),  { 1 }, true },
        { 1, press (left),  { 0 }, true },
        { 0, press (up),    { 0 }, true },
        { 0, press (letterA), {}, false },
    };

    // Clicks at or right of x 50 request B, and clicking the highlighted cell requests nothing.
    // Right and Down request B, and Left and Up request A, even when that slot is already active.
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE ("case " + std::to_string (i));
        const auto& c = cases[i];

        // The highlight is set before clearing, so only the action's requests count.
        selector.setSelectedIndex (c.highlighted);
        requested.clear();

        EXPECT_EQ (c.action (selector), c.handled);
        EXPECT_EQ (requested, c.expectedRequests);
        EXPECT_EQ (selector.getSelectedIndex(), c.highlighted); // only the owner moves the highlight
    }
}

TEST_F (ABSelectorTest, HighlightsTheActiveSlotsLetter)
{
    // 7 clamps to 1 and -3 clamps to 0.
    for (const auto& [index, expected] : { std::pair { 1, 1 }, std::pair { 7, 1 }, std::pair { -3, 0 } })
    {
        selector.setSelectedIndex (index);
        EXPECT_EQ (selector.getSelectedIndex(), expected);

        const auto image = renderComponent (selector);
        int orangeInA = 0, orangeInB = 0;

        // Counts orange pixels over the letters' area, split at x 50 into the A and B halves, with
        // tolerance 30.
        for (int y = 10; y < 37; ++y)
            for (int x = 5; x < 96; ++x)
                if (coloursMatch (image.getPixelAt (x, y), palette::accentOrange, 30))
                    ++(x < 50 ? orangeInA : orangeInB);

        EXPECT_EQ (orangeInA > 0, expected == 0);
        EXPECT_EQ (orangeInB > 0, expected == 1);
    }

    // Setting the highlight never requests a slot.
    EXPECT_TRUE (requested.empty());
}
