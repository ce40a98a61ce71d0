/*
 * Checks the engine's output stages sample by sample: the soft clip, the dry and wet mix, bypass
 * crossfades, the two characters, ducking, width, ping-pong routing, extra channels and calls
 * without samples, channels or preparation. Each test prepares an engine with known parameters and
 * feeds it noise, impulses, ramps or constants. It then compares every output sample either with a
 * value worked out by hand or with a twin engine that processes the same audio. Where state must
 * carry over, one engine processes consecutive ranges in separate calls.
 */
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace engine_test;

namespace
{
    constexpr int oneMs = 48; // one millisecond at 48 kHz
}

TEST (EngineProcess, SoftClipPassesUpToOnePointTwoFiveAndBendsTowardsTwo)
{
    struct Case { float input, expected; };

    // Up to 1.25 in magnitude the curve is the identity; past it the excess is squeezed, so 2.0
    // comes out as 1.625 and -3.0 as -1.775, staying under 2. Non-finite inputs must give 0 rather
    // than pass through.
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 1.0f, 1.0f }, Case { 1.25f, 1.25f }, Case { -1.25f, -1.25f },
                           Case { 1.5f, 1.4375f }, Case { 2.0f, 1.625f }, Case { -3.0f, -1.775f },
                           Case { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                           Case { std::numeric_limits<float>::infinity(), 0.0f },
                           Case { -std::numeric_limits<float>::infinity(), 0.0f } })
    {
        SCOPED_TRACE (c.input);
        EXPECT_FLOAT_EQ (softClip (c.input), c.expected);
    }

    // The sweep multiplies by 1.1 from 0.01 up to 1e30, about 770 steps, checking that the curve
    // never falls by more than rounding, never exceeds 2 and is exactly odd.
    auto previous = softClip (0.0f);

    for (auto x = 0.01f; x < 1.0e30f; x *= 1.1f)
    {
        const auto y = softClip (x);
        ASSERT_GE (y, previous - 1.0e-6f); // rounding wobbles by an ulp where the curve is flat
        ASSERT_LE (y, 2.0f);
        ASSERT_EQ (softClip (-x), -y);
        previous = y;
    }

    // At the largest finite float the curve must still land just under or at 2, so huge finite
    // inputs give neither infinity nor NaN.
    EXPECT_GT (softClip (std::numeric_limits<float>::max()), 1.99f);
    EXPECT_LE (softClip (std::numeric_limits<float>::max()), 2.0f);
}

TEST (EngineProcess, MixZeroPassesTheInputExactlyWhileTheLinesKeepFilling)
{
    auto p = repeatingDefaults();
    p.mix = 0.0f;
    DelayEngine engine;
    prepare (engine, p);

    // One NaN and one infinity check that non-finite input samples come out as exactly 0 even with
    // the mix at zero.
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

    // The repeats built up underneath: switched to the wet signal at once, the engine sounds
    // exactly like one that was wet all along.
    auto wet = p;
    wet.mix = 1.0f;
    // The second argument is the immediate flag, so the mix jumps to 1 here; alwaysWet then hears
    // the same input so that its lines reach the same state.
    engine.setParameters (wet, true);
    DelayEngine alwaysWet;
    prepare (alwaysWet, wet);
    process (alwaysWet, input);

    // Fresh noise after the switch: the outputs match only if both engines' lines hold the same
    // repeats.
    const auto later = noise (2, 2400, 0.5f, 5);
    EXPECT_TRUE (bitIdentical (process (engine, later), process (alwaysWet, later)));
}

