/*
 * Tests how the editor follows parameter changes on its timer tick. They cover which delay-time
 * controls show for each sync and routing, how the selectors and the amount knob mirror host
 * values without writing them back, and how the advanced view swaps the lower section for its
 * panel. They also check which areas a tick repaints and when it lays out again. Each test writes
 * parameters through hostWrite and then calls timerCallback by hand, so nothing changes between a
 * write and that call. RepaintRecorder and EditRecorder watch repaints and gestures, and are
 * cleared just before the tick under test so that only its effects count.
 */
#include "EditorTestHelpers.h"

#include "editor/AdvancedButton.h"
#include "editor/LevelMeter.h"
#include "editor/SegmentedControl.h"
#include "editor/TimeReadout.h"
#include "processor/ParameterLayout.h"

namespace
{

using namespace virelo::test;

class EditorRefreshTest : public EditorTest
{
protected:
    Editor::SegmentedControl& characterSelector() { return child<Editor::SegmentedControl> ("Character mode"); }
    Editor::SegmentedControl& routingSelector() { return child<Editor::SegmentedControl> ("Delay routing"); }
    juce::Component& amountKnob() { return child ("Character amount"); }
    // The second TimeReadout the editor added, which is the right channel's read-out.
    juce::Component& rightReadout() { return *childrenOfType<Editor::TimeReadout>().at (1); }

    // The eight controls the advanced panel replaces, indexed 0 to 7 in the order the swap test
    // walks them.
    juce::Component& lowerSection (int i)
    {
        const char* names[] { "High-pass filter", "Low-pass filter", "Modulation rate", "Modulation depth",
                              "Ducking", "Character amount", "Character mode", "Delay routing" };
        return child (names[i]);
    }
};

} // namespace

