/*
 * Checks the delay processor through its JUCE interface: identity and bus rules, how the host
 * tempo and the sync divisions become delay times, the engine snapshot built from parameter
 * values, the level meters, empty blocks, the reported tail and survival of non-finite values.
 * Most tests use the PreparedProcessor fixture, whose play head, rate, block size, prepare and
 * processConstant drive processBlock. The others build a processor directly and call
 * computeLeftDelayMs, computeRightDelayMs or buildEngineParameters without processing. Values
 * written with setRaw often lie outside a parameter's range, so the expectations check the
 * processor's own limiting.
 */
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace virelo::test;

namespace
{

// NaN and both infinities are fed in as host tempos and expected to act like tempo 120.
constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<double>::infinity();

// One input and one output bus, the shape the processor has; a default-constructed BusesLayout has
// no buses at all, which is checked separately.
juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}

/** Puts the same raw value into a parameter of each side and expects the same time from both. */
void expectBothSides (VireloDelayAudioProcessor& processor, const char* leftID, const char* rightID,
                      float rawValue, double expectedMs)
{
    setRaw (processor, leftID, rawValue);
    setRaw (processor, rightID, rawValue);
    EXPECT_DOUBLE_EQ (processor.computeLeftDelayMs (120.0), expectedMs) << rawValue;
    EXPECT_DOUBLE_EQ (processor.computeRightDelayMs (120.0), expectedMs) << rawValue;
}

// Loads the atomic once, so each expectation compares a plain float.
float levelOf (const std::atomic<float>& level)
{
    return level.load();
}

} // namespace

//==============================================================================
TEST (Processor, AnswersWithItsIdentity)
{
    // createPluginFilter is the entry point the plug-in wrappers call; the dynamic_cast checks
    // that it builds this processor type and not just any AudioProcessor.
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* processor = dynamic_cast<VireloDelayAudioProcessor*> (created.get());
    ASSERT_NE (processor, nullptr);

    EXPECT_EQ (processor->getName(), "Virelo Delay");
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_FALSE (processor->supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor->getLatencySamples(), 0);
    // The host's bypass must be the very parameter object stored under ids::bypass, so the host's
    // bypass and the plug-in's own switch are one value.
    EXPECT_EQ (processor->getBypassParameter(), processor->parameters.getParameter (ids::bypass));

    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());

    // Before any block the times already come from the default divisions at tempo 120: 0.75 and 1
    // quarter note of 500 ms.
    EXPECT_EQ (processor->getLeftDelayTimeMs(), 375.0);
    EXPECT_EQ (processor->getRightDelayTimeMs(), 500.0);

    // -100 dB is the meters' floor, so a fresh instance shows silence on all four.
    for (auto* level : { &processor->inputLevelLeftDb, &processor->inputLevelRightDb,
                         &processor->outputLevelLeftDb, &processor->outputLevelRightDb })
        EXPECT_EQ (levelOf (*level), -100.0f);
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoBuses)
{
    using Set = juce::AudioChannelSet;

    // Only equal mono or equal stereo pairs pass; a disabled bus, mismatched channel counts,
    // surround and a two-channel discrete set that is not the stereo set are all refused.
    const struct { Set in, out; bool accepted; const char* what; } cases[] {
        { Set::mono(),                Set::mono(),                true,  "mono to mono" },
        { Set::stereo(),              Set::stereo(),              true,  "stereo to stereo" },
        { Set::mono(),                Set::stereo(),              false, "mono to stereo" },
        { Set::stereo(),              Set::mono(),                false, "stereo to mono" },
        { Set::disabled(),            Set::stereo(),              false, "no input" },
        { Set::stereo(),              Set::disabled(),            false, "no output" },
        { Set::disabled(),            Set::disabled(),            false, "nothing" },
        { Set::create5point1(),       Set::create5point1(),       false, "5.1" },
        { Set::discreteChannels (2),  Set::discreteChannels (2),  false, "discrete pair" },
    };

    VireloDelayAudioProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted) << c.what;

    EXPECT_FALSE (processor.isBusesLayoutSupported ({})) << "a layout without buses";

    EXPECT_TRUE (processor.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);

    // A refused layout must leave the previous one in place, so input stays at the single mono
    // channel.
    EXPECT_FALSE (processor.setBusesLayout (layoutOf (Set::stereo(), Set::mono())));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
}

//==============================================================================
using HostTempo = PreparedProcessor;

