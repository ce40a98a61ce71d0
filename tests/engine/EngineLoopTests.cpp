#include "EngineTestHelpers.h"
#include "helpers/SignalMeasurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

// The feedback loop, measured on the output: the tone filters of the repeats and of the frozen
// loop, their switching, the feedback limiter and the frozen feedback path.
using namespace engine_test;
using namespace virelo::test;

namespace
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    /** The coefficient of a one-pole low-pass with its corner at cutoffHz: 1 - e^(-2 pi f / rate). */
    double onePoleCoefficient (double cutoffHz, double sampleRate)
    {
        return 1.0 - std::exp (-twoPi * cutoffHz / sampleRate);
    }

    /** The magnitude at frequencyHz of the one-pole low-pass c / (1 - (1 - c) z^-1), or of its
        complement, the high-pass 1 - c / (1 - (1 - c) z^-1). */
    double onePoleMagnitude (bool highPass, double cutoffHz, double frequencyHz, double sampleRate)
    {
        const auto c = onePoleCoefficient (cutoffHz, sampleRate);
        const auto z = std::polar (1.0, -twoPi * frequencyHz / sampleRate);
        const auto lowPass = c / (1.0 - (1.0 - c) * z);
        return std::abs (highPass ? 1.0 - lowPass : lowPass);
    }

    /** Where that magnitude is 1 / sqrt 2 (-3 dB), solved from |H|^2 = 1/2 for cos w. */
    double onePoleMinusThreeDecibelHz (bool highPass, double cutoffHz, double sampleRate)
    {
        const auto c = onePoleCoefficient (cutoffHz, sampleRate), a = 1.0 - c;
        const auto cosine = highPass ? (3.0 * a * a - 1.0) / (4.0 * a * a - 2.0 * a)
                                     : (1.0 + a * a - 2.0 * c * c) / (2.0 * a);
        return std::acos (cosine) * sampleRate / twoPi;
    }

    /** A loud, then a quieter, burst into a long delay, with room for two repeats: the feedback
        limiter sees the first repeat, and the second repeat is what it let through. */
    struct LoudRepeat
    {
        static constexpr int delay = 12000;             // 250 ms
        static constexpr int loud = 2400, quiet = 7200; // 50 ms at 2.0, then 150 ms at 1.0
        static constexpr float loudLevel = 1.625f;      // 2.0 soft-clipped on its way into the line

        static juce::AudioBuffer<float> input (int numChannels, int loudChannel)
        {
            juce::AudioBuffer<float> buffer (numChannels, 3 * delay);
            buffer.clear();

            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < loud + quiet; ++i)
                    buffer.setSample (channel, i, channel == loudChannel && i < loud ? 2.0f : 1.0f);

            return buffer;
        }

        static EngineParameters parameters (float feedback)
        {
            auto p = transparentWet (250.0);
            p.feedback = feedback;
            return p;
        }
    };
}

TEST (EngineLoop, ToneFiltersOfTheRepeatsAndOfTheFrozenLoopAreOnePolesWithTheirCorners)
{
    // At full feedback an impulse comes back once through the repeats' filters, then again after
    // passing the frozen loop's filters too: the first repeat's response is that of the repeats'
    // filters, the second divided by the first that of the loop's. Each is compared with the
    // one-pole filter of its corner: where it is 3 dB down, and at two more frequencies.
    struct Case { double rate; float highPassHz, lowPassHz; };

    for (const auto& c : { Case { 48000.0, 120.0f, 20000.0f }, Case { 48000.0, 500.0f, 20000.0f },
                           Case { 48000.0, 2000.0f, 20000.0f }, Case { 96000.0, 120.0f, 20000.0f },
                           Case { 48000.0, 20.0f, 1000.0f }, Case { 48000.0, 20.0f, 4000.0f },
                           Case { 48000.0, 20.0f, 12000.0f }, Case { 44100.0, 20.0f, 8000.0f } })
    {
        const auto highPass = c.highPassHz > 20.0f;
        const auto cutoff = (double) (highPass ? c.highPassHz : c.lowPassHz);
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << (highPass ? "high-pass " : "low-pass ") << cutoff << " Hz");

        auto p = transparentWet (100.0);
        p.feedback = 1.0f;
        p.highPassHz = c.highPassHz;
        p.lowPassHz = c.lowPassHz;
        const auto delay = (int) (c.rate * 0.1);
        const auto output = render (p, impulse (1, 3 * delay), c.rate);

        const auto response = [&] (int repeat, double frequency)
        {
            return responseAt (output.getReadPointer (0, repeat * delay), delay, frequency, c.rate);
        };

        const auto corner = onePoleMinusThreeDecibelHz (highPass, cutoff, c.rate);

        const auto check = [&] (const char* path, auto&& magnitude)
        {
            SCOPED_TRACE (path);
            EXPECT_NEAR (frequencyAtLevel (magnitude, std::sqrt (0.5), 1.0, c.rate * 0.4999), corner, corner * 1.0e-3);

            for (const auto f : { corner / 4.0, std::min (corner * 2.0, c.rate * 0.45) })
                EXPECT_NEAR (magnitude (f), onePoleMagnitude (highPass, cutoff, f, c.rate), 1.0e-3) << f << " Hz";
        };

        check ("repeats", [&] (double f) { return std::abs (response (1, f)); });
        check ("frozen loop", [&] (double f) { return std::abs (response (2, f) / response (1, f)); });
    }
}

