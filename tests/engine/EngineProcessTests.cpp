#include "DelayEngineTestAccess.h"
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Access = DelayEngineTestAccess;
using namespace engine_test;

namespace
{
    constexpr int oneMs = 48; // one millisecond at 48 kHz

    /** Linear or Catmull-Rom read, in double precision, of a history of written values
        (zero before the first) at a delay behind the sample `now`. */
    double interpolate (const std::vector<float>& written, int now, double delay, bool cubic)
    {
        const auto position = now - delay;
        const auto i0 = (int) std::floor (position);
        const auto t = position - i0;
        const auto at = [&] (int i) { return i < 0 ? 0.0 : (double) written[(size_t) i]; };
        const auto xm1 = at (i0 - 1), x0 = at (i0), x1 = at (i0 + 1), x2 = at (i0 + 2);

        if (! cubic)
            return x0 + (x1 - x0) * t;

        return (((1.5 * x0 - 0.5 * xm1 - 1.5 * x1 + 0.5 * x2) * t
                 + (xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2)) * t
                + (0.5 * x1 - 0.5 * xm1)) * t + x0;
    }
}

TEST (EngineProcess, SoftClipPassesUpToOnePointTwoFiveAndBendsTowardsTwo)
{
    struct Case { float input, expected; };

    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f }, Case { 1.25f, 1.25f }, Case { -1.25f, -1.25f },
                           Case { 1.5f, 1.4375f }, Case { 2.0f, 1.625f }, Case { -3.0f, -1.775f },
                           Case { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                           Case { std::numeric_limits<float>::infinity(), 0.0f },
                           Case { -std::numeric_limits<float>::infinity(), 0.0f } })
    {
        SCOPED_TRACE (c.input);
        EXPECT_FLOAT_EQ (softClip (c.input), c.expected);
    }

    auto previous = softClip (0.0f);

    for (auto x = 0.01f; x < 1.0e30f; x *= 1.1f)
    {
        const auto y = softClip (x);
        ASSERT_GE (y, previous - 1.0e-6f); // rounding wobbles by an ulp where the curve is flat
        ASSERT_LE (y, 2.0f);
        ASSERT_EQ (softClip (-x), -y);
        previous = y;
    }

    EXPECT_GT (softClip (std::numeric_limits<float>::max()), 1.99f);
    EXPECT_LE (softClip (std::numeric_limits<float>::max()), 2.0f);
}

TEST (EngineProcess, WholeSampleDelaysReturnTheWrittenValues)
{
    for (const auto numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        DelayEngine engine;
        prepare (engine, transparentWet (1.0));

        const auto input = noise (numChannels, 2000);
        const auto output = process (engine, input, 300);

        // Mono is exact; in stereo the mid/side width stage at width 1 may round.
        const auto tolerance = numChannels == 1 ? 0.0f : 1.0e-7f;

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_NEAR (output.getSample (channel, i), i < oneMs ? 0.0f : input.getSample (channel, i - oneMs), tolerance) << i;
    }
}

TEST (EngineProcess, GlideMovesAtMostThreeSamplesPerSampleReadsCubicWhileMovingAndLandsExactly)
{
    struct Case { double fromMs, toMs; };

    for (const auto& c : { Case { 375.0, 500.0 }, Case { 500.0, 375.0 }, Case { 375.0, 500.01 } })
    {
        SCOPED_TRACE (testing::Message() << c.fromMs << " -> " << c.toMs << " ms");
        DelayEngine engine;
        auto p = transparentWet (c.fromMs);
        prepare (engine, p);

        // A signal on which linear and cubic reads differ clearly.
        std::vector<float> written;
        juce::AudioBuffer<float> sample (1, 1);

        const auto step = [&]
        {
            const auto x = 0.8f * (float) std::sin (0.9 * (double) written.size());
            written.push_back (x);
            sample.setSample (0, 0, x);
            engine.process (sample);
            return sample.getSample (0, 0);
        };

        for (int i = 0; i < 30000; ++i)
            step();

        p.leftDelayMs = c.toMs;
        engine.setParameters (p, false);
        const auto target = Access::targetDelay (engine, 0);
        auto previousDelay = Access::currentDelay (engine, 0);
        int cubicReads = 0, linearReads = 0;

        for (int i = 0; i < 5 * (int) rate && Access::currentDelay (engine, 0) != target; ++i)
        {
            const auto output = step();
            const auto delay = Access::currentDelay (engine, 0);
            ASSERT_LE (std::abs (delay - previousDelay), 3.0);
            ASSERT_LE (std::abs (delay - target), std::abs (previousDelay - target)); // never overshoots
            previousDelay = delay;

            const auto now = (int) written.size() - 1;
            const auto cubic = interpolate (written, now, delay, true);
            const auto linear = interpolate (written, now, delay, false);

            // Moving means a velocity above 1e-7 samples per sample; the last creep is read linearly.
            const auto moving = std::abs (Access::velocity (engine, 0)) > 1.0e-7;

            if (std::abs (cubic - linear) > 1.0e-3)
            {
                ASSERT_NEAR (output, moving ? cubic : linear, 1.0e-5) << "at " << i;
                cubicReads += moving ? 1 : 0;
            }
        }

        EXPECT_EQ (Access::currentDelay (engine, 0), target);
        EXPECT_EQ (Access::velocity (engine, 0), 0.0);
        EXPECT_GT (cubicReads, 100);

        // Landed and unmodulated: linear reads, which differ from cubic ones at a fractional delay.
        for (int i = 0; i < 1000; ++i)
        {
            const auto output = step();
            const auto now = (int) written.size() - 1;

            if (std::abs (interpolate (written, now, target, true) - interpolate (written, now, target, false)) > 1.0e-3)
            {
                ASSERT_NEAR (output, interpolate (written, now, target, false), 1.0e-5);
                ++linearReads;
            }
        }

        EXPECT_EQ (linearReads > 0, target != std::floor (target));
    }
}