TEST_F (HostTempo, ResolvesSyncedDefaultsAtTheHostTempo)
{
    // Defaults: sync on, "1/8 D" on the left and "1/4" on the right.
    const struct { std::optional<double> hostBpm; double left, right; } cases[] {
        { 120.0,           375.0,  500.0 },
        { 100.0,           450.0,  600.0 },
        { std::nullopt,    375.0,  500.0 },
        { 10.0,            2250.0, 3000.0 },
        { 20.0,            2250.0, 3000.0 },
        { 1500.0,          45000.0 / 999.0, 60000.0 / 999.0 },
        { 0.0,             375.0,  500.0 },
        { -90.0,           375.0,  500.0 },
        { infinity,        375.0,  500.0 },
        { -infinity,       375.0,  500.0 },
        { notANumber,      375.0,  500.0 },
    };

    // Each case is one processed block at the play head's tempo. The results limit the tempo to
    // 20..999 bpm: 10 gives the same as 20 (0.75 × 3000 ms = 2250 ms), and 1500 gives 0.75 × 60000
    // / 999. Zero, negative or non-finite tempos act like no tempo and fall back to 120.
    for (const auto& c : cases)
    {
        playHead.bpm = c.hostBpm;
        processConstant (0.0f);
        EXPECT_DOUBLE_EQ (processor.getLeftDelayTimeMs(), c.left) << c.hostBpm.value_or (-1.0);
        EXPECT_DOUBLE_EQ (processor.getRightDelayTimeMs(), c.right) << c.hostBpm.value_or (-1.0);
    }
}

TEST_F (HostTempo, FallsBackTo120WithoutPlayHeadOrPosition)
{
    // 100 bpm first moves the left time to 450 ms, so the fallback to 375 shows up as a change.
    playHead.bpm = 100.0;
    processConstant (0.0f);
    ASSERT_DOUBLE_EQ (processor.getLeftDelayTimeMs(), 450.0);

    playHead.hasPosition = false;
    processConstant (0.0f);
    EXPECT_DOUBLE_EQ (processor.getLeftDelayTimeMs(), 375.0);

    // Restoring the position brings back 450 ms, so the next check proves that the null play head
    // itself falls back rather than leaving the old value.
    playHead.hasPosition = true;
    processConstant (0.0f);
    processor.setPlayHead (nullptr);
    processConstant (0.0f);
    EXPECT_DOUBLE_EQ (processor.getLeftDelayTimeMs(), 375.0);
}

TEST_F (HostTempo, IsReadWhenPreparing)
{
    // prepare must read the tempo as well, so the times are right before the first block: 1/8 D
    // and 1/4 at 100 bpm, where a quarter note lasts 600 ms.
    playHead.bpm = 100.0;
    prepare (44100.0, 256);
    EXPECT_DOUBLE_EQ (processor.getLeftDelayTimeMs(), 450.0);
    EXPECT_DOUBLE_EQ (processor.getRightDelayTimeMs(), 600.0);
}

TEST_F (HostTempo, ReachesTheShortestAndLongestDivisionsAtTheLimits)
{
    // Index 0 (1/32) at the fastest tempo and index 11 (1/1) at the slowest: 0.125 × 60000 / 999 ≈
    // 7.5075 ms and 4 × 3000 = 12000 ms.
    setPlain (processor, ids::division, 0.0f);
    setPlain (processor, ids::rightDivision, 11.0f);

    playHead.bpm = 999.0;
    processConstant (0.0f);
    EXPECT_NEAR (processor.getLeftDelayTimeMs(), 7.5075, 0.00001);

    playHead.bpm = 20.0;
    processConstant (0.0f);
    EXPECT_DOUBLE_EQ (processor.getRightDelayTimeMs(), 12000.0);
}