TEST (EngineLoop, EachToneFilterIsOffOnlyAtTheEndOfItsRange)
{
    // A filter that is off lets the repeats sound exactly as with the setting at the end of its
    // range; one that is on changes them.
    struct Case { double rate; bool highPass; float hz; bool on; };

    for (const auto& c : { Case { 48000.0, true, 20.0f, false }, Case { 48000.0, true, 20.001f, false },
                           Case { 48000.0, true, 20.01f, true }, Case { 48000.0, true, 10.0f, false },
                           Case { 48000.0, false, 19999.0f, false }, Case { 48000.0, false, 19998.0f, true },
                           Case { 48000.0, false, 25000.0f, false },
                           Case { 32000.0, false, 15680.0f, false }, // at 0.49 times the rate and above
                           Case { 32000.0, false, 15679.0f, true } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << (c.highPass ? "high-pass " : "low-pass ") << c.hz << " Hz");
        auto p = transparentWet (5.0);
        p.feedback = 0.6f;
        auto off = p;
        (c.highPass ? p.highPassHz : p.lowPassHz) = c.hz;

        const auto input = noise (2, 4800);
        EXPECT_EQ (! bitIdentical (render (p, input, c.rate), render (off, input, c.rate)), c.on);
    }
}

TEST (EngineLoop, ToneFiltersFadeInAndOutOverThirtyMilliseconds)
{
    // Settings either side of where a filter switches, whose coefficients hardly differ. The
    // repeat is a steady signal that the filter changes: a tone at half the sample rate for the
    // low-pass, a constant for the high-pass. Its level, from unfiltered (0) to filtered (1),
    // shows the filter's weight, which moves in a straight line over 1440 samples.
    struct Case { bool highPass; float onHz, offHz; bool switchOn; };
    constexpr int changeAt = 24000, ramp = 1440, delay = 48;

    for (const auto& c : { Case { false, 19998.0f, 19999.0f, false }, Case { false, 19998.0f, 19999.0f, true },
                           Case { true, 20.01f, 20.0f, false }, Case { true, 20.01f, 20.0f, true } })
    {
        SCOPED_TRACE (testing::Message() << (c.highPass ? "high-pass " : "low-pass ") << (c.switchOn ? "on" : "off"));
        auto p = transparentWet (1.0);
        auto& hz = c.highPass ? p.highPassHz : p.lowPassHz;
        hz = c.switchOn ? c.offHz : c.onHz;
        DelayEngine engine;
        prepare (engine, p);

        juce::AudioBuffer<float> buffer (1, changeAt + 2 * ramp);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, c.highPass || i % 2 == 0 ? 0.5f : -0.5f);

        const auto input = buffer;
        processRange (engine, buffer, 0, changeAt);
        hz = c.switchOn ? c.onHz : c.offHz;
        engine.setParameters (p, false);
        processRange (engine, buffer, changeAt, 2 * ramp);

        // The output relative to the repeat: 1 unfiltered, `filtered` with the filter fully in.
        const auto level = [&] (int i) { return (double) buffer.getSample (0, i) / input.getSample (0, i - delay); };
        const auto filtered = level (c.switchOn ? changeAt + 2 * ramp - 1 : changeAt - 1);
        ASSERT_GT (std::abs (1.0 - filtered), 0.1);

        for (int n = 0; n < 2 * ramp; ++n)
        {
            const auto weight = (level (changeAt + n) - 1.0) / (filtered - 1.0);
            const auto progress = std::min (1.0, (n + 1.0) / ramp);
            ASSERT_NEAR (weight, c.switchOn ? progress : 1.0 - progress, 2.0e-3) << "at " << n;
        }
    }
}