TEST_F (EditorRefreshTest, TimerShowsTheDelayTimeControlsForSyncAndRouting)
{
    // delayMs and division tell which left control shows; the three right-channel flags can only
    // be true in routing 1.
    struct Case { float sync; int routing; bool delayMs, division, rightDelayMs, rightDivision, rightReadout; };

    // Free time (sync 0) shows milliseconds and sync 1 shows the division, and routing 2 behaves
    // like routing 0. The last row returns to the first state, to check that the right-channel
    // controls hide again.
    const Case cases[] {
        { 0.0f, 0, true,  false, false, false, false },
        { 1.0f, 0, false, true,  false, false, false },
        { 0.0f, 2, true,  false, false, false, false },
        { 1.0f, 2, false, true,  false, false, false },
        { 0.0f, 1, true,  false, true,  false, true },
        { 1.0f, 1, false, true,  false, true,  true },
        { 0.0f, 0, true,  false, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sync " << c.sync << ", routing " << c.routing);

        hostWrite (ids::sync, c.sync);
        hostWrite (ids::routing, (float) c.routing);
        editor->timerCallback();

        EXPECT_EQ (child ("Delay time").isVisible(), c.delayMs);
        EXPECT_EQ (child ("Delay division").isVisible(), c.division);
        EXPECT_EQ (child ("Right delay time").isVisible(), c.rightDelayMs);
        EXPECT_EQ (child ("Right delay division").isVisible(), c.rightDivision);
        EXPECT_EQ (rightReadout().isVisible(), c.rightReadout);
        // The left read-out stays visible in every case.
        EXPECT_TRUE (childrenOfType<Editor::TimeReadout>().at (0)->isVisible());
    }
}

// The editor must build from the parameter values at opening: closing, writing and reopening must
// give the state a tick would have given.
TEST_F (EditorRefreshTest, ConstructionMatchesTheParametersAtOpening)
{
    // The defaults: sync on, Stereo, Tape.
    EXPECT_FALSE (child ("Delay time").isVisible());
    EXPECT_TRUE (child ("Delay division").isVisible());
    EXPECT_FALSE (rightReadout().isVisible());
    EXPECT_EQ (characterSelector().getSelectedIndex(), 1);
    EXPECT_EQ (routingSelector().getSelectedIndex(), 0);
    EXPECT_TRUE (amountKnob().isEnabled());

    // Closed first, so the writes reach no editor and only construction can pick them up.
    closeEditor();
    hostWrite (ids::sync, 0.0f);
    hostWrite (ids::routing, 1.0f);
    hostWrite (ids::character, 0.0f);
    openEditor();

    EXPECT_TRUE (child ("Delay time").isVisible());
    EXPECT_TRUE (child ("Right delay time").isVisible());
    EXPECT_TRUE (rightReadout().isVisible());
    // The editor opens at width 1280, so the dual rectangle appears unscaled.
    EXPECT_EQ (child ("Right delay time").getBounds(), juce::Rectangle<int> (628, 165, 178, 178));
    EXPECT_EQ (characterSelector().getSelectedIndex(), 0);
    EXPECT_EQ (routingSelector().getSelectedIndex(), 1);
    // Character 0 disables the amount knob, as the amount-knob test below also checks.
    EXPECT_FALSE (amountKnob().isEnabled());
}

TEST_F (EditorRefreshTest, TimerMirrorsCharacterAndRoutingWithoutWritingThemBack)
{
    int characterCalls = 0, routingCalls = 0;
    // Counts calls of each selector's onChange; the tick must set the index without any of them.
    countCalls (characterSelector().onChange, characterCalls);
    countCalls (routingSelector().onChange, routingCalls);
    // Records gesture begins and ends on the processor; any begin would mean the tick wrote a
    // value back as an edit.
    EditRecorder recorder (processor);

    struct Case { int character, routing; };
    const Case cases[] { { 2, 2 }, { 0, 1 }, { 1, 0 }, { 2, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "character " << c.character << ", routing " << c.routing);

        hostWrite (ids::character, (float) c.character);
        hostWrite (ids::routing, (float) c.routing);
        editor->timerCallback();

        EXPECT_EQ (characterSelector().getSelectedIndex(), c.character);
        EXPECT_EQ (routingSelector().getSelectedIndex(), c.routing);
        // The stored values stay exactly as written, so the tick neither changed nor rounded them.
        EXPECT_EQ (rawValue (ids::character), (float) c.character);
        EXPECT_EQ (rawValue (ids::routing), (float) c.routing);
    }

    EXPECT_EQ (characterCalls, 0);
    EXPECT_EQ (routingCalls, 0);
    EXPECT_EQ (recorder.getNumGestures(), 0);
}

TEST_F (EditorRefreshTest, AmountKnobWorksOnlyForTapeAndLoFi)
{
    struct Case { int character; bool enabled; float alpha; };
    // Character 0 disables the knob and dims it to alpha 0.62, while 1 and 2 enable it at full
    // alpha. The list starts and ends with 0, so both a change away from 0 and a change back to it
    // are seen.
    const Case cases[] { { 0, false, 0.62f }, { 1, true, 1.0f }, { 2, true, 1.0f }, { 0, false, 0.62f } };

    for (const auto advancedOpen : { false, true })
    {
        // While the advanced panel hides the knob, its state still follows, so that it is
        // current when the panel closes.
        editor->setAdvancedVisible (advancedOpen);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "character " << c.character << ", advanced " << advancedOpen);

            hostWrite (ids::character, (float) c.character);
            editor->timerCallback();

            EXPECT_EQ (amountKnob().isEnabled(), c.enabled);
            EXPECT_NEAR (amountKnob().getAlpha(), c.alpha, 0.5f / 255.0f); // kept as 8 bits
            EXPECT_EQ (characterSelector().getSelectedIndex(), c.character);
            // The knob is hidden exactly when the panel is open.
            EXPECT_NE (amountKnob().isVisible(), advancedOpen);
        }
    }
}

