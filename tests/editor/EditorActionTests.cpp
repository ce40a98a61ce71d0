/*
 * Drives the delay editor through its preset selector, A/B slots, copy button, segmented
 * selectors, tap button and switches, then checks what reaches the processor's parameters and the
 * recorded host events. Each test works on the fixture's processor and editor and finds controls
 * by their component names. Host writes stand in for edits made on a slot. timerCallback is called
 * by hand wherever a test needs the controls that follow the parameters on the editor's refresh
 * tick. The edit tests compare a recorder's events with the begin, value and end triple built by
 * completeEdit.
 */
#include "EditorTestHelpers.h"

#include "editor/ABSelector.h"
#include "editor/PresetSelector.h"
#include "editor/SegmentedControl.h"
#include "processor/ParameterLayout.h"

#include <cstdint>

namespace
{

using namespace virelo::test;

/** The events of one complete edit of a parameter, as a host receives it. */
juce::StringArray completeEdit (const juce::RangedAudioParameter& parameter, float normalisedValue)
{
    // Events are keyed by the parameter's host index and carry the normalised value, not the plain
    // one: index 3 set to 0.5 gives "begin 3", "value 3 0.5" and "end 3".
    const auto index = juce::String (parameter.getParameterIndex());
    return { "begin " + index, "value " + index + " " + juce::String (normalisedValue), "end " + index };
}

// Each accessor looks its control up by name on every call, so the references stay usable after a
// test closes and reopens the editor.
class EditorActionTest : public EditorTest
{
protected:
    Editor::PresetSelector& presetSelector() { return child<Editor::PresetSelector> ("Factory preset selector"); }
    Editor::ABSelector& abSelector() { return child<Editor::ABSelector> ("A/B comparison state"); }
    juce::TextButton& copyButton() { return child<juce::TextButton> ("Copy A/B state"); }

    // Returning an AssertionResult rather than a bool lets EXPECT_TRUE report the helper's own
    // message on failure.
    testing::AssertionResult presetSelectorShows (const juce::String& name)
    {
        return showsPresetName (presetSelector(), name);
    }

    /** Clicks the middle of one of a segmented control's equal segments, through the editor. */
    void clickSegment (const char* selectorName, int segment, int numSegments)
    {
        const auto bounds = child (selectorName).getBounds();
        // Segment i of n spans width / n, so its centre lies at (2i + 1) / (2n) of the width,
        // computed in integers: a 300-pixel selector with 3 segments puts segment 2 at x + 5 * 300
        // / 6 = x + 250.
        click (*editor, { bounds.getX() + (2 * segment + 1) * bounds.getWidth() / (2 * numSegments), bounds.getCentreY() });
    }
};

} // namespace

// Stepping back from the default, index 0, wraps to the last preset, index 4. Stepping forward
// from 4 wraps to 0. Each step must load that preset's feedback, character and routing.
TEST_F (EditorActionTest, PresetStepsWrapRoundAndApplyTheirValues)
{
    // Feedback is the plain parameter value; character and routing are choice indices.
    struct Step { bool next; int preset; const char* name; float feedback; int character; int routing; };

    const Step steps[] {
        { false, 4, "Ping-Pong Wash", 0.64f, 1, 2 },
        { false, 3, "Lo-Fi Drift",    0.46f, 2, 1 },
        { true,  4, "Ping-Pong Wash", 0.64f, 1, 2 },
        { true,  0, "Studio Default", 0.38f, 1, 0 },
        { true,  1, "Clean Quarter",  0.28f, 0, 0 },
    };

    // The step table assumes the selector starts at Studio Default, so the first onPrevious has to
    // wrap.
    ASSERT_TRUE (presetSelectorShows ("Studio Default"));

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);

        // Changed by hand first, so that applying the preset has something to undo.
        hostWrite (ids::feedback, 0.9f);

        // The selector's callbacks are called directly, so this checks the actions themselves
        // rather than the buttons' hit areas.
        if (step.next)
            presetSelector().onNext();
        else
            presetSelector().onPrevious();

        EXPECT_EQ (processor.getCurrentProgram(), step.preset);
        EXPECT_FLOAT_EQ (rawValue (ids::feedback), step.feedback);
        EXPECT_EQ (rawValue (ids::character), (float) step.character);
        EXPECT_EQ (rawValue (ids::routing), (float) step.routing);
        // The feedback knob must already show the preset's value here, before any timer tick.
        EXPECT_FLOAT_EQ ((float) child<juce::Slider> ("Feedback").getValue(), step.feedback);
        EXPECT_TRUE (presetSelectorShows (step.name));

        // The segmented controls and the right division knob's visibility are only checked after a
        // manual tick.
        editor->timerCallback();
        EXPECT_EQ (child<Editor::SegmentedControl> ("Character mode").getSelectedIndex(), step.character);
        EXPECT_EQ (child<Editor::SegmentedControl> ("Delay routing").getSelectedIndex(), step.routing);
        // Only routing 1 shows the right division knob; the presets with routing 0 or 2 must hide
        // it.
        EXPECT_EQ (child ("Right delay division").isVisible(), step.routing == 1);
    }
}

