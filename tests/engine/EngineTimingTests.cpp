#include "DelayEngineTestAccess.h"
#include "EngineTestHelpers.h"
#include "helpers/SignalMeasurements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Where and when the lines are read: the delay time of each side, its glide and its modulation,
// measured on the output. A straight-line input shows, sample by sample, how far back it was read.
using namespace engine_test;
using namespace virelo::test;

namespace
{
    /** The fraction of a delay change still to go t seconds after it was asked for, for a glide
        pulled towards its target with time constant `pull` while its speed follows with time
        constant `smoothing`: the solution of smoothing x'' + x' + x / pull = 0 from rest. */
    double glideRemaining (double t, double pull, double smoothing)
    {
        const auto root = std::sqrt (1.0 - 4.0 * smoothing / pull);
        const auto slow = (root - 1.0) / (2.0 * smoothing), fast = (-root - 1.0) / (2.0 * smoothing);
        return (fast * std::exp (slow * t) - slow * std::exp (fast * t)) / (fast - slow);
    }

    /** Linear or Catmull-Rom read, in double precision, of a history of written values (zero
        before the first) at a delay behind the sample `now`. */
    double interpolate (const juce::AudioBuffer<float>& written, int now, double delay, bool cubic)
    {
        const auto position = now - delay;
        const auto i0 = (int) std::floor (position);
        const auto t = position - i0;
        const auto at = [&] (int i) { return i < 0 ? 0.0 : (double) written.getSample (0, i); };
        const auto xm1 = at (i0 - 1), x0 = at (i0), x1 = at (i0 + 1), x2 = at (i0 + 2);

        if (! cubic)
            return x0 + (x1 - x0) * t;

        return (((1.5 * x0 - 0.5 * xm1 - 1.5 * x1 + 0.5 * x2) * t
                 + (xm1 - 2.5 * x0 + 2.0 * x1 - 0.5 * x2)) * t
                + (0.5 * x1 - 0.5 * xm1)) * t + x0;
    }

    /** A mono straight line run through an engine whose left delay changes, with ramps, at sample
        `changeAt`; returns how far back each output sample was read. */
    std::vector<double> delaysAcrossAChange (double fromMs, double toMs, int changeAt, int numSamples)
    {
        const auto line = renderWithChange (transparentWet (fromMs), transparentWet (toMs),
                                            straightLine (1, numSamples, -1.0, 1.0), changeAt);
        return delaysReadFromLine (line, 0, -1.0, 1.0);
    }
}

TEST (EngineTiming, EachRoutingReadsEachSideAtItsDelayTime)
{
    // An impulse on both inputs: the first sound on each side comes one delay time later (in
    // Ping-Pong the left side hears it only after the right repeat has crossed over).
    struct Case { double requestedRate; int routing; double leftMs, rightMs; int firstLeft, firstRight; };
    constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();

    for (const auto& c : { Case { 48000.0, 1, 10.0, 25.0, 480, 1200 },     // Dual: a time per side
                           Case { 48000.0, 0, 10.0, 25.0, 480, 480 },      // Stereo: the left time on both
                           Case { 48000.0, 3, 10.0, 25.0, 480, 480 },      // any other routing as Stereo
                           Case { 48000.0, 2, 10.0, 25.0, 960, 480 },      // Ping-Pong: the left time
                           Case { 48000.0, 1, 0.5, 0.2, 48, 48 },          // at least 1 ms
                           Case { 8000.0, 1, 20000.0, 30.0, 128000, 240 }, // at most 16 s
                           Case { 44100.0, 1, 10.0, 25.0, 441, 1102 },     // 25 ms: 1102.5 samples, read between two
                           Case { 4000.0, 1, 10.0, 25.0, 80, 200 },        // rates that are unusable run at 8 kHz
                           Case { 0.0, 1, 10.0, 25.0, 80, 200 },
                           Case { notANumber, 1, 10.0, 25.0, 80, 200 },
                           Case { std::numeric_limits<double>::infinity(), 1, 10.0, 25.0, 80, 200 } })
    {
        SCOPED_TRACE (testing::Message() << c.requestedRate << " Hz, routing " << c.routing << ", "
                                         << c.leftMs << " / " << c.rightMs << " ms");
        auto p = transparentWet (c.leftMs);
        p.rightDelayMs = c.rightMs;
        p.routing = c.routing;
        p.feedback = 0.5f;

        const auto output = render (p, impulse (2, std::max (c.firstLeft, c.firstRight) + 10), c.requestedRate);
        EXPECT_EQ (firstNonZero (output, 0), c.firstLeft);
        EXPECT_EQ (firstNonZero (output, 1), c.firstRight);
    }
}

