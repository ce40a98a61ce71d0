/*
 * Tests the factory presets, which are also the host's program list, the processor's
 * single-parameter writes and tap tempo. ChangeRecorder listens both on the processor and on each
 * parameter and records every gesture begin, value and gesture end, so tests can check that each
 * write reaches the host as one complete gesture and that both listener paths heard the same
 * thing. scrambleParameters moves every parameter away from default and preset values so a
 * preset's effect shows, and allValues snapshots the plain values for exact comparison. The
 * TapTempo fixture replaces the tap clock with a counter the tests advance by hand, so tap
 * intervals are exact.
 */
#include "StateTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>

using namespace virelo::test;

namespace
{

/** Every parameter change a host would hear about, in order. */
class ChangeRecorder : private juce::AudioProcessorListener,
                       private juce::AudioProcessorParameter::Listener
{
public:
    // One notification: a gesture begin, a value change or a gesture end for the parameter at the
    // given host index.
    struct Event
    {
        char kind; // 'b' begin, 'v' value, 'e' end
        int index;
        float value;

        bool operator== (const Event& other) const
        {
            // Values are compared only for 'v' events; begin and end events carry a placeholder 0
            // that is ignored.
            return kind == other.kind && index == other.index && (kind != 'v' || value == other.value);
        }
    };

    // Registers on the processor and on every parameter, so each change is recorded once per list;
    // the destructor uses the held reference to unregister, so the recorder must not outlive the
    // processor.
    explicit ChangeRecorder (juce::AudioProcessor& processorToWatch)
        : processor (processorToWatch)
    {
        processor.addListener (this);

        for (auto* p : processor.getParameters())
            p->addListener (this);
    }

    ~ChangeRecorder() override
    {
        for (auto* p : processor.getParameters())
            p->removeListener (this);

        processor.removeListener (this);
    }

    /** What the processor's listeners heard; the parameters' own listeners must have heard the same. */
    const std::vector<Event>& events() const
    {
        EXPECT_EQ (processorEvents, parameterEvents);
        return processorEvents;
    }

    // Both lists are cleared together, so the check in events() compares only what came after.
    void clear()
    {
        processorEvents.clear();
        parameterEvents.clear();
    }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override  { processorEvents.push_back ({ 'v', index, value }); }
    // Changes other than parameter values, such as program or latency details, are not recorded.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override             {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override     { processorEvents.push_back ({ 'b', index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override       { processorEvents.push_back ({ 'e', index, 0.0f }); }

    void parameterValueChanged (int index, float value) override                                  { parameterEvents.push_back ({ 'v', index, value }); }
    // The parameter listener reports begin and end through one callback, so starting picks which
    // kind is stored.
    void parameterGestureChanged (int index, bool starting) override                              { parameterEvents.push_back ({ starting ? 'b' : 'e', index, 0.0f }); }

    juce::AudioProcessor& processor;
    std::vector<Event> processorEvents, parameterEvents;
};

// Position of an ID in parameterOrder, which the layout tests tie to the host index the listeners
// report; -1 if absent.
int indexOf (const char* id)
{
    for (size_t i = 0; i < std::size (parameterOrder); ++i)
        if (juce::String (parameterOrder[i]) == id)
            return (int) i;

    return -1;
}

/** The plain values of all eighteen parameters, in layout order. */
std::vector<float> allValues (VireloDelayAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* id : parameterOrder)
        values.push_back (raw (processor, id));

    return values;
}

/** Moves every parameter away from its default and from every preset's value. */
void scrambleParameters (VireloDelayAudioProcessor& processor)
{
    // Sync is turned off and Bypass on, the opposite of their defaults, so each preset test can
    // see the preset switch Bypass off.
    const std::pair<const char*, float> values[] {
        { ids::sync, 0.0f }, { ids::delayMs, 1234.5f }, { ids::division, 1.0f }, { ids::rightDelayMs, 77.7f },
        { ids::rightDivision, 10.0f }, { ids::feedback, 0.91f }, { ids::mix, 0.99f }, { ids::highPass, 1500.0f },
        { ids::lowPass, 1111.0f }, { ids::modRate, 9.0f }, { ids::modDepth, 0.93f }, { ids::duck, 0.97f },
        { ids::character, 2.0f }, { ids::characterAmount, 0.11f }, { ids::routing, 1.0f }, { ids::width, 0.01f },
        { ids::outputGain, -11.0f }, { ids::bypass, 1.0f },
    };

    for (const auto& [id, value] : values)
        setPlain (processor, id, value);
}