TEST_F (HostTempo, GivesEachDivisionItsLengthInQuarterNotes)
{
    // At 120 bpm a quarter note lasts 500 ms.
    const struct { const char* name; double quarterNotes; } divisions[] {
        { "1/32", 0.125 },      { "1/16 T", 1.0 / 6.0 }, { "1/16", 0.25 }, { "1/8 T", 1.0 / 3.0 },
        { "1/8", 0.5 },         { "1/8 D", 0.75 },       { "1/4 T", 2.0 / 3.0 }, { "1/4", 1.0 },
        { "1/4 D", 1.5 },       { "1/2", 2.0 },          { "1/2 D", 3.0 }, { "1/1", 4.0 },
    };

    playHead.bpm = 120.0;
    // The list follows the choice indices 0 to 11, so 1/4 T at index 6 is shorter than 1/8 D at
    // index 5. The right side walks the list backwards, so both parameters are checked against
    // different values in the same block.
    const auto last = (int) std::size (divisions) - 1;

    for (auto index = 0; index <= last; ++index)
    {
        setPlain (processor, ids::division, (float) index);
        setPlain (processor, ids::rightDivision, (float) (last - index));
        processConstant (0.0f);

        const auto& left = divisions[index];
        const auto& right = divisions[last - index];
        EXPECT_EQ (parameter (processor, ids::division).getCurrentValueAsText(), left.name);
        EXPECT_EQ (parameter (processor, ids::rightDivision).getCurrentValueAsText(), right.name);
        EXPECT_DOUBLE_EQ (processor.getLeftDelayTimeMs(), 500.0 * left.quarterNotes) << left.name;
        EXPECT_DOUBLE_EQ (processor.getRightDelayTimeMs(), 500.0 * right.quarterNotes) << right.name;
    }
}

//==============================================================================
using Preparation = PreparedProcessor;

TEST_F (Preparation, StartsTheEngineAtTheCurrentSettingsWithoutGlideOrRamps)
{
    // Echoes of an impulse alone (no feedback, modulation, ducking or colour, the filters wide
    // open, all wet), after the settings changed while the processor ran with others.
    const struct { bool sync; float delayMs; float division; std::optional<double> bpm; double rate; int echoAt; } cases[] {
        { false, 5.0f,    5.0f, std::nullopt, 48000.0, 240 },    // within the first block
        { false, 1000.0f, 5.0f, 140.0,        48000.0, 48000 },
        { true,  375.0f,  7.0f, 90.0,         44100.0, 29400 },  // "1/4" at 90 bpm: 666.7 ms
    };

    // 5 ms at 48 kHz is 240 samples, 1000 ms is 48000, and 1/4 at 90 bpm is 666.7 ms, which is
    // 29400 samples at 44.1 kHz; the delayMs of the synced case is not used.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.echoAt);

        // The processor first runs at the fixture's settings with signal, then silence. Every
        // setting then changes and the processor is prepared again at the case's rate, so the echo
        // must land exactly on its sample without gliding there from the earlier time.
        prepare (sampleRate, blockSize);
        processConstant (0.5f);
        processConstant (0.0f);

        const std::pair<const char*, float> settings[] {
            { ids::sync, c.sync ? 1.0f : 0.0f }, { ids::delayMs, c.delayMs }, { ids::division, c.division },
            { ids::feedback, 0.0f }, { ids::mix, 1.0f }, { ids::modDepth, 0.0f }, { ids::duck, 0.0f },
            { ids::character, 0.0f }, { ids::highPass, 20.0f }, { ids::lowPass, 20000.0f },
        };

        // Mix 1.0 removes the dry impulse at sample 0. Filters at 20 and 20000 leave the echo near
        // full level, which the 0.9 threshold below expects.
        for (const auto& [id, value] : settings)
            setPlain (processor, id, value);

        playHead.bpm = c.bpm;
        // The tempo is set before prepare, which reads it, so the very first block already uses
        // the synced time.
        prepare (c.rate, blockSize);

        std::vector<float> left, right;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        // Collects whole blocks until the echo and one more block are captured; only the first
        // block carries the unit impulse on both channels.
        while ((int) left.size() <= c.echoAt + blockSize)
        {
            buffer.clear();

            if (left.empty())
            {
                buffer.setSample (0, 0, 1.0f);
                buffer.setSample (1, 0, 1.0f);
            }

            processor.processBlock (buffer, midi);
            left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
        }

        for (const auto* channel : { &left, &right })
        {
            const auto loudest = std::max_element (channel->begin(), channel->end(),
                                                   [] (float a, float b) { return std::abs (a) < std::abs (b); });
            // Every sample before the echo must stay below 0.0001, so neither dry signal nor
            // anything left from the earlier run may appear.
            const auto before = std::max_element (channel->begin(), channel->begin() + c.echoAt,
                                                  [] (float a, float b) { return std::abs (a) < std::abs (b); });

            // The loudest sample's offset must equal echoAt exactly.
            EXPECT_EQ (loudest - channel->begin(), c.echoAt);
            EXPECT_GT (*loudest, 0.9f);
            EXPECT_LT (std::abs (*before), 0.0001f) << "at " << (before - channel->begin());
        }
    }
}