TEST (EngineProcess, MixZeroPassesTheInputExactlyWhileTheLinesKeepFilling)
{
    auto p = EngineParameters {};
    p.mix = 0.0f;
    DelayEngine engine;
    prepare (engine, p);

    auto input = noise (2, 4096, 1.0f);
    input.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 200, std::numeric_limits<float>::infinity());
    const auto output = process (engine, input);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto in = input.getSample (channel, i);
            ASSERT_EQ (output.getSample (channel, i), std::isfinite (in) ? in : 0.0f) << i;
        }

    // No repeat has come back yet, so the lines hold the input itself.
    const auto& line = Access::line (engine, 1);
    EXPECT_EQ (line[4095], input.getSample (1, 4095));
    EXPECT_EQ (line[200], 0.0f);
}

TEST (EngineProcess, BypassPassesTheInputExactlyAfterFiveMillisecondsAndTheRepeatsRunOn)
{
    // Two engines see the same audio; one is bypassed for a while. Apart from the 5 ms
    // crossfades, the bypassed one passes the input bit for bit, and afterwards sounds exactly
    // like the other one, because the repeats kept building underneath.
    auto p = EngineParameters {};
    p.leftDelayMs = 20.0;
    DelayEngine bypassed, reference;
    prepare (bypassed, p);
    prepare (reference, p);

    auto input = noise (2, 19200);
    input.setSample (1, 6000, std::numeric_limits<float>::quiet_NaN());
    const auto part = [&input] (int start, int length)
    {
        juce::AudioBuffer<float> buffer (2, length);

        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, input, channel, start, length);

        return buffer;
    };

    const auto run = [&] (int start, int length, bool bypass)
    {
        p.bypass = bypass;
        bypassed.setParameters (p, false);
        p.bypass = false;
        reference.setParameters (p, false);
        return std::make_pair (process (bypassed, part (start, length)), process (reference, part (start, length)));
    };

    run (0, 4800, false);
    EXPECT_FALSE (bitIdentical (run (4800, 240, true).first, part (4800, 240), 0)); // 5 ms at 48 kHz

    const auto [whileBypassed, unbypassed] = run (5040, 4800, true);
    EXPECT_FALSE (bitIdentical (whileBypassed, unbypassed, 0));

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < whileBypassed.getNumSamples(); ++i)
        {
            const auto in = input.getSample (channel, 5040 + i);
            ASSERT_EQ (whileBypassed.getSample (channel, i), std::isfinite (in) ? in : 0.0f) << i;
        }

    const auto crossfadeIn = run (9840, 240, false);
    EXPECT_FALSE (bitIdentical (crossfadeIn.first, crossfadeIn.second, 0));

    const auto [after, expected] = run (10080, 9120, false);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE (bitIdentical (after, expected, channel));
}

