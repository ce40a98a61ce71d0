#include "engine/ModulatedPositions.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace virelo;
using namespace virelo::modulation;

namespace
{
    constexpr double halfPi = 1.5707963267948966;
}

TEST (ModulatedPositions, ApproximateSinesStayFarInsideTheirBound)
{
    // Phases over the whole accepted range, dense near the quadrant edges where the
    // reduction changes between sine and cosine; an odd count, so the last goes one at a time.
    std::vector<double> phases;
    juce::Random random (7);

    for (int i = 0; i < 400000; ++i)
        phases.push_back (random.nextDouble() * highestPhase);

    for (int quadrant = 0; quadrant <= 4; ++quadrant)
        for (int step = -2000; step <= 2000; ++step)
            phases.push_back ((quadrant + 0.5) * halfPi + step * 1.0e-13);

    std::vector<double> sines (phases.size()), shiftedSines (phases.size());
    approximateSines (phases.data(), sines.data(), shiftedSines.data(), (int) phases.size());
    double worst = 0.0;

    for (size_t i = 0; i < phases.size(); ++i)
    {
        const auto [sine, shiftedSine] = approximateSines (phases[i]);
        const auto expected = std::sin (phases[i]), expectedShifted = std::sin (phases[i] + halfPi);

        worst = std::max ({ worst, std::abs (sine - expected), std::abs (shiftedSine - expectedShifted),
                            std::abs (sines[i] - expected), std::abs (shiftedSines[i] - expectedShifted) });
    }

    EXPECT_LT (worst, sineErrorBound / 10.0);

    // Outside the range nothing is known.
    for (const auto phase : { -1.0e-300, -1.0, highestPhase, 100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        double sine, shiftedSine;
        approximateSines (&phase, &sine, &shiftedSine, 1);
        EXPECT_TRUE (std::isnan (sine) && std::isnan (shiftedSine) && std::isnan (approximateSines (phase).first)) << phase;

        const double pair[] { phase, 1.0 };
        double sinePair[2], shiftedPair[2];
        approximateSines (pair, sinePair, shiftedPair, 2);
        EXPECT_TRUE (std::isnan (sinePair[0]) && std::isnan (shiftedPair[0]) && ! std::isnan (sinePair[1])) << phase;
    }
}

TEST (ModulatedPositions, ReadsAlikeOnlyWhenEverythingBetweenReadsAlike)
{
    // Pairs of delays a few units of rounding apart around the places where a read changes:
    // a slot edge, a fraction that rounds differently, the wrap at the write index (where a
    // delay just above it rounds into the line's end) and the line's end itself.
    constexpr int n = 96000;
    juce::Random random (11);
    int alike = 0, differing = 0;

    for (int trial = 0; trial < 200000; ++trial)
    {
        const auto write = random.nextInt (4) == 0 ? random.nextInt (3) : random.nextInt (n);
        const double centres[] { (double) write, (double) write + 1.0, write + 0.5, (double) write - n + 2.0,
                                 1.0 + random.nextInt (n - 3) + 0.25 };
        const auto centre = centres[random.nextInt ((int) std::size (centres))];
        const auto spread = std::ldexp (1.0, -30 - random.nextInt (22));
        auto low = limitPosition (centre - spread * random.nextDouble(), n - 2.0);
        auto high = limitPosition (centre + spread * random.nextDouble(), n - 2.0);

        if (! readsAlike (low, high, write, n))
        {
            ++differing;
            continue;
        }

        ++alike;

        for (int step = 1; step < 8; ++step)
        {
            const auto between = low + (high - low) * step / 8.0;
            ASSERT_EQ (readOf (between, write, n), readOf (low, write, n)) << "write " << write << ", delay " << between;
        }
    }

    // Both answers must have been seen plenty for the check above to mean anything.
    EXPECT_GT (alike, 20000);
    EXPECT_GT (differing, 20000);
}

TEST (ModulatedPositions, FillReadsExactlyAsTheLibrarySine)
{
    struct Case
    {
        const char* what;
        double shift, depth, delay;
        int lineLength, writeIndex;
        double phase, increment;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN();

    const Case cases[] {
        { "defaults at 48 kHz",                   0.0,    172.8, 18000.0,  772800, 1000,   0.0,  2.0e-4 },
        { "deep and slow near the line's end",    0.0,    691.2, 772700.0, 772800, 772790, 1.0,  6.5e-6 },
        { "reads crossing the write index",       halfPi, 12.0,  13.0,     128800, 128700, 4.0,  1.3e-2 },
        { "limited at one sample",                0.0,    96.0,  1.0,      128800, 5,      0.5,  1.0e-3 },
        { "the right-hand side",                  halfPi, 57.6,  24000.0,  772800, 42,     5.0,  1.0e-4 },
        { "phases outside the accepted range",    halfPi, 57.6,  24000.0,  772800, 0,      -1.0, 0.75 },
        { "a phase that is not a number",         0.0,    57.6,  24000.0,  772800, 0,      nan,  0.0 },
        { "so deep that many ends differ",        halfPi, 2.0e6, 4.0e6,    8000000, 7900000, 2.0, 3.0e-4 },
    };

    // Where the sine is known, positions other than the low end of their interval come from
    // the library sine: the ends differed.
    int endsDiffered = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto highest = c.lineLength - 2.0;

        for (int block = 0; block < 64; ++block)
        {
            double phases[127], sines[127], shiftedSines[127], positions[127];
            const auto length = block % 2 == 0 ? 127 : 126;

            for (int i = 0; i < length; ++i)
                phases[i] = c.phase + (block * 127 + i) * c.increment;

            approximateSines (phases, sines, shiftedSines, length);
            const auto write = (c.writeIndex + block * 127) % c.lineLength;
            fillPositions (phases, c.shift, c.shift == 0.0 ? sines : shiftedSines, c.depth, c.delay, highest,
                           write, c.lineLength, positions, length);

            for (int i = 0; i < length; ++i)
            {
                const auto expected = limitPosition (std::sin (phases[i] + c.shift) * c.depth + c.delay, highest);
                const auto sampleWrite = (write + i) % c.lineLength;
                ASSERT_EQ (readOf (positions[i], sampleWrite, c.lineLength), readOf (expected, sampleWrite, c.lineLength))
                    << "block " << block << ", sample " << i;

                const auto sine = c.shift == 0.0 ? sines[i] : shiftedSines[i];
                endsDiffered += ! std::isnan (sine) && positions[i] != limitPosition ((sine - sineErrorBound) * c.depth + c.delay, highest);
            }
        }
    }

    EXPECT_GT (endsDiffered, 100);
}