/** The presets' names and their effective delay times at 120 bpm. The values each preset
    stores are checked as a host shows them, through the plug-in's VST3 program list. */
struct PresetRow
{
    // The names must match the program names in table order; the times are milliseconds as
    // getLeftDelayTimeMs and getRightDelayTimeMs report them.
    const char* name;
    double leftMs, rightMs;
};

// At 120 bpm a quarter note is 500 ms, so Clean Quarter's left time is one quarter, and Studio
// Default's 375 ms is a dotted eighth, matching the default division index 5.
const PresetRow presets[] {
    { "Studio Default", 375.0, 500.0 },
    { "Clean Quarter",  500.0, 750.0 },
    { "Tape Slap",      110.0, 165.0 },
    { "Lo-Fi Drift",    250.0, 375.0 },
    { "Ping-Pong Wash", 750.0, 750.0 },
};

/** The order in which a preset writes the parameters: "bypass" (off) before "rightDelayMs". */
const char* const presetWriteOrder[] { ids::sync, ids::delayMs, ids::division, ids::feedback, ids::mix, ids::highPass,
                                       ids::lowPass, ids::modRate, ids::modDepth, ids::duck, ids::character,
                                       ids::characterAmount, ids::routing, ids::width, ids::outputGain,
                                       ids::bypass, ids::rightDelayMs, ids::rightDivision };

// Inherits processor and playHead from PreparedProcessor; expectUnchanged checks all plain values,
// the current program and both resolved delay times in one call.
class Presets : public PreparedProcessor
{
protected:
    void expectUnchanged (const std::vector<float>& values, int program, double leftMs, double rightMs)
    {
        EXPECT_EQ (allValues (processor), values);
        EXPECT_EQ (processor.getCurrentProgram(), program);
        EXPECT_EQ (processor.getLeftDelayTimeMs(), leftMs);
        EXPECT_EQ (processor.getRightDelayTimeMs(), rightMs);
    }
};

} // namespace

//==============================================================================
TEST_F (Presets, EachPresetSwitchesBypassOffAndShowsItsTimesAtOnce)
{
    // Scrambling before each preset means a value the preset does not write would still show its
    // scrambled value.
    for (auto index = 0; index < (int) std::size (presets); ++index)
    {
        const auto& preset = presets[index];
        SCOPED_TRACE (preset.name);

        scrambleParameters (processor);
        processor.applyFactoryPreset (index);

        EXPECT_EQ (raw (processor, ids::bypass), 0.0f);
        EXPECT_EQ (processor.getCurrentProgram(), index);
        EXPECT_DOUBLE_EQ (processor.getLeftDelayTimeMs(), preset.leftMs);
        EXPECT_DOUBLE_EQ (processor.getRightDelayTimeMs(), preset.rightMs);
    }
}

TEST_F (Presets, StudioDefaultHoldsTheParameterDefaults)
{
    // A processor never touched gives the true defaults to compare against.
    VireloDelayAudioProcessor fresh;
    const auto defaults = allValues (fresh);

    scrambleParameters (processor);
    processor.applyFactoryPreset (0);

    const auto applied = allValues (processor);

    // To the bit: a host must not tell a fresh instance from one set to "Studio Default".
    for (size_t i = 0; i < defaults.size(); ++i)
        EXPECT_EQ (applied[i], defaults[i]) << parameterOrder[i];

    // The normalised values the host sees must match as well as the plain ones.
    for (auto* id : parameterOrder)
        EXPECT_EQ (parameter (processor, id).getValue(), parameter (fresh, id).getValue()) << id;
}

TEST_F (Presets, ResolveSyncedTimesAtTheTempoOfTheLastProcessedBlock)
{
    // The block is processed at 100 bpm, where a quarter is 600 ms and a dotted quarter 900 ms,
    // the times Clean Quarter must resolve to.
    playHead.bpm = 100.0;
    processConstant (0.0f);

    // Neither a block without samples nor the play head's later tempo moves that tempo.
    playHead.bpm = 60.0;
    // At 60 bpm the quarter would be 1000 ms, so 600 below shows the zero-sample block kept the
    // tempo of 100.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    processor.processBlock (empty, midi);

    processor.applyFactoryPreset (1);
    EXPECT_DOUBLE_EQ (processor.getLeftDelayTimeMs(), 600.0);
    EXPECT_DOUBLE_EQ (processor.getRightDelayTimeMs(), 900.0);
}