TEST (EngineLoop, ToneFilterCornersMoveOverThirtyMilliseconds)
{
    // A tone at half the sample rate, whose level through a one-pole filter of coefficient c is
    // c / (2 - c) through the low-pass and 2 (1 - c) / (2 - c) through the high-pass. The filter
    // state follows within a few samples, so the level shows the coefficient, which moves in a
    // straight line over 1440 samples to the new corner.
    struct Case { bool highPass; float fromHz, toHz; };
    constexpr int changeAt = 4800, ramp = 1440, delay = 48;

    for (const auto& c : { Case { false, 1000.0f, 4000.0f }, Case { false, 4000.0f, 1000.0f },
                           Case { true, 500.0f, 2000.0f }, Case { true, 2000.0f, 500.0f } })
    {
        SCOPED_TRACE (testing::Message() << (c.highPass ? "high-pass " : "low-pass ") << c.fromHz << " -> " << c.toHz << " Hz");
        auto p = transparentWet (1.0);
        auto& hz = c.highPass ? p.highPassHz : p.lowPassHz;
        hz = c.fromHz;
        DelayEngine engine;
        prepare (engine, p);

        juce::AudioBuffer<float> buffer (1, changeAt + 2 * ramp);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, i % 2 == 0 ? 0.5f : -0.5f);

        const auto input = buffer;
        processRange (engine, buffer, 0, changeAt);
        hz = c.toHz;
        engine.setParameters (p, false);
        processRange (engine, buffer, changeAt, 2 * ramp);

        const auto level = [&] (double coefficient)
        {
            return c.highPass ? 2.0 * (1.0 - coefficient) / (2.0 - coefficient) : coefficient / (2.0 - coefficient);
        };

        const auto from = onePoleCoefficient (c.fromHz, rate), to = onePoleCoefficient (c.toHz, rate);

        for (int n = 0; n < 2 * ramp; ++n)
        {
            const auto coefficient = from + (to - from) * std::min (1.0, (n + 1.0) / ramp);
            const auto measured = (double) buffer.getSample (0, changeAt + n) / input.getSample (0, changeAt + n - delay);
            ASSERT_NEAR (measured, level (coefficient), 3.0e-3) << "at " << n;
        }
    }
}

TEST (EngineLoop, FeedbackLimiterHoldsALoudRepeatAtOnePointFiveWithTwoMillisecondAttackAndFourHundredMillisecondRelease)
{
    // The first repeat is 50 ms at 1.625, then 150 ms at 1.0; at feedback 0.75 the second repeat
    // is what the limiter let back into the line, g x 0.75 of the first. The limiter's envelope e
    // follows the repeat's level and its gain is g = 1.5 / e above 1.5, so the second repeat
    // gives the envelope as 1.5 x 0.75 x first / second. The other side carries only the quieter
    // level and is never limited.
    constexpr auto feedback = 0.75;
    constexpr auto delay = LoudRepeat::delay, loud = LoudRepeat::loud;
    const auto attack = 0.002 * rate, release = 0.4 * rate;

    for (const auto loudSide : { 0, 1 })
    {
        SCOPED_TRACE (loudSide);
        const auto output = render (LoudRepeat::parameters ((float) feedback), LoudRepeat::input (2, loudSide));
        const auto first = [&] (int n) { return (double) output.getSample (loudSide, delay + n); };
        const auto second = [&] (int n) { return (double) output.getSample (loudSide, 2 * delay + n); };
        const auto gain = [&] (int n) { return second (n) / (first (n) * feedback); };
        const auto envelope = [&] (int n) { return 1.5 / gain (n); };

        // Attack, from 0 towards 1.625: limiting starts where the envelope passes 1.5, and the
        // envelope then follows 1.625 (1 - e^(-t / 2 ms)).
        const auto onset = (int) std::ceil (attack * std::log (LoudRepeat::loudLevel / (LoudRepeat::loudLevel - 1.5))) - 1;

        for (int n = 0; n < loud; ++n)
        {
            if (n < onset - 1)
            {
                ASSERT_NEAR (gain (n), 1.0, 1.0e-6) << "at " << n;
            }
            else if (n > onset + 1)
            {
                ASSERT_NEAR (envelope (n), LoudRepeat::loudLevel * (1.0 - std::exp (-(n + 1) / attack)), 1.0e-4) << "at " << n;
            }
        }

        // Held: the loud repeat goes back into the loop at 1.5 x the feedback.
        EXPECT_NEAR (second (loud - 1) / feedback, 1.5, 1.0e-4);

        // Release, from 1.625 towards 1.0: limiting goes on until the envelope falls to 1.5,
        // 400 ms x ln (0.625 / 0.5) = 89.3 ms later, the envelope following 1 + 0.625 e^(-t / 400 ms).
        const auto end = (int) std::ceil (release * std::log (0.625 / 0.5)) - 1;

        for (int n = 0; n < LoudRepeat::quiet; ++n)
        {
            if (n < end - 1)
            {
                ASSERT_NEAR (envelope (loud + n), 1.0 + 0.625 * std::exp (-(n + 1) / release), 1.0e-4) << "at " << n;
            }
            else if (n > end + 1)
            {
                ASSERT_NEAR (gain (loud + n), 1.0, 1.0e-6) << "at " << n;
            }
        }

        // The quiet side: every repeat at 0.75 of the one before.
        const auto otherSide = 1 - loudSide;

        for (int n = 0; n < loud + LoudRepeat::quiet; ++n)
            ASSERT_NEAR (output.getSample (otherSide, 2 * delay + n), 0.75f, 1.0e-6f) << "at " << n;
    }
}