TEST (EngineProcess, EqualPowerMixLaw)
{
    struct Case { float mix, dry, wet; };

    for (const auto& c : { Case { 0.0f, 1.0f, 0.0f }, Case { 1.0f, 0.0f, 1.0f },
                           Case { 0.5f, 0.70711f, 0.70711f }, Case { 0.25f, 0.92388f, 0.38268f } })
    {
        SCOPED_TRACE (c.mix);
        auto p = transparentWet();
        p.mix = c.mix;
        DelayEngine engine;
        prepare (engine, p);

        // The impulse is heard dry at once and wet one millisecond later.
        const auto output = process (engine, impulse (1, 100));
        EXPECT_NEAR (output.getSample (0, 0), c.dry, 1.0e-5);
        EXPECT_NEAR (output.getSample (0, oneMs), c.wet, 1.0e-5);
    }
}

TEST (EngineProcess, CharactersAtFullAmount)
{
    // A slow ramp from -1.25 to 1.25, the largest values that enter the lines unclipped.
    juce::AudioBuffer<float> input (1, 4000);

    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, -1.25f + 2.5f * (float) i / (float) input.getNumSamples());

    const auto run = [&] (int character)
    {
        auto p = transparentWet();
        p.character = character;
        p.characterAmount = 1.0f;
        DelayEngine engine;
        prepare (engine, p);
        return process (engine, input, 100);
    };

    // Tape: tanh (4x) / 4, so gain 1 for small signals and never more than 0.25.
    const auto tape = run (1);

    for (int i = oneMs; i < input.getNumSamples(); ++i)
    {
        const auto x = input.getSample (0, i - oneMs);
        const auto y = tape.getSample (0, i);
        ASSERT_NEAR (y, std::tanh (4.0 * x) / 4.0, 1.0e-6) << i;
        ASSERT_LE (std::abs (y), 0.25f);

        if (std::abs (x) < 1.0e-3f && x != 0.0f)
        {
            ASSERT_NEAR (y / x, 1.0, 1.0e-4);
        }
    }

    // LoFi: steps of 1/64, each new value held for 8 samples.
    const auto loFi = run (2);

    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const auto heldFrom = i - i % 8;
        const auto x = heldFrom < oneMs ? 0.0f : input.getSample (0, heldFrom - oneMs);
        ASSERT_EQ (loFi.getSample (0, i), std::round (x * 64.0f) / 64.0f) << i;
    }
}

TEST (EngineProcess, LoFiHoldStartsAfreshAfterAnotherCharacter)
{
    auto p = transparentWet();
    p.character = 2;
    p.characterAmount = 1.0f;
    DelayEngine engine;
    prepare (engine, p);

    juce::AudioBuffer<float> input (1, 196);

    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, (float) i / 256.0f);

    // The value taken at sample 192 is held until 199; another character interrupts the hold.
    process (engine, input);

    for (const auto other : { 0, 1 })
    {
        SCOPED_TRACE (other);
        p.character = other;
        engine.setParameters (p, true);
        juce::AudioBuffer<float> one (1, 1);
        one.setSample (0, 0, 0.0f);
        engine.process (one);

        p.character = 2;
        engine.setParameters (p, true);
        const auto now = 196 + 2 * other + 1;
        const auto x = (float) (now - oneMs) / 256.0f;
        one.setSample (0, 0, 0.0f);
        engine.process (one);
        EXPECT_EQ (one.getSample (0, 0), std::round (x * 64.0f) / 64.0f);
    }
}

TEST (EngineProcess, FullFeedbackKeepsTheCharacterOutOfTheLoop)
{
    for (const auto character : { 1, 2 })
    {
        SCOPED_TRACE (character);
        auto p = transparentWet (10.0);
        p.feedback = 1.0f;
        p.character = character;
        p.characterAmount = 1.0f;
        DelayEngine engine;
        prepare (engine, p);

        // The loop returns the raw repeat unchanged, so every repeat sounds alike, coloured.
        const auto output = process (engine, impulse (1, 4 * 480 + 1, -1, 0.9f));
        const auto firstRepeat = output.getSample (0, 480);
        EXPECT_NE (firstRepeat, 0.9f);

        for (const auto repeat : { 2, 3, 4 })
            EXPECT_EQ (output.getSample (0, repeat * 480), firstRepeat);

        EXPECT_EQ (Access::line (engine, 0)[4 * 480], 0.9f);
    }
}

TEST (EngineProcess, DuckingWithAFullScaleInputSettlesAtOneEleventh)
{
    auto p = transparentWet();
    p.duck = 1.0f;
    DelayEngine engine;
    prepare (engine, p);

    juce::AudioBuffer<float> input (1, 48000);

    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, 1.0f);

    const auto output = process (engine, input);
    EXPECT_NEAR (output.getSample (0, 47999), 1.0f / 11.0f, 1.0e-6f);
}

