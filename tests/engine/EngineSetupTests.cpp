#include "DelayEngineTestAccess.h"
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using Access = DelayEngineTestAccess;
using namespace engine_test;

TEST (EngineSetup, LinesHoldSixteenPointOneSeconds)
{
    // The exact length cannot be heard: the longest delay and deepest modulation stay well inside.
    // The double product 16.1 x rate lies just above the whole number, so ceil adds a sample.
    struct Case { double requestedRate; size_t length; };

    for (const auto& c : { Case { 48000.0, 772801 }, Case { 44100.0, 710011 }, Case { 8000.0, 128801 },
                           Case { 96000.0, 1545601 }, Case { 4000.0, 128801 }, Case { 0.0, 128801 },
                           Case { -48000.0, 128801 }, Case { std::numeric_limits<double>::quiet_NaN(), 128801 },
                           Case { std::numeric_limits<double>::infinity(), 128801 } })
    {
        SCOPED_TRACE (c.requestedRate);
        DelayEngine engine;
        engine.prepare (c.requestedRate, 512, 2);

        for (int side = 0; side < 2; ++side)
            EXPECT_EQ (Access::line (engine, side).size(), c.length);
    }
}

TEST (EngineSetup, SnapshotFieldsAreLimitedToTheirRanges)
{
    // A value beyond a range sounds exactly as the end of the range, ramps included. (The delay
    // times' limits are heard in EngineTiming.EachRoutingReadsEachSideAtItsDelayTime.)
    struct Case { float EngineParameters::* field; float value, limit; };

    for (const auto& c : { Case { &EngineParameters::feedback, -0.2f, 0.0f },
                           Case { &EngineParameters::feedback, 1.5f, 1.0f },
                           Case { &EngineParameters::mix, -1.0f, 0.0f },
                           Case { &EngineParameters::mix, 2.0f, 1.0f },
                           Case { &EngineParameters::highPassHz, 10.0f, 20.0f },
                           Case { &EngineParameters::highPassHz, 5000.0f, 2000.0f },
                           Case { &EngineParameters::lowPassHz, 500.0f, 1000.0f },
                           Case { &EngineParameters::lowPassHz, 25000.0f, 20000.0f },
                           Case { &EngineParameters::modRateHz, 0.0f, 0.05f },
                           Case { &EngineParameters::modRateHz, 11.0f, 10.0f },
                           Case { &EngineParameters::modDepth, -1.0f, 0.0f },
                           Case { &EngineParameters::modDepth, 2.0f, 1.0f },
                           Case { &EngineParameters::duck, -0.5f, 0.0f },
                           Case { &EngineParameters::duck, 1.1f, 1.0f },
                           Case { &EngineParameters::characterAmount, -0.1f, 0.0f },
                           Case { &EngineParameters::characterAmount, 1.5f, 1.0f },
                           Case { &EngineParameters::width, -1.0f, 0.0f },
                           Case { &EngineParameters::width, 3.0f, 2.0f } })
    {
        SCOPED_TRACE (testing::Message() << "value " << c.value << ", limit " << c.limit);
        auto beyond = repeatingDefaults(), atLimit = repeatingDefaults();
        beyond.*c.field = c.value;
        atLimit.*c.field = c.limit;

        EXPECT_TRUE (bitIdentical (soundAfterChangeTo (beyond), soundAfterChangeTo (atLimit)));
    }
}

TEST (EngineSetup, OutputGainFollowsDecibelsWithSilenceAtMinusOneHundred)
{
    struct Case { float decibels, gain; bool exact; };

    for (const auto& c : { Case { -100.0f, 0.0f, true }, Case { -150.0f, 0.0f, true },
                           Case { -99.9f, 1.0116e-5f, false }, Case { 0.0f, 1.0f, true },
                           Case { 6.0f, 1.9953f, false }, Case { -6.0f, 0.50119f, false },
                           Case { 24.0f, 15.849f, false } }) // not limited
    {
        SCOPED_TRACE (c.decibels);
        auto p = transparentWet();
        p.mix = 0.0f; // dry only, so the output is the input times the gain
        p.outputGainDb = c.decibels;

        const auto input = noise (2, 64);
        const auto output = render (p, input);

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            if (c.exact)
            {
                ASSERT_EQ (output.getSample (0, i), input.getSample (0, i) * c.gain);
            }
            else
            {
                ASSERT_NEAR (output.getSample (0, i) / input.getSample (0, i), c.gain, c.gain * 1.0e-4f);
            }
        }
    }
}

