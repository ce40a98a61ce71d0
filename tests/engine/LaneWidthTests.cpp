#include "DelayEngineTestAccess.h"
#include "EngineTestHelpers.h"
#include "engine/ModulatedPositions.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

// On processors with AVX2 the engine works eight floats and four doubles at a time, elsewhere four
// and two: both must give the same bits, or the engine would sound different from one machine to
// the next. The other engine tests run whichever this machine has; these run both side by side.
using namespace virelo;
using namespace virelo::modulation;

namespace
{
    template <typename Value>
    bool sameBits (const std::vector<Value>& a, const std::vector<Value>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (Value) * a.size()) == 0;
    }
}

TEST (LaneWidths, FourLaneSinesGiveTheBitsOfTwoLaneSines)
{
    if (! hasWideLanes())
        GTEST_SKIP() << "this processor has only the two-lane sines";

    juce::Random random (3);
    std::vector<double> phases;

    for (int i = 0; i < 200001; ++i)
        phases.push_back (random.nextInt (50) == 0 ? (random.nextDouble() - 0.1) * 8.0 : random.nextDouble() * highestPhase);

    phases[17] = std::numeric_limits<double>::quiet_NaN();

    std::vector<double> narrow (phases.size()), narrowShifted (phases.size()), wide (phases.size()), wideShifted (phases.size());
    approximateSines (phases.data(), narrow.data(), narrowShifted.data(), (int) phases.size(), false);
    approximateSines (phases.data(), wide.data(), wideShifted.data(), (int) phases.size(), true);

    EXPECT_TRUE (sameBits (narrow, wide));
    EXPECT_TRUE (sameBits (narrowShifted, wideShifted));
}

TEST (LaneWidths, FourLanePositionsGiveTheBitsOfTwoLanePositions)
{
    if (! hasWideLanes())
        GTEST_SKIP() << "this processor has only the two-lane positions";

    // Steady and moving depths and delays, reads far behind the writes and reads that wrap
    // round the line's ends, deep enough that some ends differ and the library sine is asked.
    juce::Random random (5);
    int fallbacks = 0;

    for (int trial = 0; trial < 3000; ++trial)
    {
        const auto length = 1 + random.nextInt (128);
        const auto perSample = random.nextBool();
        const auto deep = random.nextInt (8) == 0;
        const auto lineLength = deep ? 8000000 : 96000;
        const auto writeIndex = random.nextInt (4) == 0 ? lineLength - 1 - random.nextInt (130) : random.nextInt (lineLength);

        std::vector<double> phases ((size_t) length), sines ((size_t) length), shifted ((size_t) length);
        std::vector<double> depths ((size_t) length), delays ((size_t) length);
        auto phase = random.nextDouble() * 6.2;
        const auto increment = random.nextDouble() * 0.01;

        for (size_t i = 0; i < phases.size(); ++i)
        {
            phases[i] = phase;
            phase += increment;

            if (phase >= 6.283185307179586)
                phase -= 6.283185307179586;

            depths[i] = deep ? 2.0e6 : random.nextDouble() * 700.0;
            delays[i] = deep ? 4.0e6 : 1.0 + random.nextDouble() * 800.0;
        }

        approximateSines (phases.data(), sines.data(), shifted.data(), length);

        const auto fill = [&] (bool wide, std::vector<double>& positions, std::vector<int>& slots, std::vector<float>& fractions)
        {
            positions.assign ((size_t) length, 0.0);
            slots.assign ((size_t) length, 0);
            fractions.assign ((size_t) length, 0.0f);
            const auto highest = lineLength - 2.0;

            if (perSample)
                return detail::fillPositions<true> (phases.data(), 1.5707963267948966, shifted.data(), depths.data(), delays.data(),
                                                    highest, writeIndex, lineLength, positions.data(), slots.data(),
                                                    fractions.data(), length, wide);

            return detail::fillPositions<false> (phases.data(), 0.0, sines.data(), depths.data(), delays.data(), highest,
                                                 writeIndex, lineLength, positions.data(), slots.data(), fractions.data(),
                                                 length, wide);
        };

        std::vector<double> narrowPositions, widePositions;
        std::vector<int> narrowSlots, wideSlots;
        std::vector<float> narrowFractions, wideFractions;
        const auto narrowNearest = fill (false, narrowPositions, narrowSlots, narrowFractions);
        const auto wideNearest = fill (true, widePositions, wideSlots, wideFractions);

        ASSERT_EQ (narrowNearest, wideNearest) << "trial " << trial;
        ASSERT_TRUE (sameBits (narrowPositions, widePositions)) << "trial " << trial;
        ASSERT_TRUE (sameBits (narrowSlots, wideSlots)) << "trial " << trial;
        ASSERT_TRUE (sameBits (narrowFractions, wideFractions)) << "trial " << trial;

        for (int i = 0; i < length; ++i)
        {
            const auto sine = perSample ? shifted[(size_t) i] : sines[(size_t) i];
            const auto depth = depths[perSample ? (size_t) i : 0], delay = delays[perSample ? (size_t) i : 0];
            fallbacks += narrowPositions[(size_t) i] != limitPosition ((sine - sineErrorBound) * depth + delay, lineLength - 2.0);
        }
    }

    // The library sine must have been asked now and then for the comparison to cover it.
    EXPECT_GT (fallbacks, 20);
}

TEST (LaneWidths, EightLaneEngineGivesTheBitsOfFourLaneEngine)
{
    if (! virelo::hasWideLanes())
        GTEST_SKIP() << "this processor has only the four-lane engine";

    // Settings changed at random, sometimes at once; buffers of one, two and three channels and of
    // lengths that end runs of lanes anywhere; and short delays, which cut chunks into short runs.
    juce::Random random (9);
    DelayEngine wide, narrow;
    auto p = EngineParameters {};
    int clock = 0;

    for (int block = 0; block < 1500; ++block)
    {
        if (block % 500 == 0)
        {
            for (auto* engine : { &wide, &narrow })
                engine->prepare (block == 500 ? 44100.0 : 48000.0, 512, 2);

            DelayEngineTestAccess::useNarrowLanes (narrow);
        }

        if (random.nextInt (4) == 0)
            p = engine_test::varySnapshot (p, random);

        if (random.nextInt (10) == 0)
            p.leftDelayMs = 1.0 + random.nextDouble() * 5.0;

        for (auto* engine : { &wide, &narrow })
            engine->setParameters (p, false);

        const int sizes[] { 1, 5, 8, 13, 128, 300, 512 };
        juce::AudioBuffer<float> input (1 + random.nextInt (3), sizes[random.nextInt ((int) std::size (sizes))]);
        engine_test::fillVaried (input, random, clock);

        auto wideOutput = input, narrowOutput = input;
        wide.process (wideOutput);
        narrow.process (narrowOutput);

        ASSERT_TRUE (engine_test::bitIdentical (wideOutput, narrowOutput)) << "block " << block;
    }
}
