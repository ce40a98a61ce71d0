#include "EditorTestHelpers.h"

#include "editor/AdvancedButton.h"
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
    juce::Component& rightReadout() { return *childrenOfType<Editor::TimeReadout>().at (1); }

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
    struct Case { float sync; int routing; bool delayMs, division, rightDelayMs, rightDivision, rightReadout; };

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
        EXPECT_TRUE (childrenOfType<Editor::TimeReadout>().at (0)->isVisible());
    }
}

TEST_F (EditorRefreshTest, ConstructionMatchesTheParametersAtOpening)
{
    // The defaults: sync on, Stereo, Tape.
    EXPECT_FALSE (child ("Delay time").isVisible());
    EXPECT_TRUE (child ("Delay division").isVisible());
    EXPECT_FALSE (rightReadout().isVisible());
    EXPECT_EQ (characterSelector().getSelectedIndex(), 1);
    EXPECT_EQ (routingSelector().getSelectedIndex(), 0);
    EXPECT_TRUE (amountKnob().isEnabled());

    closeEditor();
    hostWrite (ids::sync, 0.0f);
    hostWrite (ids::routing, 1.0f);
    hostWrite (ids::character, 0.0f);
    openEditor();

    EXPECT_TRUE (child ("Delay time").isVisible());
    EXPECT_TRUE (child ("Right delay time").isVisible());
    EXPECT_TRUE (rightReadout().isVisible());
    EXPECT_EQ (child ("Right delay time").getBounds(), juce::Rectangle<int> (628, 165, 178, 178));
    EXPECT_EQ (characterSelector().getSelectedIndex(), 0);
    EXPECT_EQ (routingSelector().getSelectedIndex(), 1);
    EXPECT_FALSE (amountKnob().isEnabled());
}

TEST_F (EditorRefreshTest, TimerMirrorsCharacterAndRoutingWithoutWritingThemBack)
{
    int characterCalls = 0, routingCalls = 0;
    countCalls (characterSelector().onChange, characterCalls);
    countCalls (routingSelector().onChange, routingCalls);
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
            EXPECT_NE (amountKnob().isVisible(), advancedOpen);
        }
    }
}

TEST_F (EditorRefreshTest, AdvancedViewSwapsTheLowerSectionForThePanel)
{
    auto& advancedButton = child<Editor::AdvancedButton> ("Advanced controls");
    auto& panel = child ("Advanced delay controls");
    const auto boundsBefore = lowerSection (0).getBounds();

    for (const auto open : { true, false, true })
    {
        SCOPED_TRACE (open);
        advancedButton.onClick();

        EXPECT_EQ (panel.isVisible(), open);
        EXPECT_EQ (advancedButton.active, open);

        for (int i = 0; i < 8; ++i)
            EXPECT_NE (lowerSection (i).isVisible(), open) << lowerSection (i).getName();

        for (const auto* stays : { "Tap delay time", "Tempo sync", "Advanced controls", "Feedback", "Dry wet mix" })
            EXPECT_TRUE (child (stays).isVisible()) << stays;

        EXPECT_EQ (lowerSection (0).getBounds(), boundsBefore);
    }

    // Brought to the front: only JUCE's always-on-top tooltip window and resizer stand above it.
    const auto& children = editor->getChildren();

    for (int i = children.indexOf (&panel) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop());

    EXPECT_EQ (children.size() - children.indexOf (&panel), 3);
}