// The selector opens at Studio Default even when the processor's program is 3. Stepping on from
// there lands on 1, not 4.
TEST_F (EditorActionTest, OpensAtStudioDefaultWhateverTheCurrentProgram)
{
    closeEditor();
    // The program is changed while no editor exists, so the new editor is built against program 3.
    processor.setCurrentProgram (3);
    ASSERT_EQ (processor.getCurrentProgram(), 3);
    openEditor();

    EXPECT_TRUE (presetSelectorShows ("Studio Default"));

    presetSelector().onNext();
    EXPECT_EQ (processor.getCurrentProgram(), 1);
}

// A starts active. Edits made on A are saved when switching to B. B holds the parameters as they
// were when the editor opened.
TEST_F (EditorActionTest, SwitchingSlotsKeepsEachSlotsEdits)
{
    EXPECT_EQ (copyButton().getButtonText(), "COPY A > B");

    hostWrite (ids::feedback, 0.9f);
    hostWrite (ids::sync, 0.0f);

    // B holds the state from the moment the editor opened.
    abSelector().onChange (1);
    EXPECT_EQ (abSelector().getSelectedIndex(), 1);
    EXPECT_EQ (copyButton().getButtonText(), "COPY B > A");
    // Feedback 0.38 and sync on are the values from before the two writes above, so B was captured
    // at open, not at the switch.
    EXPECT_FLOAT_EQ (rawValue (ids::feedback), 0.38f);
    EXPECT_EQ (rawValue (ids::sync), 1.0f);
    EXPECT_FLOAT_EQ ((float) child<juce::Slider> ("Feedback").getValue(), 0.38f);

    // This edit belongs to B; A keeps the opening mix of 0.42.
    hostWrite (ids::mix, 0.1f);

    // Back on A, every edit made on A returns; B kept its own.
    abSelector().onChange (0);
    EXPECT_EQ (copyButton().getButtonText(), "COPY A > B");
    EXPECT_FLOAT_EQ (rawValue (ids::feedback), 0.9f);
    EXPECT_EQ (rawValue (ids::sync), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (ids::mix), 0.42f);

    abSelector().onChange (1);
    // Returning to B restores B's own mix edit and B's feedback, not A's 0.9.
    EXPECT_FLOAT_EQ (rawValue (ids::mix), 0.1f);
    EXPECT_FLOAT_EQ (rawValue (ids::feedback), 0.38f);
}

// Neither 0, the slot already active, nor -1 loads a state, moves the selection or relabels the
// copy button.
TEST_F (EditorActionTest, SelectingTheActiveSlotChangesNothing)
{
    hostWrite (ids::feedback, 0.9f);

    for (const auto slot : { 0, -1 })
    {
        abSelector().onChange (slot);
        EXPECT_FLOAT_EQ (rawValue (ids::feedback), 0.9f);
        EXPECT_EQ (abSelector().getSelectedIndex(), 0);
        EXPECT_EQ (copyButton().getButtonText(), "COPY A > B");
    }
}

TEST_F (EditorActionTest, CopyThenSwitchLeavesEveryParameterAsItWas)
{
    hostWrite (ids::feedback, 0.7f);
    hostWrite (ids::routing, 2.0f);
    // copyState snapshots the whole parameter tree, so the comparison after the switch covers
    // every parameter, not just the two written.
    const auto before = processor.parameters.copyState();

    // Copying neither switches the slot nor changes any parameter.
    copyButton().onClick();
    EXPECT_EQ (copyButton().getButtonText(), "COPY A > B");
    EXPECT_FLOAT_EQ (rawValue (ids::feedback), 0.7f);

    abSelector().onChange (1);
    EXPECT_EQ (copyButton().getButtonText(), "COPY B > A");
    EXPECT_TRUE (processor.parameters.copyState().isEquivalentTo (before));

    // Copying from B goes the other way.
    hostWrite (ids::feedback, 0.2f);
    // Copying while on B and then switching to A leaves A with B's 0.2, so the copy always goes
    // from the active slot into the other one.
    copyButton().onClick();
    abSelector().onChange (0);
    EXPECT_FLOAT_EQ (rawValue (ids::feedback), 0.2f);
}