TEST (EngineProcess, WidthSetsTheSideSignalOfTheRepeats)
{
    for (const auto width : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (width);
        auto p = transparentWet();
        p.width = width;
        DelayEngine engine;
        prepare (engine, p);

        const auto input = noise (2, 1000);
        const auto output = process (engine, input);

        for (int i = oneMs; i < input.getNumSamples(); ++i)
        {
            const auto left = input.getSample (0, i - oneMs), right = input.getSample (1, i - oneMs);
            const auto mid = (left + right) * 0.5f, side = (left - right) * 0.5f * width;

            if (width == 0.0f)
            {
                ASSERT_EQ (output.getSample (0, i), output.getSample (1, i));
            }

            ASSERT_NEAR (output.getSample (0, i), mid + side, 1.0e-6f);
            ASSERT_NEAR (output.getSample (1, i), mid - side, 1.0e-6f);
        }
    }
}

TEST (EngineProcess, PingPongAlternatesInStereoAndSoundsLikeStereoInMono)
{
    auto p = transparentWet (10.0);
    p.feedback = 0.5f;
    p.routing = 2;
    DelayEngine engine;
    prepare (engine, p);

    // The left input enters the right line as half the mono sum, then bounces across.
    const auto output = process (engine, impulse (2, 5 * 480, 0));

    for (int i = 1; i < output.getNumSamples(); ++i)
    {
        const auto repeat = i / 480;
        const auto expected = i % 480 == 0 ? std::pow (0.5f, (float) repeat) : 0.0f;
        ASSERT_EQ (output.getSample (0, i), repeat % 2 == 0 ? expected : 0.0f) << i;
        ASSERT_EQ (output.getSample (1, i), repeat % 2 == 1 ? expected : 0.0f) << i;
    }

    const auto input = noise (1, 4000);
    std::vector<juce::AudioBuffer<float>> outputs;

    for (const auto routing : { 0, 2 })
    {
        auto q = EngineParameters {};
        q.leftDelayMs = 10.0;
        q.routing = routing;
        DelayEngine mono;
        prepare (mono, q);
        outputs.push_back (process (mono, input));
    }

    EXPECT_TRUE (bitIdentical (outputs[0], outputs[1], 0));
}

TEST (EngineProcess, ChannelsFromTheThirdOnAreLeftUntouched)
{
    const auto stereoInput = noise (2, 3000, 0.5f, 7);
    DelayEngine stereoEngine;
    prepare (stereoEngine, EngineParameters {});
    const auto stereoOutput = process (stereoEngine, stereoInput);

    for (const auto numChannels : { 3, 4 })
    {
        SCOPED_TRACE (numChannels);
        auto input = noise (numChannels, 3000, 0.5f, 9);

        for (int channel = 0; channel < 2; ++channel)
            input.copyFrom (channel, 0, stereoInput, channel, 0, 3000);

        DelayEngine engine;
        prepare (engine, EngineParameters {});
        const auto output = process (engine, input);

        for (int channel = 0; channel < numChannels; ++channel)
            EXPECT_TRUE (bitIdentical (output, channel < 2 ? stereoOutput : input, channel)) << channel;
    }
}

TEST (EngineProcess, NothingChangesWithoutSamplesChannelsOrPreparation)
{
    const auto input = noise (2, 512);

    DelayEngine unprepared;
    EXPECT_TRUE (bitIdentical (process (unprepared, input), input, 0));

    // Blocks without samples or channels leave the engine as it was: it then behaves like a twin.
    DelayEngine engine, twin;
    prepare (engine, EngineParameters {});
    prepare (twin, EngineParameters {});

    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 64);
    engine.process (noSamples);
    engine.process (noChannels);
    EXPECT_EQ (Access::writePosition (engine), 0);

    const auto output = process (engine, input);
    const auto twinOutput = process (twin, input);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE (bitIdentical (output, twinOutput, channel));
}

TEST (EngineProcess, WritePositionWrapsAndModulationPhaseStaysWithinOneCycle)
{
    auto p = EngineParameters {};
    p.modRateHz = 10.0f;
    DelayEngine engine;
    prepare (engine, p, 8000.0);

    const auto lineLength = (int) Access::line (engine, 0).size();
    process (engine, noise (2, lineLength + 1000), 4096);

    EXPECT_EQ (Access::writePosition (engine), 1000);
    EXPECT_GE (Access::lfoPhase (engine), 0.0);
    EXPECT_LT (Access::lfoPhase (engine), 6.283185307179586);
}