namespace
{
    /** Engine settings under which the lines hold the input alone whatever else is set: no
        feedback, no loop filters, and Tape, which keeps no state. */
    EngineParameters statelessLoop (double delayMs)
    {
        auto p = transparentWet (delayMs);
        p.character = 1;
        p.characterAmount = 0.2f;
        p.mix = 0.4f;
        p.duck = 0.3f;
        p.modDepth = 0.2f;
        return p;
    }
}

TEST (EngineSetup, ImmediateUpdatesSoundAtOnceAndRampedOnesDoNot)
{
    // Without feedback the lines hold the same input whatever the settings, so an engine switched
    // at once to a new snapshot sounds from that sample on exactly like one that always had it.
    const auto before = statelessLoop (375.0);
    auto after = statelessLoop (100.0);
    after.rightDelayMs = 150.0;
    after.routing = 1;
    after.mix = 0.8f;
    after.width = 0.5f;
    after.outputGainDb = -4.0f;
    after.duck = 0.7f;
    after.modDepth = 0.6f;
    after.characterAmount = 0.9f;

    const auto input = noise (2, 9600);
    const auto expected = slice (render (after, input), 4800, 4800);

    for (const auto immediate : { true, false })
    {
        SCOPED_TRACE (immediate);
        const auto output = slice (renderWithChange (before, after, input, 4800, immediate), 4800, 4800);

        if (immediate)
        {
            EXPECT_TRUE (bitIdentical (output, expected));
        }
        else
        {
            EXPECT_NE (output.getSample (0, 0), expected.getSample (0, 0));
        }
    }
}

TEST (EngineSetup, SmoothedSettingsRampOverTheirOwnTimes)
{
    // Two engines take the same change, one with its ramp and one at once. Without feedback
    // nothing they keep depends on these settings, so they sound alike again from the sample on
    // which the ramp arrives.
    const auto with = [] (std::function<void (EngineParameters&)> change)
    {
        auto p = statelessLoop (20.0);
        change (p);
        return p;
    };

    const auto start = statelessLoop (20.0);
    struct Case { const char* name; EngineParameters from, to; int rampSamples; };

    for (const auto& c : { Case { "mix", start, with ([] (auto& p) { p.mix = 0.9f; }), 480 },                  // 10 ms
                           Case { "width", start, with ([] (auto& p) { p.width = 1.7f; }), 480 },
                           Case { "output gain", start, with ([] (auto& p) { p.outputGainDb = 3.0f; }), 480 },
                           Case { "bypass on", start, with ([] (auto& p) { p.bypass = true; }), 240 },      // 5 ms
                           Case { "bypass off", with ([] (auto& p) { p.bypass = true; }), start, 240 },
                           Case { "character amount", start, with ([] (auto& p) { p.characterAmount = 0.9f; }), 960 }, // 20 ms
                           Case { "duck", start, with ([] (auto& p) { p.duck = 1.0f; }), 1440 },            // 30 ms
                           Case { "modulation depth", start, with ([] (auto& p) { p.modDepth = 0.8f; }), 2400 } }) // 50 ms
    {
        SCOPED_TRACE (c.name);
        const auto input = noise (2, 9600);
        juce::AudioBuffer<float> outputs[2];

        for (const auto immediate : { false, true })
            outputs[immediate ? 1 : 0] = slice (renderWithChange (c.from, c.to, input, 4800, immediate), 4800, 4800);

        // The sample that gets the n-th step of a ramp of n steps is the first to sound alike.
        const auto lastDifference = [&]
        {
            for (int i = 4799; i >= 0; --i)
                for (int channel = 0; channel < 2; ++channel)
                    if (outputs[0].getSample (channel, i) != outputs[1].getSample (channel, i))
                        return i;

            return -1;
        };

        EXPECT_EQ (lastDifference(), c.rampSamples - 2);
    }
}