// Slot contents do not outlive the editor. After reopening, A is active and B holds the state at
// reopen time: the old B edit's 0.6, not the 0.1 written afterwards.
TEST_F (EditorActionTest, SlotsStartAfreshWhenTheEditorReopens)
{
    abSelector().onChange (1);
    hostWrite (ids::feedback, 0.6f);

    closeEditor();
    openEditor();

    EXPECT_EQ (abSelector().getSelectedIndex(), 0);
    EXPECT_EQ (copyButton().getButtonText(), "COPY A > B");

    hostWrite (ids::feedback, 0.1f);
    abSelector().onChange (1);
    EXPECT_FLOAT_EQ (rawValue (ids::feedback), 0.6f);
}

// Clicking a segment must write its parameter as one complete gesture whose value is the segment
// index, normalised.
TEST_F (EditorActionTest, SelectorsWriteCharacterAndRoutingAsCompleteEdits)
{
    auto& character = *processor.parameters.getParameter (ids::character);
    auto& routing = *processor.parameters.getParameter (ids::routing);

    struct Case { const char* selector; int segment; int numSegments; juce::RangedAudioParameter& parameter; };

    const Case cases[] {
        { "Character mode", 2, 3, character },
        { "Character mode", 0, 3, character },
        { "Delay routing",  1, 3, routing },
        { "Delay routing",  2, 3, routing },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.selector << " segment " << c.segment);
        // A fresh recorder for each case holds only this click's events.
        EditRecorder recorder (processor);

        clickSegment (c.selector, c.segment, c.numSegments);

        // The expected value is the index converted by the parameter's own range, so segment 2 of
        // a parameter ranging from 0 to 2 gives 1.
        EXPECT_EQ (recorder.events, completeEdit (c.parameter, c.parameter.convertTo0to1 ((float) c.segment)));
        EXPECT_EQ (rawValue (c.parameter.paramID.toRawUTF8()), (float) c.segment);
    }
}

// The dependent controls change on the click itself, with no timer tick in between.
TEST_F (EditorActionTest, SelectorWritesUpdateTheDependentControlsAtOnce)
{
    auto& amountKnob = child ("Character amount");

    clickSegment ("Character mode", 0, 3);
    // Character segment 0 disables the amount knob and dims it to 0.62 alpha; segment 2 restores
    // both.
    EXPECT_FALSE (amountKnob.isEnabled());
    // The tolerance is half of a 1/255 step, which allows for an alpha held at 8-bit resolution.
    EXPECT_NEAR (amountKnob.getAlpha(), 0.62f, 0.5f / 255.0f);

    clickSegment ("Character mode", 2, 3);
    EXPECT_TRUE (amountKnob.isEnabled());
    EXPECT_NEAR (amountKnob.getAlpha(), 1.0f, 0.5f / 255.0f);

    // Sync is turned off and a tick run first, so the free-time knobs are the ones laid out once
    // Dual routing is chosen.
    hostWrite (ids::sync, 0.0f);
    editor->timerCallback();
    clickSegment ("Delay routing", 1, 3);
    EXPECT_TRUE (child ("Right delay time").isVisible());
    // These are exact bounds at the 1280 by 797 size the editor opens at.
    EXPECT_EQ (child ("Right delay time").getBounds(), juce::Rectangle<int> (628, 165, 178, 178));
    EXPECT_EQ (child ("Delay time").getBounds(), juce::Rectangle<int> (474, 165, 178, 178));
}

TEST_F (EditorActionTest, TwoTapsSetTheFreeDelayTime)
{
    // Time is held in nanoseconds. The clock lambda captures this variable by reference, so the
    // test can move time between taps.
    std::int64_t nowNs = 1'000'000'000;
    processor.setTapClock ([&nowNs] { return nowNs; });
    // Sync starts on, so the second tap has to turn it off.
    ASSERT_EQ (rawValue (ids::sync), 1.0f);

    auto& tapButton = child<juce::TextButton> ("Tap delay time");
    tapButton.onClick();
    // A single tap has no interval yet and changes nothing.
    EXPECT_EQ (rawValue (ids::sync), 1.0f);

    nowNs += 500'000'000;
    tapButton.onClick();
    // Two taps 500 000 000 ns apart give exactly 500 ms, and the delay knob and sync button follow
    // at once.
    EXPECT_EQ (rawValue (ids::sync), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (ids::delayMs), 500.0f);
    EXPECT_DOUBLE_EQ (child<juce::Slider> ("Delay time").getValue(), 500.0);
    EXPECT_FALSE (child<juce::Button> ("Tempo sync").getToggleState());

    // The free-time knob replaces the division knob by the next tick.
    editor->timerCallback();
    EXPECT_TRUE (child ("Delay time").isVisible());
    EXPECT_FALSE (child ("Delay division").isVisible());
}