//==============================================================================
namespace
{

/** A play head that notes, each time the processor asks it for the position, whether
    flush-to-zero and denormals-are-zero (on ARM: flush-to-zero) were on at that moment. */
class FloatModeRecordingPlayHead : public TestPlayHead
{
public:
    // processBlock asks for the position while processing, so this records the float mode inside
    // the block; getPosition is const, which is why the vector is mutable.
    juce::Optional<PositionInfo> getPosition() const override
    {
        denormalsDisabled.push_back (juce::FloatVectorOperations::areDenormalsDisabled());
        return TestPlayHead::getPosition();
    }

    mutable std::vector<bool> denormalsDisabled;
};

} // namespace

TEST_F (PreparedProcessor, ProcessesWithDenormalsFlushedAndRestoresTheModeAfterwards)
{
    FloatModeRecordingPlayHead recorder;
    processor.setPlayHead (&recorder);

    // The thread starts with denormals enabled. Afterwards exactly one position query must have
    // seen them disabled, and the thread's mode must be back as it was.
    ASSERT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());
    processConstant (0.25f);

    EXPECT_EQ (recorder.denormalsDisabled, std::vector<bool> { true });
    EXPECT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());
}

//==============================================================================
TEST (DelayTimes, TakeTheFreeTimesWhenSyncIsOff)
{
    VireloDelayAudioProcessor processor;
    setPlain (processor, ids::sync, 0.0f);
    setPlain (processor, ids::delayMs, 2000.0f);
    setPlain (processor, ids::rightDelayMs, 123.4f);

    // The right time follows its own parameter even in "Stereo" routing.
    ASSERT_EQ (raw (processor, ids::routing), 0.0f);

    // Free times ignore the tempo across its whole range; 123.4f is compared with a tolerance
    // because the float is not exactly 123.4.
    for (auto bpm : { 20.0, 120.0, 999.0 })
    {
        EXPECT_EQ (processor.computeLeftDelayMs (bpm), 2000.0);
        EXPECT_NEAR (processor.computeRightDelayMs (bpm), 123.4, 0.0001);
    }
}

TEST (DelayTimes, UseTempo120ForATempoThatIsNotPositiveAndFinite)
{
    VireloDelayAudioProcessor processor;

    for (auto bpm : { 0.0, -1.0, infinity, -infinity, notANumber })
    {
        EXPECT_EQ (processor.computeLeftDelayMs (bpm), 375.0) << bpm;
        EXPECT_EQ (processor.computeRightDelayMs (bpm), 500.0) << bpm;
    }
}

TEST (DelayTimes, RoundDivisionValuesToTheNearestIndexWithHalvesToEven)
{
    const struct { float division; double expectedMs; } cases[] {
        { 4.5f,  250.0 },           // index 4, "1/8"
        { 5.5f,  1000.0 / 3.0 },    // index 6, "1/4 T"
        { 5.4f,  375.0 },           // index 5
        { 11.6f, 2000.0 },          // index 11
        { 99.0f, 2000.0 },
        { -0.7f, 62.5 },            // index 0
        { -1.0e9f, 62.5 },
    };

    VireloDelayAudioProcessor processor;

    // Halves round to even: 4.5 becomes 4 (1/8, 250 ms) and 5.5 becomes 6 (1/4 T). Indices outside
    // 0..11 are limited, so 99 reaches 1/1 (2000 ms) and -1e9 reaches 1/32 (62.5 ms).
    for (const auto& c : cases)
        expectBothSides (processor, ids::division, ids::rightDivision, c.division, c.expectedMs);
}

TEST (DelayTimes, LimitRawFreeTimesToTheirRange)
{
    const struct { float raw; double expectedMs; } cases[] {
        { 0.5f, 1.0 }, { -30.0f, 1.0 }, { 5000.0f, 2000.0 }, { 1999.9f, (double) 1999.9f },
        { std::numeric_limits<float>::infinity(), 2000.0 },
        { -std::numeric_limits<float>::infinity(), 1.0 },
        { std::numeric_limits<float>::quiet_NaN(), 1.0 },
    };

    VireloDelayAudioProcessor processor;
    // Sync off, otherwise the divisions decide and the free times go unused.
    setPlain (processor, ids::sync, 0.0f);

    // Free times are limited to 1..2000 ms and NaN ends at the lower limit; 1999.9f passes
    // unchanged, widened to double.
    for (const auto& c : cases)
        expectBothSides (processor, ids::delayMs, ids::rightDelayMs, c.raw, c.expectedMs);
}