TEST (EngineSetup, RepeatingAnUnchangedSnapshotDoesNotRestartRamps)
{
    // The processor hands over its snapshot before every block; a ramp under way runs on as if
    // the snapshot had been handed over once.
    auto p = repeatingDefaults();
    const auto input = noise (2, 2400);
    juce::AudioBuffer<float> outputs[2];

    for (const auto repeated : { false, true })
    {
        DelayEngine engine;
        prepare (engine, p);
        auto changed = p;
        changed.mix = 0.9f;
        changed.characterAmount = 0.9f;
        changed.highPassHz = 800.0f;
        changed.leftDelayMs = 25.0;
        engine.setParameters (changed, false);
        auto buffer = input;

        for (int start = 0; start < buffer.getNumSamples(); start += 100)
        {
            if (repeated)
                engine.setParameters (changed, false);

            processRange (engine, buffer, start, 100);
        }

        outputs[repeated ? 1 : 0] = buffer;
    }

    EXPECT_TRUE (bitIdentical (outputs[0], outputs[1]));
}

namespace
{
    /** A snapshot with every stage at work. */
    EngineParameters busySettings()
    {
        EngineParameters p;
        p.leftDelayMs = 20.0;
        p.rightDelayMs = 30.0;
        p.routing = 1;
        p.feedback = 0.95f;
        p.mix = 0.6f;
        p.duck = 1.0f;
        p.modDepth = 1.0f;
        p.modRateHz = 3.0f;
        p.characterAmount = 1.0f;
        return p;
    }
}

TEST (EngineSetup, PrepareClearsTheEngineAndReappliesItsSnapshotWithoutRamps)
{
    // Whatever came before, a prepared engine sounds exactly like a new one prepared with the
    // same snapshot: the lines cleared and every setting in force at once, at the new rate.
    struct Case { double firstRate, secondRate; bool preparedBefore; };

    for (const auto& c : { Case { 48000.0, 48000.0, true }, Case { 48000.0, 44100.0, true },
                           Case { 48000.0, 44100.0, false } }) // the snapshot given before the first prepare
    {
        SCOPED_TRACE (testing::Message() << c.firstRate << " -> " << c.secondRate << (c.preparedBefore ? "" : ", first prepare"));
        auto p = busySettings();
        p.character = 0;
        DelayEngine engine;

        if (c.preparedBefore)
        {
            prepare (engine, EngineParameters {}, c.firstRate);
            process (engine, noise (2, 9600, 3.0f));
        }

        engine.setParameters (p, false);
        process (engine, noise (2, 100));
        engine.prepare (c.secondRate, 512, 2);

        const auto input = noise (2, 9600, 0.3f, 2);
        EXPECT_TRUE (bitIdentical (process (engine, input), render (p, input, c.secondRate)));
    }
}

TEST (EngineSetup, ResetSilencesTheLinesFiltersEnvelopesAndLoFiHold)
{
    // After loud audio, a change still gliding and ramping, and reset(), the engine sounds exactly
    // like a new one prepared with the same snapshot. Clean lets the repeats grow past the feedback
    // limiter's threshold; LoFi leaves a value held, and the loop filters are on. At 8 kHz the loud
    // audio runs past the end of the lines, so that every slot holds some of it.
    struct Case { int character; float highPassHz, lowPassHz; };
    constexpr auto sampleRate = 8000.0;

    for (const auto& c : { Case { 0, 20.0f, 20000.0f }, Case { 2, 200.0f, 3000.0f } })
    {
        SCOPED_TRACE (c.character);
        auto p = busySettings();
        p.character = c.character;
        p.highPassHz = c.highPassHz;
        p.lowPassHz = c.lowPassHz;

        DelayEngine engine;
        prepare (engine, p, sampleRate);
        process (engine, noise (2, 130001, 3.0f), 4096);

        p.leftDelayMs = 25.0;
        p.mix = 0.7f;
        engine.setParameters (p, false);
        process (engine, noise (2, 35, 3.0f, 3));
        engine.reset();

        const auto input = noise (2, 4000, 0.3f, 2);
        EXPECT_TRUE (bitIdentical (process (engine, input), render (p, input, sampleRate)));
    }
}