TEST (EngineTiming, WholeSampleDelaysReturnTheWrittenValues)
{
    struct Case { double rate; int numChannels, numSamples; };

    // The last case runs on past the end of the lines (16.1 s at 8 kHz), where the writes wrap.
    for (const auto& c : { Case { 48000.0, 1, 2000 }, Case { 48000.0, 2, 2000 }, Case { 8000.0, 1, 130000 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.numChannels << " channels");
        const auto delay = (int) (c.rate / 1000.0);
        const auto input = noise (c.numChannels, c.numSamples);
        const auto output = render (transparentWet (1.0), input, c.rate);

        // Mono is exact; in stereo the mid/side width stage at width 1 may round.
        const auto tolerance = c.numChannels == 1 ? 0.0f : 1.0e-7f;

        for (int channel = 0; channel < c.numChannels; ++channel)
            for (int i = 0; i < c.numSamples; ++i)
                ASSERT_NEAR (output.getSample (channel, i), i < delay ? 0.0f : input.getSample (channel, i - delay), tolerance) << i;
    }
}

TEST (EngineTiming, GlideSettlesWithItsSixtyAndFourMillisecondTimeConstants)
{
    // Changes of 50 ms, small enough that the glide never reaches its speed limit.
    struct Case { double fromMs, toMs; };
    constexpr int changeAt = 9600;

    for (const auto& c : { Case { 100.0, 150.0 }, Case { 150.0, 100.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.fromMs << " -> " << c.toMs << " ms");
        const auto delays = delaysAcrossAChange (c.fromMs, c.toMs, changeAt, changeAt + 20000);
        const auto from = c.fromMs * 48.0, to = c.toMs * 48.0;
        const auto remaining = [&] (int i) { return (to - delays[(size_t) i]) / (to - from); };

        EXPECT_NEAR (remaining (changeAt - 1), 1.0, 1.0e-5);

        // Sample changeAt + n - 1 has glided n steps.
        for (const auto ms : { 5, 10, 20, 40, 60, 120, 240, 400 })
            EXPECT_NEAR (remaining (changeAt + ms * 48 - 1), glideRemaining (ms / 1000.0, 0.06, 0.004), 1.0e-3) << ms << " ms";

        for (int i = changeAt; i < (int) delays.size(); ++i)
            ASSERT_LE (remaining (i), remaining (i - 1) + 1.0e-5) << i; // never turns back or overshoots
    }
}

TEST (EngineTiming, GlideNeverMovesMoreThanThreeSamplesPerSampleAndLargeChangesMoveThatFast)
{
    // 900 ms of change: the pull alone would ask for 15 samples per sample.
    struct Case { double fromMs, toMs; };
    constexpr int changeAt = 60000, window = 96;

    for (const auto& c : { Case { 100.0, 1000.0 }, Case { 1000.0, 100.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.fromMs << " -> " << c.toMs << " ms");
        const auto delays = delaysAcrossAChange (c.fromMs, c.toMs, changeAt, changeAt + 24000);
        auto fastest = 0.0;
        auto samplesAtTheLimit = 0;

        for (auto i = (size_t) changeAt; i + window < delays.size(); ++i)
        {
            const auto speed = std::abs (delays[i + window] - delays[i]) / window;
            fastest = std::max (fastest, speed);
            samplesAtTheLimit += speed > 2.995 ? 1 : 0;
        }

        EXPECT_NEAR (fastest, 3.0, 1.0e-3);
        EXPECT_GT (samplesAtTheLimit, 9600); // over 200 ms at full speed
    }
}

TEST (EngineTiming, GlideReadsCubicWhileMovingAndLandsExactlyOnItsTarget)
{
    // Two mono engines glide alike: one hears a straight line, which shows the delay read at each
    // sample; the other a tone on which linear and cubic reads differ clearly.
    struct Case { double fromMs, toMs; };
    constexpr int changeAt = 30000, numSamples = changeAt + 120000;

    for (const auto& c : { Case { 375.0, 500.0 }, Case { 500.0, 375.0 }, Case { 375.0, 500.01 } })
    {
        SCOPED_TRACE (testing::Message() << c.fromMs << " -> " << c.toMs << " ms");
        const auto delays = delaysAcrossAChange (c.fromMs, c.toMs, changeAt, numSamples);

        juce::AudioBuffer<float> tone (1, numSamples);

        for (int i = 0; i < numSamples; ++i)
            tone.setSample (0, i, 0.8f * (float) std::sin (0.9 * i));

        const auto heard = renderWithChange (transparentWet (c.fromMs), transparentWet (c.toMs), tone, changeAt);

        int cubicReads = 0, linearReads = 0;

        for (int i = changeAt; i < numSamples - 20000; ++i)
        {
            const auto delay = delays[(size_t) i];
            const auto cubic = interpolate (tone, i, delay, true), linear = interpolate (tone, i, delay, false);

            if (std::abs (delay - delays[(size_t) i - 1]) > 0.01 && std::abs (cubic - linear) > 0.05)
            {
                const auto output = heard.getSample (0, i);
                ASSERT_LT (std::abs (output - cubic), std::abs (output - linear)) << "at " << i;
                ++cubicReads;
            }
        }

        EXPECT_GT (cubicReads, 1000);

        // Landed: read linearly at exactly the target, a whole number of samples giving the
        // written value itself.
        const auto target = c.toMs * 48.0;

        for (int i = numSamples - 20000; i < numSamples; ++i)
        {
            const auto linear = interpolate (tone, i, target, false);
            ASSERT_NEAR (heard.getSample (0, i), linear, 1.0e-6) << "at " << i;

            if (target == std::floor (target))
            {
                ASSERT_EQ (heard.getSample (0, i), tone.getSample (0, i - (int) target)) << "at " << i;
            }

            linearReads += std::abs (interpolate (tone, i, target, true) - linear) > 1.0e-3 ? 1 : 0;
        }

        EXPECT_EQ (linearReads > 0, target != std::floor (target));
    }
}

namespace
{
    /** The modulation of a stereo straight line read through an engine at a base delay: for each
        sample, how far each side's read is from the base delay, as a point (left, right). */
    struct ModulationTrace
    {
        std::vector<double> left, right;

        double swing (size_t i) const     { return std::hypot (left[i], right[i]); }
        double phase (size_t i) const     { return std::atan2 (left[i], right[i]); } // left = sin, right = cos
    };

    ModulationTrace traceModulation (const juce::AudioBuffer<float>& output, double baseDelay)
    {
        ModulationTrace trace { delaysReadFromLine (output, 0, -1.0, 1.0), delaysReadFromLine (output, 1, -1.0, 1.0) };

        for (size_t i = 0; i < trace.left.size(); ++i)
        {
            trace.left[i] -= baseDelay;
            trace.right[i] -= baseDelay;
        }

        return trace;
    }
}

TEST (EngineTiming, ModulationSwingsTwelveMillisecondsTimesDepthWithTheRightSideAQuarterCycleAhead)
{
    // With the left side at sin (phase) and the right a quarter cycle ahead at cos (phase), the
    // two sides' excursions trace a circle whose radius is the swing, at the modulation rate,
    // from phase 0 at preparation.
    struct Case { double rate; float depth, rateHz; int numSamples; };

    for (const auto& c : { Case { 48000.0, 0.25f, 5.0f, 24000 }, Case { 48000.0, 1.0f, 2.0f, 40000 },
                           Case { 44100.0, 0.5f, 7.0f, 24000 },
                           Case { 8000.0, 1.0f, 10.0f, 140000 } }) // 170 cycles, past the end of the lines
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, depth " << c.depth << ", " << c.rateHz << " Hz");
        auto p = transparentWet (100.0);
        p.modDepth = c.depth;
        p.modRateHz = c.rateHz;

        const auto baseDelay = c.rate * 0.1, swing = c.depth * 0.012 * c.rate;
        const auto trace = traceModulation (render (p, straightLine (2, c.numSamples, -1.0, 1.0), c.rate), baseDelay);

        for (auto i = (size_t) (baseDelay + swing) + 8; i < trace.left.size(); ++i)
        {
            const auto expectedPhase = juce::MathConstants<double>::twoPi * c.rateHz * (double) i / c.rate;
            ASSERT_NEAR (trace.swing (i), swing, 2.0e-3 * swing + 0.02) << "at " << i;
            ASSERT_NEAR (angleBetween (trace.phase (i), expectedPhase), 0.0, 2.0e-3 + 0.02 / swing) << "at " << i;
        }
    }
}

TEST (EngineTiming, ModulationDepthAndRateRampOverFiftyMilliseconds)
{
    constexpr int changeAt = 9600, ramp = 2400, numSamples = 24000;
    constexpr auto depthFrom = 0.25, depthTo = 1.0, rateFrom = 2.0, rateTo = 8.0;

    auto from = transparentWet (100.0);
    from.modDepth = (float) depthFrom;
    from.modRateHz = (float) rateFrom;
    auto to = from;
    to.modDepth = (float) depthTo;
    to.modRateHz = (float) rateTo;
    const auto output = renderWithChange (from, to, straightLine (2, numSamples, -1.0, 1.0), changeAt);

    const auto trace = traceModulation (output, 4800.0);
    const auto progress = [] (int n) { return std::min (1.0, (n + 1.0) / ramp); }; // after n + 1 steps
    auto phase = juce::MathConstants<double>::twoPi * rateFrom * changeAt / rate;

    for (int n = 0; changeAt + n < numSamples; ++n)
    {
        const auto i = (size_t) (changeAt + n);
        const auto swing = (depthFrom + (depthTo - depthFrom) * progress (n)) * 0.012 * rate;
        ASSERT_NEAR (trace.swing (i), swing, 2.0e-3 * swing + 0.02) << "at " << n;
        ASSERT_NEAR (angleBetween (trace.phase (i), phase), 0.0, 2.0e-3) << "at " << n;

        // Each sample moves the phase on at the rate of that sample.
        phase += juce::MathConstants<double>::twoPi * (rateFrom + (rateTo - rateFrom) * progress (n)) / rate;
    }
}

TEST (EngineTiming, ModulationDeeperThanTheDelayNeverBringsBackWhatPlayedALineAgo)
{
    // A swing deeper than the delay pulls the reads up to the newest samples once a cycle: a
    // chorus or flanger setting. The slot about to be written still holds the line's oldest
    // sample, and no read may reach it. After a full line of loud noise and then silence, with no
    // feedback, the output is exactly silent once the deepest read (the delay plus the swing, and
    // the cubic read's sample beyond) has passed the last noise sample, for two whole cycles.
    struct Case { double rate, delayMs; float depth, rateHz; };

    forEachInstructionSet ([]
    {
        for (const auto& c : { Case { 48000.0, 5.0, 0.5f, 2.0f }, Case { 8000.0, 1.0, 0.1f, 0.5f } })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.delayMs << " ms, depth " << c.depth << ", "
                                             << c.rateHz << " Hz");
            auto p = transparentWet (c.delayMs);
            p.modDepth = c.depth;
            p.modRateHz = c.rateHz;

            DelayEngine engine;
            prepare (engine, p, c.rate);

            const auto noiseLength = (int) DelayEngineTestAccess::line (engine, 0).size();
            const auto deepestRead = (int) std::ceil ((c.delayMs * 0.001 + c.depth * 0.012) * c.rate) + 2;
            const auto silenceLength = deepestRead + (int) std::ceil (2.0 * c.rate / c.rateHz);

            auto buffer = noise (2, noiseLength + silenceLength, 1.0f);

            for (int channel = 0; channel < 2; ++channel)
                buffer.clear (channel, noiseLength, silenceLength);

            processRange (engine, buffer, 0, buffer.getNumSamples());

            for (int channel = 0; channel < 2; ++channel)
            {
                auto sounding = 0, first = -1;
                auto loudest = 0.0f;

                for (int i = noiseLength + deepestRead; i < buffer.getNumSamples(); ++i)
                {
                    if (const auto sample = buffer.getSample (channel, i); sample != 0.0f)
                    {
                        first = first < 0 ? i - noiseLength : first;
                        loudest = std::max (loudest, std::abs (sample));
                        ++sounding;
                    }
                }

                EXPECT_EQ (sounding, 0) << "channel " << channel << ": the first " << first
                                        << " samples into the silence, the loudest " << loudest;
            }
        }
    });
}