TEST (EngineLoop, FeedbackFromPointNineNineNineFiveUpIsFrozenAndUnlimited)
{
    // The loud repeat at 1.625 goes back through the limiter below 0.9995, as 1.5 x feedback;
    // from 0.9995 up it goes back as it is, times the feedback. Either way it is soft-clipped into
    // the line: softClip (1.5 x 0.9994) = 1.437, softClip (1.625 x 0.9995) = 1.4997.
    struct Case { float feedback; bool limited; };

    for (const auto& c : { Case { 0.9994f, true }, Case { 0.9995f, false }, Case { 1.0f, false } })
    {
        SCOPED_TRACE (c.feedback);
        const auto output = render (LoudRepeat::parameters (c.feedback), LoudRepeat::input (1, 0));
        const auto fedBack = c.feedback * (c.limited ? 1.5f : LoudRepeat::loudLevel);
        EXPECT_NEAR (output.getSample (0, 2 * LoudRepeat::delay + LoudRepeat::loud - 1), softClip (fedBack), 1.0e-5f);
    }
}

TEST (EngineLoop, FullFeedbackKeepsTheCharacterOutOfTheLoop)
{
    // At full feedback the loop returns the raw repeat: a burst then sounds exactly as a burst
    // played again every delay time into an engine without feedback. A loop that carried the
    // character would colour each round again. 483 samples is no multiple of a LoFi hold.
    constexpr int delay = 483, burst = 40, rounds = 5;

    for (const auto character : { 1, 2 })
    {
        SCOPED_TRACE (character);
        auto p = transparentWet (delay / 48.0);
        p.character = character;
        p.characterAmount = 1.0f;

        const auto bursts = noise (1, burst, 1.0f);
        juce::AudioBuffer<float> once (1, rounds * delay), everyRound (1, rounds * delay);
        once.clear();
        everyRound.clear();
        once.copyFrom (0, 0, bursts, 0, 0, burst);

        for (int round = 0; round < rounds; ++round)
            everyRound.copyFrom (0, round * delay, bursts, 0, 0, burst);

        auto looped = p, fed = p;
        looped.feedback = 1.0f;
        fed.feedback = 0.0f;
        const auto output = render (looped, once);
        EXPECT_TRUE (bitIdentical (output, render (fed, everyRound)));
        EXPECT_FALSE (bitIdentical (slice (output, delay, burst), slice (bursts, 0, burst), 0)); // coloured
    }
}

TEST (EngineLoop, FeedbackRampsOverTenMilliseconds)
{
    // A steady repeat at 0.5; the feedback changes from 0.8 to 0.2 while it passes, and the next
    // repeat shows the feedback of each sample.
    constexpr int delay = 12000, changeAt = delay + 1200, ramp = 480;
    auto p = transparentWet (250.0);
    p.feedback = 0.8f;
    DelayEngine engine;
    prepare (engine, p);

    juce::AudioBuffer<float> buffer (1, 3 * delay);
    buffer.clear();

    for (int i = 0; i < 4800; ++i)
        buffer.setSample (0, i, 0.5f);

    processRange (engine, buffer, 0, changeAt);
    p.feedback = 0.2f;
    engine.setParameters (p, false);
    processRange (engine, buffer, changeAt, 3 * delay - changeAt);

    for (int n = -10; n < 2 * ramp; ++n)
    {
        const auto feedback = buffer.getSample (0, changeAt + delay + n) / buffer.getSample (0, changeAt + n);
        const auto expected = n < 0 ? 0.8 : 0.8 - 0.6 * std::min (1.0, (n + 1.0) / ramp);
        ASSERT_NEAR (feedback, expected, 5.0e-5) << "at " << n;
    }
}