TEST_F (Presets, WriteEveryParameterAsOneCompleteGestureInTheirOrder)
{
    // A fresh processor already holds "Studio Default": every write is still sent, each with
    // the value the parameter already has.
    std::vector<ChangeRecorder::Event> expected;

    // The expected events are built before the recorder exists, so reading values here is not
    // recorded.
    for (const auto* id : presetWriteOrder)
    {
        const auto index = indexOf (id);
        expected.push_back ({ 'b', index, 0.0f });
        expected.push_back ({ 'v', index, parameter (processor, id).getValue() });
        expected.push_back ({ 'e', index, 0.0f });
    }

    ChangeRecorder recorder (processor);
    processor.applyFactoryPreset (0);

    // Eighteen IDs times begin, value and end gives 54 events.
    ASSERT_EQ (expected.size(), 54u);
    EXPECT_EQ (recorder.events(), expected);
}

TEST_F (Presets, IgnoreIndicesOutsideTheTable)
{
    // Tape Slap is applied and then Mix is edited, so the state matches neither a preset nor the
    // defaults while the program stays 2.
    scrambleParameters (processor);
    processor.applyFactoryPreset (2);
    setPlain (processor, ids::mix, 0.77f);

    const auto values = allValues (processor);
    ChangeRecorder recorder (processor);

    // Five presets exist, so 5 is the first index past the end; negative indices and both int
    // extremes must be rejected too.
    for (auto index : { 5, -1, 7, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        processor.applyFactoryPreset (index);
        // setCurrentProgram must ignore the same indices as applyFactoryPreset.
        processor.setCurrentProgram (index);
        expectUnchanged (values, 2, 110.0, 165.0);
    }

    // No gesture or value is sent for any rejected index.
    EXPECT_TRUE (recorder.events().empty());
}

//==============================================================================
TEST_F (Presets, AreTheHostsPrograms)
{
    EXPECT_EQ (processor.getNumPrograms(), 5);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    const auto names = processor.getFactoryPresetNames();
    ASSERT_EQ (names.size(), 5);

    for (auto index = 0; index < 5; ++index)
    {
        EXPECT_EQ (names[index], presets[index].name);
        EXPECT_EQ (processor.getProgramName (index), presets[index].name);
    }

    // Out-of-range indices give an empty name.
    for (auto index : { 5, -1, std::numeric_limits<int>::min() })
        EXPECT_EQ (processor.getProgramName (index), "") << index;

    // Program 3 is Lo-Fi Drift, which sets Character to index 2, "LoFi".
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 3);
    EXPECT_EQ (raw (processor, ids::character), 2.0f);

    // Choosing the current program again applies it again.
    setPlain (processor, ids::character, 0.0f);
    processor.setCurrentProgram (3);
    EXPECT_EQ (raw (processor, ids::character), 2.0f);

    // Later edits do not move the program: it names the preset applied last.
    setPlain (processor, ids::feedback, 0.9f);
    EXPECT_EQ (processor.getCurrentProgram(), 3);
}

TEST_F (Presets, KeepTheirNamesWhenAHostRenamesAProgram)
{
    // Renames are accepted for valid and invalid indices alike and change no preset name.
    for (auto index : { 0, 4, 9, -1 })
        processor.changeProgramName (index, "Renamed");

    EXPECT_EQ (processor.getProgramName (0), "Studio Default");
    EXPECT_EQ (processor.getProgramName (4), "Ping-Pong Wash");
    EXPECT_EQ (processor.getProgramName (9), "");
}

//==============================================================================
TEST_F (PreparedProcessor, ParameterWritesAreCompleteGesturesAndTakeEffectAtOnce)
{
    ChangeRecorder recorder (processor);

    // setParameterValue takes a plain value by ID, here 640 Hz, and the stored value changes
    // without waiting for a block.
    processor.setParameterValue (ids::highPass, 640.0f);
    EXPECT_EQ (raw (processor, ids::highPass), 640.0f);

    const auto index = indexOf (ids::highPass);
    // The value the host hears is normalised, so 640 Hz is converted through the range.
    const std::vector<ChangeRecorder::Event> expected {
        { 'b', index, 0.0f },
        { 'v', index, parameter (processor, ids::highPass).convertTo0to1 (640.0f) },
        { 'e', index, 0.0f },
    };
    EXPECT_EQ (recorder.events(), expected);

    recorder.clear();
    const auto values = allValues (processor);

    // None of these strings is an ID, so nothing changes and nothing is sent.
    for (auto* unknown : { "", "HighPass", "program", "factoryPreset" })
        processor.setParameterValue (unknown, 1.0f);

    EXPECT_EQ (allValues (processor), values);
    EXPECT_TRUE (recorder.events().empty());
}

