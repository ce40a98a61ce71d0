#include "DelayEngineTestAccess.h"
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using Access = DelayEngineTestAccess;
using namespace engine_test;

namespace
{
    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();
}

TEST (EngineSetup, LinesHoldSixteenPointOneSecondsAndUnusableRatesPrepareForEightKilohertz)
{
    struct Case { double requestedRate, rate; size_t length; };

    // The double product 16.1 x rate lies just above the whole number, so ceil adds a sample.
    for (const auto& c : { Case { 48000.0, 48000.0, 772801 }, Case { 44100.0, 44100.0, 710011 },
                           Case { 8000.0, 8000.0, 128801 }, Case { 96000.0, 96000.0, 1545601 },
                           Case { 4000.0, 8000.0, 128801 }, Case { 0.0, 8000.0, 128801 },
                           Case { -48000.0, 8000.0, 128801 }, Case { notANumber, 8000.0, 128801 },
                           Case { infinity, 8000.0, 128801 } })
    {
        SCOPED_TRACE (c.requestedRate);
        DelayEngine engine;
        engine.prepare (c.requestedRate, 512, 2);

        EXPECT_EQ (Access::sampleRate (engine), c.rate);

        for (int side = 0; side < 2; ++side)
        {
            const auto& line = Access::line (engine, side);
            EXPECT_EQ (line.size(), c.length);
            EXPECT_TRUE (std::all_of (line.begin(), line.end(), [] (float x) { return x == 0.0f; }));
        }
    }
}

TEST (EngineSetup, DelayTimesFollowTheRouting)
{
    struct Case { int routing; double leftMs, rightMs, leftSamples, rightSamples; };

    for (const auto& c : { Case { 1, 375.0, 500.0, 18000.0, 24000.0 },   // Dual: a time per side
                           Case { 0, 375.0, 500.0, 18000.0, 18000.0 },   // Stereo and Ping-Pong:
                           Case { 2, 375.0, 500.0, 18000.0, 18000.0 },   // the left time on both
                           Case { 0, 375.0, 20000.0, 18000.0, 18000.0 },
                           Case { 1, 0.5, 20000.0, 48.0, 768000.0 },      // limited to 1..16000 ms
                           Case { 0, 20000.0, 0.5, 768000.0, 768000.0 } })
    {
        SCOPED_TRACE (testing::Message() << "routing " << c.routing << ", " << c.leftMs << " / " << c.rightMs << " ms");
        EngineParameters p;
        p.routing = c.routing;
        p.leftDelayMs = c.leftMs;
        p.rightDelayMs = c.rightMs;

        DelayEngine engine;
        prepare (engine, p);

        EXPECT_EQ (Access::currentDelay (engine, 0), c.leftSamples);
        EXPECT_EQ (Access::currentDelay (engine, 1), c.rightSamples);
        EXPECT_EQ (Access::targetDelay (engine, 1), c.rightSamples);
    }
}

TEST (EngineSetup, SnapshotFieldsAreLimitedToTheirRanges)
{
    struct Case { float EngineParameters::* field; float value, expected; };

    for (const auto& c : { Case { &EngineParameters::feedback, -0.2f, 0.0f },
                           Case { &EngineParameters::feedback, 1.5f, 1.0f },
                           Case { &EngineParameters::mix, 2.0f, 1.0f },
                           Case { &EngineParameters::highPassHz, 10.0f, 20.0f },
                           Case { &EngineParameters::highPassHz, 5000.0f, 2000.0f },
                           Case { &EngineParameters::lowPassHz, 25000.0f, 20000.0f },
                           Case { &EngineParameters::lowPassHz, 500.0f, 1000.0f },
                           Case { &EngineParameters::modRateHz, 0.0f, 0.05f },
                           Case { &EngineParameters::modRateHz, 11.0f, 10.0f },
                           Case { &EngineParameters::modDepth, -1.0f, 0.0f },
                           Case { &EngineParameters::duck, 1.1f, 1.0f },
                           Case { &EngineParameters::characterAmount, -0.1f, 0.0f },
                           Case { &EngineParameters::width, 3.0f, 2.0f },
                           Case { &EngineParameters::width, 0.7f, 0.7f },
                           Case { &EngineParameters::outputGainDb, 48.0f, 48.0f },       // not limited
                           Case { &EngineParameters::outputGainDb, -200.0f, -200.0f } })
    {
        SCOPED_TRACE (testing::Message() << "value " << c.value);
        EngineParameters p;
        p.*c.field = c.value;

        DelayEngine engine;
        engine.setParameters (p, true);

        EXPECT_EQ (Access::parameters (engine).*c.field, c.expected);
    }
}