TEST_F (EditorActionTest, BypassAndSyncClicksReachTheHostAsCompleteEdits)
{
    struct Case { const char* button; const char* parameterID; };

    // Each button is clicked twice, so both directions are checked from whatever state it starts
    // in.
    for (const auto& c : { Case { "Bypass", ids::bypass }, Case { "Tempo sync", ids::sync } })
    {
        auto& parameter = *processor.parameters.getParameter (c.parameterID);
        auto& button = child<juce::Button> (c.button);

        // Each click turns the switch over: on, then off again, or the other way round.
        for (int i = 0; i < 2; ++i)
        {
            // The expected value is the opposite of the current one, read before the click.
            const auto expected = rawValue (c.parameterID) >= 0.5f ? 0.0f : 1.0f;
            SCOPED_TRACE (testing::Message() << c.button << " clicked to " << expected);
            EditRecorder recorder (processor);

            click (*editor, button.getBounds().getCentre());

            EXPECT_EQ (recorder.events, completeEdit (parameter, expected));
            EXPECT_EQ (rawValue (c.parameterID), expected);
            EXPECT_EQ (button.getToggleState(), expected == 1.0f);
        }
    }

    // Sync clicked off: the free-time knob takes the division knob's place by the next tick.
    editor->timerCallback();
    // After two clicks each switch is back where it started, so the layout is checked against
    // sync's current value rather than a fixed one.
    EXPECT_EQ (child ("Delay time").isVisible(), rawValue (ids::sync) < 0.5f);
}

// Host writes must move the buttons' toggle states and drawing while producing no gesture of their
// own.
TEST_F (EditorActionTest, HostChangesOfBypassAndSyncShowOnTheButtons)
{
    auto& bypass = child<juce::Button> ("Bypass");
    auto& sync = child<juce::Button> ("Tempo sync");
    // The same scale is passed to pixelAt, so the sample points stay in component coordinates.
    constexpr float scale = 4.0f;

    struct Case { bool bypassed, synced; };

    for (const auto& c : { Case { true, false }, Case { false, true }, Case { true, true }, Case { false, false } })
    {
        SCOPED_TRACE (testing::Message() << "bypass " << c.bypassed << ", sync " << c.synced);
        EditRecorder recorder (processor);

        hostWrite (ids::bypass, c.bypassed ? 1.0f : 0.0f);
        hostWrite (ids::sync, c.synced ? 1.0f : 0.0f);

        EXPECT_EQ (bypass.getToggleState(), c.bypassed);
        EXPECT_EQ (sync.getToggleState(), c.synced);

        // The bypass lamp, at the right end, is lit orange while bypassed.
        const auto bypassImage = renderComponent (bypass, scale);
        // The lamp is sampled 9 units in from the right edge at half height.
        EXPECT_TRUE (coloursMatch (pixelAt (bypassImage, (float) bypass.getWidth() - 9.0f, (float) bypass.getHeight() / 2.0f, scale),
                                   c.bypassed ? palette::accentOrange : palette::mutedText));

        // The sync switch's thumb stands at its right end on a blue track while synced.
        const auto syncImage = renderComponent (sync, scale);
        const auto middle = (float) sync.getHeight() / 2.0f;
        // The quarter points sample both ends of the switch. When synced, the surface-coloured
        // thumb is at three quarters and the blue track shows at one quarter. When not synced, the
        // thumb is at one quarter on the shade track.
        const auto quarter = (float) sync.getWidth() / 4.0f;
        const auto track = c.synced ? palette::routingAccent : palette::surfaceShade;
        EXPECT_TRUE (coloursMatch (pixelAt (syncImage, 3.0f * quarter, middle, scale), c.synced ? palette::surface : track));
        EXPECT_TRUE (coloursMatch (pixelAt (syncImage, quarter, middle, scale), c.synced ? track : palette::surface));

        // The buttons only follow: nothing is written back to the host.
        EXPECT_EQ (recorder.getNumGestures(), 0);
    }
}