TEST_F (EditorRefreshTest, AdvancedViewSwapsTheLowerSectionForThePanel)
{
    auto& advancedButton = child<Editor::AdvancedButton> ("Advanced controls");
    auto& panel = child ("Advanced delay controls");
    // Recorded before any toggle: the swap hides the lower controls but must not move them.
    const auto boundsBefore = lowerSection (0).getBounds();

    for (const auto open : { true, false, true })
    {
        SCOPED_TRACE (open);
        // onClick is called directly, with no mouse event; starting from closed, the three clicks
        // give open, closed, open.
        advancedButton.onClick();

        EXPECT_EQ (panel.isVisible(), open);
        // The button's active flag tracks the panel.
        EXPECT_EQ (advancedButton.active, open);

        for (int i = 0; i < 8; ++i)
            EXPECT_NE (lowerSection (i).isVisible(), open) << lowerSection (i).getName();

        for (const auto* stays : { "Tap delay time", "Tempo sync", "Advanced controls", "Feedback", "Dry wet mix" })
            EXPECT_TRUE (child (stays).isVisible()) << stays;

        EXPECT_EQ (lowerSection (0).getBounds(), boundsBefore);
    }

    // Brought to the front: only JUCE's always-on-top tooltip window and resizer stand above it.
    const auto& children = editor->getChildren();

    // Every child after the panel must be always on top.
    for (int i = children.indexOf (&panel) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop());

    // The panel plus the two children above it, so the count from the panel's index to the end is
    // 3.
    EXPECT_EQ (children.size() - children.indexOf (&panel), 3);
}

TEST_F (EditorRefreshTest, TickRepaintsTheLiveDisplaysAndEveryNumberShown)
{
    editor->setVisible (true); // JUCE drops the repaint requests of hidden components
    RepaintRecorder repaints (*editor);

    struct Case { int width, height; int routing; bool advancedOpen; };

    const Case cases[] {
        { 1280, 797, 0, false }, { 1280, 797, 1, true },
        { 1024, 638, 1, false }, { 1024, 638, 0, true },
        { 1600, 996, 0, false }, { 1600, 996, 1, true },
    };

    // Rises by 6 per case, giving -34, -28 and so on up to -4, so each tick sees new meter and
    // parameter values.
    float level = -40.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " wide, routing " << c.routing << (c.advancedOpen ? ", advanced" : ""));

        editor->setSize (c.width, c.height);
        editor->setAdvancedVisible (c.advancedOpen);
        hostWrite (ids::routing, (float) c.routing);
        editor->timerCallback();

        // New values for every display, then one tick.
        level += 6.0f;
        processor.inputLevelLeftDb = level;
        processor.outputLevelRightDb = level;

        // Parameters with a 0 to 1 range get (level + 50) / 100, for example 0.16 at level -34.
        for (const auto* parameterID : { ids::feedback, ids::mix, ids::modDepth, ids::duck, ids::characterAmount, ids::width })
            hostWrite (parameterID, (level + 50.0f) / 100.0f);

        // High-pass gets 500 - level, for example 534 at level -34; the values below likewise
        // change with every case.
        hostWrite (ids::highPass, 500.0f - level);
        hostWrite (ids::lowPass, 5000.0f - level);
        hostWrite (ids::modRate, (level + 50.0f) / 10.0f);
        hostWrite (ids::outputGain, level / 10.0f);
        hostWrite (ids::division, (level + 50.0f) / 6.0f);

        // Cleared after the setup tick, so only the tick below is measured.
        repaints.clear();
        editor->timerCallback();

        const auto repainted = [&repaints] (juce::Rectangle<int> area) { return repaints.areas.containsRectangle (area); };

        for (const auto& text : paintTexts (*editor))
        {
            // A text counts as showing a value if it contains a digit or is a SYNC caption, whose
            // wording switches between host and free.
            const auto showsAValue = text.text.containsAnyOf ("0123456789") || text.text.startsWith ("SYNC");
            // The text's whole integer box must lie within the union of repainted areas.
            EXPECT_TRUE (! showsAValue || repainted (text.area.getSmallestIntegerContainer())) << text.text;
        }

        for (auto* display : childrenOfType<Editor::TimeReadout>())
            EXPECT_TRUE (! display->isVisible() || repainted (display->getBounds())) << "time read-out";

        for (auto* display : childrenOfType<Editor::LevelMeter>())
            EXPECT_TRUE (repainted (display->getBounds())) << "meter";

        // The panel's area is repainted exactly when the panel is open.
        EXPECT_EQ (repainted (child ("Advanced delay controls").getBounds()), c.advancedOpen);

        // Nothing else: no whole repaint, nothing of the header.
        EXPECT_EQ (repaints.numWholeRepaints, 0);
        // The preset selector stands for the header: no repainted area may touch it.
        EXPECT_FALSE (repaints.areas.intersects (child ("Factory preset selector").getBounds()));
    }
}