//==============================================================================
namespace
{

class TapTempo : public PreparedProcessor
{
protected:
    void SetUp() override
    {
        PreparedProcessor::SetUp();
        // The clock lambda returns nowNs, so taps read whatever time the test has set; it captures
        // this, so it must not run after the fixture is gone.
        processor.setTapClock ([this] { return nowNs; });
    }

    /** Advances the clock by the given milliseconds and taps. */
    void tapAfter (double ms)
    {
        // Milliseconds become whole nanoseconds: 333.3333 ms adds 333,333,300 ns.
        nowNs += (std::int64_t) std::llround (ms * 1.0e6);
        processor.tapTempo();
    }

    // Starts at one second and moves only through tapAfter or direct additions.
    std::int64_t nowNs = 1'000'000'000;
};

} // namespace

TEST_F (TapTempo, SetsTheFreeTimeFromTheIntervalBetweenTwoTaps)
{
    ChangeRecorder recorder (processor);

    // A single tap only sets the reference: Sync stays on, the delay keeps its default and no
    // event is sent.
    processor.tapTempo();
    EXPECT_EQ (raw (processor, ids::sync), 1.0f);
    EXPECT_EQ (raw (processor, ids::delayMs), 375.0f);
    EXPECT_TRUE (recorder.events().empty());

    // The second tap 500 ms later turns Sync off and sets the free delay to the interval, Sync
    // first, each as its own gesture.
    tapAfter (500.0);
    EXPECT_EQ (raw (processor, ids::sync), 0.0f);
    EXPECT_EQ (raw (processor, ids::delayMs), 500.0f);
    EXPECT_EQ (processor.getLeftDelayTimeMs(), 500.0);

    const auto sync = indexOf (ids::sync);
    const auto delay = indexOf (ids::delayMs);
    const std::vector<ChangeRecorder::Event> expected {
        { 'b', sync, 0.0f },  { 'v', sync, 0.0f },  { 'e', sync, 0.0f },
        { 'b', delay, 0.0f }, { 'v', delay, parameter (processor, ids::delayMs).convertTo0to1 (500.0f) }, { 'e', delay, 0.0f },
    };
    EXPECT_EQ (recorder.events(), expected);
}

TEST_F (TapTempo, AcceptsIntervalsFrom80To2000Milliseconds)
{
    // Every tap, accepted or not, becomes the reference for the next, and each accepted interval
    // stands alone: after the ignored 2001 ms tap, the next 400 ms is measured from it and gives
    // 400.
    const struct { double intervalMs; float delayMs; } taps[] {
        { 79.0,   375.0f },  // too fast: ignored
        { 80.0,   80.0f },
        { 2000.0, 2000.0f },
        { 2001.0, 2000.0f }, // too slow: ignored, but the reference for the next tap
        { 400.0,  400.0f },
        { 300.0,  300.0f },  // no averaging with the taps before
        { 600.0,  600.0f },
        { 0.0,    600.0f },  // a clock that did not advance
    };

    // The first tap gives the reference for the 79 ms interval.
    processor.tapTempo();

    for (const auto& tap : taps)
    {
        tapAfter (tap.intervalMs);
        EXPECT_EQ (raw (processor, ids::delayMs), tap.delayMs) << tap.intervalMs;
    }

    // A clock that went back only becomes the new reference.
    tapAfter (-100.0);
    EXPECT_EQ (raw (processor, ids::delayMs), 600.0f);
    // Measured from the tap that went back, 250 ms is accepted.
    tapAfter (250.0);
    EXPECT_EQ (raw (processor, ids::delayMs), 250.0f);
}

TEST_F (TapTempo, ShowsTheTappedTimeAtOnceBeforeTheGridSnapsIt)
{
    processor.tapTempo();
    // 333.3333 ms is off the 0.1 ms grid: the stored parameter already reads 333.3, while the left
    // time reports the tapped value rounded to float until the next block.
    tapAfter (333.3333);

    EXPECT_NEAR (raw (processor, ids::delayMs), 333.3f, 0.001f);
    EXPECT_EQ (processor.getLeftDelayTimeMs(), (double) (float) 333.3333);

    processConstant (0.0f);
    EXPECT_NEAR (processor.getLeftDelayTimeMs(), 333.3, 0.001);
}