//==============================================================================
TEST (EngineSnapshot, CarriesTheDefaultsAtTempo120)
{
    VireloDelayAudioProcessor processor;
    // At tempo 120 the snapshot must equal a default EngineParameters, so the parameters' defaults
    // and the engine's defaults agree field by field.
    const auto snapshot = processor.buildEngineParameters (120.0);
    const EngineParameters defaults;

    EXPECT_EQ (snapshot.leftDelayMs, defaults.leftDelayMs);
    EXPECT_EQ (snapshot.rightDelayMs, defaults.rightDelayMs);
    EXPECT_FLOAT_EQ (snapshot.feedback, defaults.feedback);
    EXPECT_FLOAT_EQ (snapshot.mix, defaults.mix);
    EXPECT_FLOAT_EQ (snapshot.highPassHz, defaults.highPassHz);
    EXPECT_FLOAT_EQ (snapshot.lowPassHz, defaults.lowPassHz);
    EXPECT_FLOAT_EQ (snapshot.modRateHz, defaults.modRateHz);
    EXPECT_FLOAT_EQ (snapshot.modDepth, defaults.modDepth);
    EXPECT_FLOAT_EQ (snapshot.duck, defaults.duck);
    EXPECT_FLOAT_EQ (snapshot.characterAmount, defaults.characterAmount);
    EXPECT_FLOAT_EQ (snapshot.width, defaults.width);
    EXPECT_FLOAT_EQ (snapshot.outputGainDb, defaults.outputGainDb);
    EXPECT_EQ (snapshot.character, defaults.character);
    EXPECT_EQ (snapshot.routing, defaults.routing);
    EXPECT_EQ (snapshot.bypass, defaults.bypass);
}

TEST (EngineSnapshot, PassesRawValuesThroughInTheirOwnUnits)
{
    VireloDelayAudioProcessor processor;
    const struct { const char* id; float value; float EngineParameters::* field; } cases[] {
        { ids::feedback,        0.7f,    &EngineParameters::feedback },
        { ids::mix,             0.1f,    &EngineParameters::mix },
        { ids::highPass,        350.0f,  &EngineParameters::highPassHz },
        { ids::lowPass,         12000.0f, &EngineParameters::lowPassHz },
        { ids::modRate,         2.5f,    &EngineParameters::modRateHz },
        { ids::modDepth,        0.9f,    &EngineParameters::modDepth },
        { ids::duck,            0.6f,    &EngineParameters::duck },
        { ids::characterAmount, 0.2f,    &EngineParameters::characterAmount },
        { ids::width,           1.7f,    &EngineParameters::width },
        { ids::outputGain,      -7.5f,   &EngineParameters::outputGainDb },
    };

    for (const auto& c : cases)
        setPlain (processor, c.id, c.value);

    const auto snapshot = processor.buildEngineParameters (120.0);

    // Each value is written in its plain unit and must come out unchanged in its engine field,
    // read through the pointer to member.
    for (const auto& c : cases)
        EXPECT_NEAR (snapshot.*(c.field), c.value, 0.00001f) << c.id;
}

TEST (EngineSnapshot, RoundsAndLimitsChoicesAndReadsSwitchesFromOneHalf)
{
    const struct { float raw; int index; } choices[] {
        { 0.5f, 0 }, { 1.5f, 2 }, { 1.4f, 1 }, { 2.6f, 2 }, { 7.0f, 2 }, { -1.0f, 0 },
    };

    VireloDelayAudioProcessor processor;

    // Character and routing share the index range 0..2: 0.5 rounds to 0 and 1.5 to 2 (halves to
    // even), 1.4 to 1, 2.6 and 7 are limited to 2, and -1 to 0.
    for (const auto& c : choices)
    {
        setRaw (processor, ids::character, c.raw);
        setRaw (processor, ids::routing, c.raw);
        const auto snapshot = processor.buildEngineParameters (120.0);
        EXPECT_EQ (snapshot.character, c.index) << c.raw;
        EXPECT_EQ (snapshot.routing, c.index) << c.raw;
    }

    const struct { float raw; bool on; } switches[] {
        { 0.0f, false }, { 0.49f, false }, { 0.5f, true }, { 1.0f, true },
        { std::numeric_limits<float>::quiet_NaN(), false },
    };

    // A free time of 700 ms shows whether sync reads as on (375 ms, the default 1/8 D at 120) or
    // off.
    setPlain (processor, ids::delayMs, 700.0f);

    // A switch is on from 0.5 upward; NaN fails that comparison and so reads as off.
    for (const auto& c : switches)
    {
        setRaw (processor, ids::bypass, c.raw);
        setRaw (processor, ids::sync, c.raw);
        const auto snapshot = processor.buildEngineParameters (120.0);
        EXPECT_EQ (snapshot.bypass, c.on) << c.raw;
        EXPECT_EQ (snapshot.leftDelayMs, c.on ? 375.0 : 700.0) << c.raw;
    }
}