TEST (EngineSetup, FiltersSwitchOffAtTheEndsOfTheirRanges)
{
    struct Case { double rate; float highPassHz, lowPassHz; bool highPassOn, lowPassOn; };

    for (const auto& c : { Case { 48000.0, 10.0f, 25000.0f, false, false },   // limited to 20 and 20000 Hz
                           Case { 48000.0, 20.01f, 19998.0f, true, true },
                           Case { 48000.0, 20.0f, 19999.0f, false, false },
                           Case { 32000.0, 120.0f, 16000.0f, true, false },   // at or above 0.49 x rate
                           Case { 32000.0, 120.0f, 15679.0f, true, true } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz: " << c.highPassHz << " / " << c.lowPassHz);
        EngineParameters p;
        p.highPassHz = c.highPassHz;
        p.lowPassHz = c.lowPassHz;

        DelayEngine engine;
        prepare (engine, p, c.rate);

        EXPECT_EQ (Access::highPassOn (engine), c.highPassOn);
        EXPECT_EQ (Access::lowPassOn (engine), c.lowPassOn);
    }
}

TEST (EngineSetup, OutputGainFollowsDecibelsWithSilenceAtMinusOneHundred)
{
    struct Case { float decibels, gain; bool exact; };

    for (const auto& c : { Case { -100.0f, 0.0f, true }, Case { -150.0f, 0.0f, true },
                           Case { -99.9f, 1.0116e-5f, false }, Case { 0.0f, 1.0f, true },
                           Case { 6.0f, 1.9953f, false }, Case { -6.0f, 0.50119f, false } })
    {
        SCOPED_TRACE (c.decibels);
        auto p = transparentWet();
        p.mix = 0.0f; // dry only, so the output is the input times the gain
        p.outputGainDb = c.decibels;

        DelayEngine engine;
        prepare (engine, p);
        const auto input = noise (2, 64);
        const auto output = process (engine, input);

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto gain = output.getSample (0, i) / input.getSample (0, i);

            if (c.exact)
                ASSERT_EQ (output.getSample (0, i), input.getSample (0, i) * c.gain);
            else
                ASSERT_NEAR (gain, c.gain, c.gain * 1.0e-4f);
        }
    }
}

TEST (EngineSetup, RampedUpdatesGlideAndImmediateOnesJump)
{
    DelayEngine engine;
    prepare (engine, EngineParameters {});

    EngineParameters p;
    p.leftDelayMs = 500.0;
    engine.setParameters (p, false);

    EXPECT_EQ (Access::currentDelay (engine, 0), 18000.0);
    EXPECT_EQ (Access::targetDelay (engine, 0), 24000.0);
    EXPECT_EQ (Access::targetDelay (engine, 1), 24000.0);

    auto buffer = noise (2, 100);
    engine.process (buffer);
    EXPECT_GT (Access::currentDelay (engine, 0), 18000.0);
    EXPECT_GT (Access::velocity (engine, 0), 0.0);

    p.leftDelayMs = 250.0;
    engine.setParameters (p, true);

    for (int side = 0; side < 2; ++side)
    {
        EXPECT_EQ (Access::currentDelay (engine, side), 12000.0);
        EXPECT_EQ (Access::targetDelay (engine, side), 12000.0);
        EXPECT_EQ (Access::velocity (engine, side), 0.0);
    }

    EXPECT_FALSE (Access::anySmoothing (engine));
}

TEST (EngineSetup, RepeatingAnUnchangedSnapshotDoesNotRestartRamps)
{
    DelayEngine engine;
    prepare (engine, EngineParameters {});

    EngineParameters p;
    p.mix = 0.8f;
    engine.setParameters (p, false); // a 10 ms ramp: 480 samples

    auto buffer = noise (2, 400);
    engine.process (buffer);
    engine.setParameters (p, false);
    ASSERT_TRUE (Access::mix (engine).isSmoothing());

    buffer = noise (2, 80);
    engine.process (buffer);
    EXPECT_FALSE (Access::mix (engine).isSmoothing());
    EXPECT_EQ (Access::mix (engine).getCurrentValue(), 0.8f);
}

TEST (EngineSetup, BeforePrepareEveryUpdateTakesEffectAtOnce)
{
    DelayEngine engine;
    EngineParameters p;
    p.mix = 0.9f;
    p.leftDelayMs = 100.0;
    engine.setParameters (p, false);

    EXPECT_FALSE (Access::anySmoothing (engine));
    EXPECT_EQ (Access::mix (engine).getCurrentValue(), 0.9f);
    EXPECT_EQ (Access::targetDelay (engine, 0), 4800.0); // against the default 48 kHz
    EXPECT_TRUE (Access::line (engine, 0).empty());
}

TEST (EngineSetup, PrepareClearsAndReappliesTheSnapshotWithoutRamps)
{
    DelayEngine engine;
    prepare (engine, EngineParameters {});
    process (engine, noise (2, 4096));

    EngineParameters p;
    p.mix = 0.1f;
    p.leftDelayMs = 100.0;
    engine.setParameters (p, false);
    process (engine, noise (2, 100));

    engine.prepare (rate, 512, 2);

    EXPECT_FALSE (Access::anySmoothing (engine));
    EXPECT_EQ (Access::mix (engine).getCurrentValue(), 0.1f);
    EXPECT_EQ (Access::writePosition (engine), 0);
    EXPECT_EQ (Access::lfoPhase (engine), 0.0);

    for (int side = 0; side < 2; ++side)
    {
        EXPECT_EQ (Access::currentDelay (engine, side), 4800.0);
        EXPECT_EQ (Access::velocity (engine, side), 0.0);
        const auto& line = Access::line (engine, side);
        EXPECT_TRUE (std::all_of (line.begin(), line.end(), [] (float x) { return x == 0.0f; }));
    }
}