TEST (EngineProcess, BypassPassesTheInputExactlyAfterFiveMillisecondsAndTheRepeatsRunOn)
{
    // Two engines see the same audio; one is bypassed for a while. Apart from the 5 ms
    // crossfades, the bypassed one passes the input bit for bit, and afterwards sounds exactly
    // like the other one, because the repeats kept building underneath.
    auto p = repeatingDefaults();
    DelayEngine bypassed, reference;
    prepare (bypassed, p);
    prepare (reference, p);

    auto input = noise (2, 19200);
    input.setSample (1, 6000, std::numeric_limits<float>::quiet_NaN());
    const auto part = [&input] (int start, int length) { return slice (input, start, length); };

    // run sets bypass on the bypassed engine only, through the shared p, then clears it so the
    // reference always runs unbypassed; each call sends the same slice through both engines and
    // returns both outputs.
    const auto run = [&] (int start, int length, bool bypass)
    {
        p.bypass = bypass;
        bypassed.setParameters (p, false);
        p.bypass = false;
        reference.setParameters (p, false);
        return std::make_pair (process (bypassed, part (start, length)), process (reference, part (start, length)));
    };

    // Timeline at 48 kHz: 4800 samples normal, 240 of crossfade into bypass, 4800 fully bypassed
    // (including the NaN at 6000), 240 of crossfade out, then 9120 that must match the reference
    // exactly.
    run (0, 4800, false);
    EXPECT_FALSE (bitIdentical (run (4800, 240, true).first, part (4800, 240), 0)); // 5 ms at 48 kHz

    const auto [whileBypassed, unbypassed] = run (5040, 4800, true);
    // The repeats must be audible in the reference during this stretch, so the exact equality
    // after bypass is not trivially met by silence.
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

    // Dry is cos and wet sin of mix x pi / 2, so dry² + wet² stays 1: at 0.25, cos (pi / 8) =
    // 0.92388 and sin (pi / 8) = 0.38268.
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

TEST (EngineProcess, CharactersShapeTheRepeatsAtEveryAmount)
{
    // A slow ramp from -1.25 to 1.25, the largest values that enter the lines unclipped.
    juce::AudioBuffer<float> input (1, 4000);

    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, -1.25f + 2.5f * (float) i / (float) input.getNumSamples());

    // read gives what the repeats carry: silence for the first millisecond, then the ramp 48
    // samples late.
    const auto read = [&] (int i) { return i < oneMs ? 0.0f : input.getSample (0, i - oneMs); };

    // Tape drives tanh (k x) / tanh k, blended in by the amount and scaled for unit gain at small
    // signals; LoFi quantises to so many steps per unit and holds each value for so many samples.
    struct Case { float amount; double drive; float steps; int hold; };

    // The drives follow 1 + 3 a², e.g. 1 + 3 x 0.0625 = 1.1875 at a = 0.25. Amount 0 gives drive
    // 1, no quantising (steps 0) and a one-sample hold, so both characters must then pass the
    // repeat unchanged.
    for (const auto& c : { Case { 0.25f, 1.1875, 4096.0f, 2 }, Case { 0.5f, 1.75, 512.0f, 3 },
                           Case { 0.75f, 2.6875, 128.0f, 5 }, Case { 1.0f, 4.0, 64.0f, 8 },
                           Case { 0.0f, 1.0, 0.0f, 1 } }) // no colour at all
    {
        SCOPED_TRACE (c.amount);
        auto p = transparentWet();
        p.characterAmount = c.amount;

        p.character = 1;
        const auto tape = render (p, input);
        const double a = c.amount, k = c.drive;

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const double x = read (i);
            // The denominator is the numerator's slope at zero, since tanh (k x) / tanh k has
            // slope k / tanh k there; that is why tiny inputs come out at unit gain, as checked
            // next.
            const auto expected = (x + (std::tanh (k * x) / std::tanh (k) - x) * a) / (a * k / std::tanh (k) + 1.0 - a);
            ASSERT_NEAR (tape.getSample (0, i), expected, 2.0e-6) << i;

            // x is exactly 0 during the first millisecond and where the ramp crosses zero at input
            // sample 2000; skipping those avoids dividing by zero.
            if (std::abs (x) < 1.0e-3 && x != 0.0)
            {
                ASSERT_NEAR (tape.getSample (0, i) / x, 1.0, 1.0e-4) << i;
            }
        }

        p.character = 2;
        const auto loFi = render (p, input);

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            // The hold is counted from the first sample the engine processed: sample i shows the
            // value read at the last multiple of hold, e.g. with hold 8, samples 8 to 15 all show
            // read (8).
            const auto x = read (i - i % c.hold);
            // Exact equality is possible because every step count is a power of two, so rounding
            // to the step grid and dividing back lose nothing.
            ASSERT_EQ (loFi.getSample (0, i), c.steps > 0.0f ? std::round (x * c.steps) / c.steps : x) << i;
        }
    }
}