TEST_F (TapTempo, ChangesOnlyTheLeftTimeInDualRouting)
{
    // Routing index 1 is "Dual"; a block is processed so the right time is resolved to 500 ms
    // before tapping.
    setPlain (processor, ids::routing, 1.0f);
    processConstant (0.0f);
    ASSERT_EQ (processor.getRightDelayTimeMs(), 500.0);

    processor.tapTempo();
    tapAfter (700.0);

    EXPECT_EQ (processor.getLeftDelayTimeMs(), 700.0);
    EXPECT_EQ (processor.getRightDelayTimeMs(), 500.0);
    // Tapping writes only Sync and Delay Time; the right delay, both divisions and the routing
    // keep their values.
    EXPECT_EQ (raw (processor, ids::rightDelayMs), 500.0f);
    EXPECT_EQ (raw (processor, ids::division), 5.0f);
    EXPECT_EQ (raw (processor, ids::rightDivision), 7.0f);
    EXPECT_EQ (raw (processor, ids::routing), 1.0f);

    // With sync now off, the right side takes its own free time at the next block.
    processConstant (0.0f);
    EXPECT_EQ (processor.getRightDelayTimeMs(), 500.0);
}

TEST_F (TapTempo, UsesTheSteadyClockInNanosecondsByDefault)
{
    using namespace std::chrono;

    // The first tap is placed half a second in the steady clock's past; the second reads the
    // clock itself. A machine that stalls between the two for longer than the taps accept
    // tells nothing about the clock, so the pair is tapped again, for up to ten seconds.
    const auto deadline = steady_clock::now() + seconds (10);
    auto sinceFirstTap = milliseconds (0);

    do
    {
        const auto firstTap = steady_clock::now() - milliseconds (500);
        // The first tap's clock returns the steady clock's nanosecond count from half a second
        // ago; passing nullptr restores the default clock for the second tap.
        processor.setTapClock ([firstTap] { return (std::int64_t) duration_cast<nanoseconds> (firstTap.time_since_epoch()).count(); });
        processor.tapTempo();

        processor.setTapClock (nullptr);
        processor.tapTempo();
        sinceFirstTap = duration_cast<milliseconds> (steady_clock::now() - firstTap);
    }
    while (sinceFirstTap >= milliseconds (2000) && steady_clock::now() < deadline);

    EXPECT_EQ (raw (processor, ids::sync), 0.0f);
    // The tapped time lies between 500 ms and the measured gap, with 1 ms of slack.
    EXPECT_GE (raw (processor, ids::delayMs), 500.0f);
    EXPECT_LE (raw (processor, ids::delayMs), (float) sinceFirstTap.count() + 1.0f);
}

TEST_F (TapTempo, SurvivesPresetsAndStateLoadsAsDoTheLevelMeters)
{
    // A second processor yields a saved state with Tape Slap and a 1500 ms delay, so loading it
    // changes the delay.
    VireloDelayAudioProcessor source;
    source.applyFactoryPreset (2);
    setPlain (source, ids::delayMs, 1500.0f);
    const auto state = saveState (source);

    // Each action replaces parameter values in its own way, and none may reset the tap reference.
    const std::pair<const char*, std::function<void()>> actions[] {
        { "applying a preset",   [this] { processor.applyFactoryPreset (4); } },
        { "a program change",    [this] { processor.setCurrentProgram (1); } },
        { "loading a state",     [this, &state] { loadState (processor, state); } },
    };

    // Reads the four atomic level meters into one vector, so before and after compare in one
    // check.
    const auto levels = [this]
    {
        return std::vector<float> { processor.inputLevelLeftDb.load(), processor.inputLevelRightDb.load(),
                                    processor.outputLevelLeftDb.load(), processor.outputLevelRightDb.load() };
    };

    for (const auto& [what, action] : actions)
    {
        SCOPED_TRACE (what);

        // A block of constant 0.5 lifts the meters above -100 dB, so a reset by the action would
        // show.
        processConstant (0.5f);
        const auto levelsBefore = levels();
        ASSERT_GT (levelsBefore[0], -100.0f);
        ASSERT_GT (levelsBefore[2], -100.0f);

        // An interval no preset or state holds, measured across the action.
        tapAfter (3000.0);
        // The 3000 ms tap is ignored as too slow but sets the reference; 640 ms more passes
        // without a tap, so the next tap measures 640 ms across the action.
        nowNs += 640'000'000;
        action();
        // The action must not itself leave 640 ms, or the final check would show nothing.
        ASSERT_NE (raw (processor, ids::delayMs), 640.0f);

        EXPECT_EQ (levels(), levelsBefore);

        processor.tapTempo();
        // The reference from before the action held: the 640 ms interval is accepted and Sync is
        // switched off.
        EXPECT_EQ (raw (processor, ids::delayMs), 640.0f);
        EXPECT_EQ (raw (processor, ids::sync), 0.0f);
    }
}