//==============================================================================
using LevelMeters = PreparedProcessor;

TEST_F (LevelMeters, RiseAtOnceToTheBlockPeak)
{
    const struct { float peak; float db; } cases[] {
        { 1.0f,      0.0f },
        { 2.0f,      6.0206f },
        { 0.5f,      -6.0206f },
        { 0.000001f, -100.0f },
        { 0.0f,      -100.0f },
        { -0.25f,    -12.0412f },
    };

    for (const auto& c : cases)
    {
        // reset drops the meter to the floor first, so a lower peak is not hidden behind the decay
        // from the previous case. Readings are 20·log10 of the absolute peak: 2 gives 6.0206 dB,
        // -0.25 gives -12.0412 dB, and 0.000001 would be -120 dB, below the -100 floor.
        processor.reset();
        processConstant (c.peak);
        EXPECT_NEAR (levelOf (processor.inputLevelLeftDb), c.db, 0.0001f) << c.peak;
        EXPECT_NEAR (levelOf (processor.inputLevelRightDb), c.db, 0.0001f) << c.peak;
    }
}

TEST_F (LevelMeters, TreatANonFinitePeakAsSilence)
{
    processConstant (1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    buffer.setSample (0, 10, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 10, -std::numeric_limits<float>::infinity());
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // After a 0 dB block the infinite samples count as silence, so the meter falls only by one
    // block's decay of 0.18 dB.
    EXPECT_NEAR (levelOf (processor.inputLevelLeftDb), -0.18f, 0.0001f);
    EXPECT_NEAR (levelOf (processor.inputLevelRightDb), -0.18f, 0.0001f);
}

TEST_F (LevelMeters, Fall18DecibelsPerSecondOfAudioDownToTheFloor)
{
    processConstant (1.0f);

    // Each silent block lowers the meter by 0.18 dB, so at 18 dB per second the fixture's blocks
    // last 10 ms. After 555 blocks the meter sits at -99.9 dB, still above the floor; the 556th
    // would reach -100.08 and stops at -100.
    for (auto block = 1; block <= 555; ++block)
    {
        processConstant (0.0f);

        if (block == 1 || block == 100 || block == 555)
        {
            EXPECT_NEAR (levelOf (processor.inputLevelLeftDb), -0.18f * (float) block, 0.002f) << block;
        }
    }

    EXPECT_GT (levelOf (processor.inputLevelLeftDb), -100.0f);

    processConstant (0.0f); // 5.56 seconds
    EXPECT_EQ (levelOf (processor.inputLevelLeftDb), -100.0f);

    // A further block keeps it at the floor instead of going below.
    processConstant (0.0f);
    EXPECT_EQ (levelOf (processor.inputLevelLeftDb), -100.0f);
}

TEST_F (LevelMeters, FallByProcessedSamplesAtTheSampleRate)
{
    const struct { double rate; int numSamples; float fall; } cases[] {
        { 48000.0, 480,  0.18f },
        { 48000.0, 4800, 1.8f },
        { 96000.0, 480,  0.09f },
        { 44100.0, 441,  0.18f },
    };

    // The fall is 18 dB per second of processed audio: 480 samples at 48 kHz are 10 ms (0.18 dB),
    // 4800 are 100 ms (1.8 dB), 480 at 96 kHz are 5 ms, and 441 at 44.1 kHz are again 10 ms.
    for (const auto& c : cases)
    {
        prepare (c.rate, c.numSamples);
        processConstant (1.0f, c.numSamples);
        processConstant (0.0f, c.numSamples);
        EXPECT_NEAR (levelOf (processor.inputLevelLeftDb), -c.fall, 0.0001f) << c.rate << " " << c.numSamples;
    }
}

TEST (LevelMetersWithoutSampleRate, FallAtTheRateOf48kHz)
{
    VireloDelayAudioProcessor processor;
    processor.prepareToPlay (44100.0, 480); // the host never announced the rate
    // Calling prepareToPlay directly leaves getSampleRate at 0, so the meter must assume 48 kHz:
    // one silent 480-sample block after a 0 dB peak lowers it by 0.18 dB.
    ASSERT_EQ (processor.getSampleRate(), 0.0);

    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;

    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    processor.processBlock (buffer, midi);
    buffer.clear();
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (processor.inputLevelLeftDb.load(), -0.18f, 0.0001f);
}

TEST_F (LevelMeters, ResetSilencesThemAndReleaseKeepsThem)
{
    processConstant (0.5f);
    // releaseResources must keep the last reading (peak 0.5, -6.02 dB); reset silences all four
    // meters, and so does prepare, as checked at the end.
    processor.releaseResources();
    EXPECT_NEAR (levelOf (processor.inputLevelLeftDb), -6.0206f, 0.0001f);

    processor.reset();

    for (auto* level : { &processor.inputLevelLeftDb, &processor.inputLevelRightDb,
                         &processor.outputLevelLeftDb, &processor.outputLevelRightDb })
        EXPECT_EQ (levelOf (*level), -100.0f);

    processConstant (0.5f);
    prepare (sampleRate, blockSize);
    EXPECT_EQ (levelOf (processor.inputLevelLeftDb), -100.0f);
}

TEST_F (LevelMeters, MeasureEachStereoChannel)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    // Different peaks at different offsets, 0.5 left and -0.25 right, so each meter must read its
    // own channel.
    buffer.setSample (0, 3, 0.5f);
    buffer.setSample (1, 7, -0.25f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (levelOf (processor.inputLevelLeftDb), -6.0206f, 0.0001f);
    EXPECT_NEAR (levelOf (processor.inputLevelRightDb), -12.0412f, 0.0001f);

    // The output meters show the peaks of the processed block, each side its own.
    const auto outputPeakDb = [&buffer] (int channel)
    {
        return juce::Decibels::gainToDecibels (buffer.getMagnitude (channel, 0, blockSize), -100.0f);
    };

    // The output sides must differ by more than 3 dB, otherwise swapped output meters would still
    // pass.
    ASSERT_GT (outputPeakDb (0) - outputPeakDb (1), 3.0f);
    EXPECT_NEAR (levelOf (processor.outputLevelLeftDb), outputPeakDb (0), 0.0001f);
    EXPECT_NEAR (levelOf (processor.outputLevelRightDb), outputPeakDb (1), 0.0001f);
}

TEST_F (LevelMeters, MirrorTheLeftChannelInMono)
{
    using Set = juce::AudioChannelSet;
    // In mono only the left meters measure, and the right ones must copy them exactly.
    ASSERT_TRUE (processor.setBusesLayout (layoutOf (Set::mono(), Set::mono())));
    prepare (sampleRate, blockSize);

    processConstant (0.5f);

    EXPECT_NEAR (levelOf (processor.inputLevelLeftDb), -6.0206f, 0.0001f);
    EXPECT_EQ (levelOf (processor.inputLevelRightDb), levelOf (processor.inputLevelLeftDb));
    EXPECT_GT (levelOf (processor.outputLevelLeftDb), -100.0f);
    EXPECT_EQ (levelOf (processor.outputLevelRightDb), levelOf (processor.outputLevelLeftDb));
}

//==============================================================================
using EmptyBlocks = PreparedProcessor;

TEST_F (EmptyBlocks, ClearMidiAndChangeNothingElse)
{
    playHead.bpm = 100.0;
    // Processing at 100 bpm sets 450 and 600 ms. The division and tempo then change, so an empty
    // block that read them would move the times (1/4 at 60 bpm is 1000 ms).
    processConstant (0.5f);
    setPlain (processor, ids::division, 7.0f);
    playHead.bpm = 60.0;

    const auto levelsBefore = std::vector<float> { levelOf (processor.inputLevelLeftDb), levelOf (processor.inputLevelRightDb),
                                                   levelOf (processor.outputLevelLeftDb), levelOf (processor.outputLevelRightDb) };

    juce::AudioBuffer<float> noSamples (2, 0);
    juce::AudioBuffer<float> noChannels (0, blockSize);

    // Neither a block without samples nor one without channels may touch times or meters, but both
    // must still clear the MIDI buffer.
    for (auto* buffer : { &noSamples, &noChannels })
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
        processor.processBlock (*buffer, midi);

        EXPECT_TRUE (midi.isEmpty());
        EXPECT_EQ (processor.getLeftDelayTimeMs(), 450.0);
        EXPECT_EQ (processor.getRightDelayTimeMs(), 600.0);
        EXPECT_EQ (levelOf (processor.inputLevelLeftDb), levelsBefore[0]);
        EXPECT_EQ (levelOf (processor.inputLevelRightDb), levelsBefore[1]);
        EXPECT_EQ (levelOf (processor.outputLevelLeftDb), levelsBefore[2]);
        EXPECT_EQ (levelOf (processor.outputLevelRightDb), levelsBefore[3]);
    }
}