TEST (EngineProcess, LoFiHoldStartsAfreshAfterAnotherCharacter)
{
    auto p = transparentWet();
    p.character = 2;
    p.characterAmount = 1.0f;
    DelayEngine engine;
    prepare (engine, p);

    // A ramp in steps of 1/256; at amount 1 LoFi uses 64 steps per unit and a hold of 8 samples,
    // as in the previous test's table.
    juce::AudioBuffer<float> input (1, 196);

    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, (float) i / 256.0f);

    // The value taken at sample 192 is held until 199; another character interrupts the hold.
    process (engine, input);

    // Each pass feeds two one-sample blocks, first with the other character, then LoFi again:
    // samples 196 and 197 for other = 0, 198 and 199 for other = 1.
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
        // now is the index of the second sample. At 197 the read is 149/256, which rounds to
        // 37/64, whereas a hold carried on from 192 would still show 144/256 = 36/64.
        const auto now = 196 + 2 * other + 1;
        const auto x = (float) (now - oneMs) / 256.0f;
        one.setSample (0, 0, 0.0f);
        engine.process (one);
        EXPECT_EQ (one.getSample (0, 0), std::round (x * 64.0f) / 64.0f);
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
    // After one second at full scale the envelope is 1 to within rounding, so the repeat is scaled
    // by 1 / (10 + 1).
    EXPECT_NEAR (output.getSample (0, 47999), 1.0f / 11.0f, 1.0e-6f);
}

TEST (EngineProcess, DuckFollowsTheInputWithFiveMillisecondAttackAndQuarterSecondRelease)
{
    // At full duck the repeats are scaled by 1 / (10 e + 1), e following the input's peak level.
    // The input is a steady 0.1 with 100 ms at 1.0; the repeat is known, so the output gives e.
    constexpr int delay = 4800, jumpAt = 9600, jumpLength = 4800, releaseLength = 19200;
    auto p = transparentWet (100.0);
    p.duck = 1.0f;

    juce::AudioBuffer<float> input (1, jumpAt + jumpLength + releaseLength);

    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, i >= jumpAt && i < jumpAt + jumpLength ? 1.0f : 0.1f);

    const auto output = render (p, input);
    // Solves output = repeat / (10 e + 1) for e, the repeat being the input 4800 samples earlier.
    const auto envelope = [&] (int i) { return ((double) input.getSample (0, i - delay) / output.getSample (0, i) - 1.0) / 10.0; };
    // 240 samples for the attack and 12000 for the release at 48 kHz.
    const auto attack = 0.005 * rate, release = 0.25 * rate;

    // The envelope has taken n + 1 steps at offset n; it moves from 0.1 towards 1, reaching 1 -
    // 0.9 / e, about 0.67, after 240 samples.
    for (int n = 0; n < jumpLength; ++n)
        ASSERT_NEAR (envelope (jumpAt + n), 1.0 - 0.9 * std::exp (-(n + 1) / attack), 1.0e-3) << "attack, at " << n;

    for (int n = 0; n < releaseLength; ++n)
        ASSERT_NEAR (envelope (jumpAt + jumpLength + n), 0.1 + 0.9 * std::exp (-(n + 1) / release), 1.0e-3) << "release, at " << n;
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

        // Starts at oneMs because no repeat has arrived before then.
        for (int i = oneMs; i < input.getNumSamples(); ++i)
        {
            const auto left = input.getSample (0, i - oneMs), right = input.getSample (1, i - oneMs);
            const auto mid = (left + right) * 0.5f, side = (left - right) * 0.5f * width;

            // At width 0 the side term vanishes, so the channels must match bit for bit, not only
            // within the tolerance.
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
        // The delay of 10 ms is 480 samples, so the n-th repeat lands at 480 n, alternating right,
        // left, right, each halved by the feedback of 0.5; powers of two allow the exact
        // comparison.
        const auto repeat = i / 480;
        const auto expected = i % 480 == 0 ? std::pow (0.5f, (float) repeat) : 0.0f;
        ASSERT_EQ (output.getSample (0, i), repeat % 2 == 0 ? expected : 0.0f) << i;
        ASSERT_EQ (output.getSample (1, i), repeat % 2 == 1 ? expected : 0.0f) << i;
    }

    const auto input = noise (1, 4000);
    std::vector<juce::AudioBuffer<float>> outputs;

    // With a one-channel buffer, ping-pong (routing 2) must give exactly what routing 0 gives on
    // that channel.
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
        // Channels past the second get different noise, so any output that mixed the stereo
        // channels into them would not match the input.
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
    // An engine that was never prepared passes the audio through unchanged.
    EXPECT_TRUE (bitIdentical (process (unprepared, input), input, 0));

    // Blocks without samples or channels leave the engine as it was: it then behaves like a twin.
    DelayEngine engine, twin;
    prepare (engine, EngineParameters {});
    prepare (twin, EngineParameters {});

    // A zero-length and a zero-channel buffer; had either moved any state on, the output would
    // differ from the twin's.
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 64);
    engine.process (noSamples);
    engine.process (noChannels);

    const auto output = process (engine, input);
    const auto twinOutput = process (twin, input);

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_TRUE (bitIdentical (output, twinOutput, channel));
}