TEST_F (EditorRefreshTest, TickLaysOutAgainOnlyWhenSyncOrRoutingChanged)
{
    editor->setVisible (true);
    RepaintRecorder repaints (*editor);

    auto& feedbackKnob = child ("Feedback");
    // Feedback's place from the opening layout. The knob is moved by hand before each tick, so it
    // returns to this place only if the tick laid out again.
    const auto placed = feedbackKnob.getBounds();

    struct Step { const char* parameterID; float value; bool laysOut; };

    // The defaults: sync on, Stereo.
    const Step steps[] {
        { ids::feedback,  0.7f, false },
        { ids::sync,      0.0f, true },
        { ids::sync,      0.0f, false },
        { ids::character, 2.0f, false },
        { ids::routing,   1.0f, true },
        { ids::routing,   2.0f, true },
        { ids::division,  3.0f, false },
        { ids::sync,      1.0f, true },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << step.parameterID << " " << step.value);

        hostWrite (step.parameterID, step.value);

        // Moved away: only a new layout puts the knob back.
        feedbackKnob.setBounds (0, 0, 10, 10);
        repaints.clear();
        editor->timerCallback();

        EXPECT_EQ (feedbackKnob.getBounds() == placed, step.laysOut);
        // A new layout also brings exactly one whole repaint of the editor.
        EXPECT_EQ (repaints.numWholeRepaints, step.laysOut ? 1 : 0);

        // The tick after finds nothing changed.
        repaints.clear();
        // A second tick with no writes in between must not lay out or repaint as a whole.
        editor->timerCallback();
        EXPECT_EQ (repaints.numWholeRepaints, 0);
    }
}

TEST_F (EditorRefreshTest, TickRepaintsASelectorOnlyWhenItsIndexChanges)
{
    editor->setVisible (true);
    RepaintRecorder characterRepaints (characterSelector());
    RepaintRecorder routingRepaints (routingSelector());

    struct Step { int character, routing; };

    // From the defaults: Tape, Stereo.
    const Step steps[] { { 1, 0 }, { 2, 0 }, { 2, 0 }, { 2, 2 }, { 0, 1 }, { 0, 1 } };
    // The values shown at opening: character 1, routing 0.
    Step shown { 1, 0 };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << "character " << step.character << ", routing " << step.routing);

        hostWrite (ids::character, (float) step.character);
        hostWrite (ids::routing, (float) step.routing);
        characterRepaints.clear();
        routingRepaints.clear();
        editor->timerCallback();

        // A selector is repainted as a whole once when its index changes, and not at all
        // otherwise; the repeated steps, such as { 2, 0 } twice, expect none.
        EXPECT_EQ (characterRepaints.numWholeRepaints, step.character != shown.character ? 1 : 0);
        EXPECT_EQ (routingRepaints.numWholeRepaints, step.routing != shown.routing ? 1 : 0);
        shown = step;
    }
}