TEST_F (EmptyBlocks, DiscardMidiAlsoFromBlocksWithAudio)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    // The processor neither accepts nor produces MIDI, so events in an ordinary block are cleared
    // as well.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (midi.isEmpty());
}

//==============================================================================
TEST_F (PreparedProcessor, ReportsTheTailFromFeedbackAndTheEffectiveTime)
{
    const struct { float feedback; int routing; float leftMs, rightMs; double seconds; } cases[] {
        { 0.0f,    0, 375.0f,  500.0f,  0.375 },
        { 0.0001f, 0, 375.0f,  500.0f,  0.375 },
        { 0.005f,  0, 375.0f,  500.0f,  0.75 },    // 2 repeats
        { 0.38f,   0, 375.0f,  500.0f,  3.0 },     // 8 repeats
        { 0.5f,    0, 500.0f,  500.0f,  5.0 },
        { 0.1f,    0, 375.0f,  500.0f,  1.5 },     // 4 repeats: 0.1f lies just above 0.1
        { 0.05f,   0, 375.0f,  500.0f,  1.125 },   // 3 repeats
        { 0.9f,    0, 1000.0f, 500.0f,  60.0 },    // 66 seconds, limited
        { 0.9994f, 0, 1.0f,    1.0f,    11.51 },   // 11510 repeats of 1 ms
        { 0.9995f, 0, 375.0f,  500.0f,  60.0 },    // the float lies just below 0.9995
        { 0.9996f, 0, 375.0f,  500.0f,  600.0 },
        { 1.0f,    0, 375.0f,  500.0f,  600.0 },
        { 0.0f,    1, 250.0f,  1000.0f, 1.0 },     // "Dual": the longer side counts
        { 0.0f,    0, 250.0f,  1000.0f, 0.25 },
        { 0.0f,    2, 250.0f,  1000.0f, 0.25 },
        { 3.0f,    0, 375.0f,  500.0f,  600.0 },   // raw values outside 0..1 are limited
        { -1.0f,   0, 375.0f,  500.0f,  0.375 },
        { std::numeric_limits<float>::quiet_NaN(), 0, 375.0f, 500.0f, 0.375 },
    };

    setPlain (processor, ids::sync, 0.0f);

    // The expected tails match the number of repeats until the feedback raised to that count drops
    // below 0.001, times the effective delay. For example, 0.5^10 ≈ 0.00098 gives 10 repeats of
    // 500 ms, which is 5 s; 0.9 needs 66 repeats of 1 s, which the 60 s limit cuts. From about
    // 0.9995 upward the tail is 600 s. Routing 1 takes the longer time, while 0 and 2 take the
    // left.
    for (const auto& c : cases)
    {
        setPlain (processor, ids::delayMs, c.leftMs);
        setPlain (processor, ids::rightDelayMs, c.rightMs);
        setPlain (processor, ids::routing, (float) c.routing);
        processConstant (0.0f);
        // The times come from the block just processed, while the feedback is written afterwards,
        // so the tail must read the feedback from the parameter when asked.
        setRaw (processor, ids::feedback, c.feedback);

        EXPECT_NEAR (processor.getTailLengthSeconds(), c.seconds, 0.000001) << c.feedback << " " << c.routing;
    }
}

//==============================================================================
TEST_F (PreparedProcessor, SurvivesRawValuesOutsideTheirRangesAndNaN)
{
    const float hostile[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1.0e30f, -1.0e30f };

    for (auto value : hostile)
    {
        // Every parameter gets the same hostile raw value at once; then four blocks of a sine must
        // come out finite, and the ASSERT stops at the first bad sample.
        for (auto* id : parameterOrder)
            setRaw (processor, id, value);

        for (auto block = 0; block < 4; ++block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);

            for (auto channel = 0; channel < 2; ++channel)
                for (auto i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, std::sin ((float) i * 0.05f));

            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            for (auto channel = 0; channel < 2; ++channel)
                for (auto i = 0; i < blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i))) << value;
        }

        // The derived times and the tail must stay finite as well.
        EXPECT_TRUE (std::isfinite (processor.getLeftDelayTimeMs())) << value;
        EXPECT_TRUE (std::isfinite (processor.getRightDelayTimeMs())) << value;
        EXPECT_TRUE (std::isfinite (processor.getTailLengthSeconds())) << value;
    }
}
