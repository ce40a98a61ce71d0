#include "EngineTestHelpers.h"
#include "engine/Sine.h"

#include <hwy/targets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <thread>
#include <vector>

// The modulation's sine, shared by the engine and the per-sample model of the engine tests, so
// the bit-exactness test cannot catch a fault in it: it is held here to the long double sinl of
// the library, through every instruction set this processor has that the engine is built for.
namespace
{
    constexpr double domainEnd = 8.0;
    constexpr long double pi = 3.141592653589793238462643383279502884L;

    uint64_t bitsOf (double x)
    {
        uint64_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    /** A well-mixed 64-bit value for each index (splitmix64), for phases that do not follow a
        pattern. */
    uint64_t scrambled (uint64_t i)
    {
        auto z = i * 0x9e3779b97f4a7c15u + 0x2545f4914f6cdd1du;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

    /** A value in [0, 1) from the index. */
    double fractionOf (uint64_t i)
    {
        return (double) (scrambled (i) >> 11) * 0x1.0p-53;
    }

    /** Each of the processor's targets that the engine is built for in turn, through the same
        dispatch that sinesOf() takes, without a word in the output: the exhaustive test goes
        through them once for each part of its phases. */
    template <typename Check>
    void forEachTarget (Check&& check)
    {
        for (const auto target : hwy::SupportedAndGeneratedTargets())
        {
            hwy::SetSupportedTargetsForTest (target);

            // The first call after the change chooses the target; it must be the one asked for.
            double phase = 1.0, sine = 0.0;
            virelo::sinesOf (&phase, &sine, 1);
            hwy::ChosenTarget expected;
            expected.Update (target);
            EXPECT_EQ (hwy::GetChosenTarget().GetIndex(), expected.GetIndex()) << hwy::TargetName (target);

            check();
        }

        hwy::SetSupportedTargetsForTest (0);
    }

    /** Phases where mistakes would show first: around each multiple of pi / 2 in the domain (the
        zeros of the sine at pi and 2 pi, where the reduced phase is smallest and must be most
        precise, and the peaks), each odd multiple of pi / 4 (where the quadrant changes), where the
        sine crosses a power of two (where its unit in the last place changes), tiny phases, the
        doubles near the double nearest pi at every distance, and the ends of the domain. */
    std::vector<double> edgePhases()
    {
        std::vector<double> phases { 0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min() };

        const auto addAround = [&phases] (long double centre, int count)
        {
            const auto nearest = (double) centre;
            auto up = nearest, down = nearest;
            phases.push_back (nearest);

            for (int i = 0; i < count; ++i)
            {
                up = std::nextafter (up, domainEnd);
                down = std::nextafter (down, 0.0);
                phases.push_back (up);
                phases.push_back (down);
            }
        };

        for (int m = 1; m <= 5; ++m)
            addAround (pi * m / 2, 4096);

        for (int m = 1; m <= 9; m += 2)
            addAround (pi * m / 4, 4096);

        for (int e = 1; e <= 30; ++e)
        {
            const auto angle = asinl (std::ldexp (1.0L, -e));

            for (const auto phase : { angle, pi - angle, pi + angle, 2 * pi - angle, 2 * pi + angle })
                addAround (phase, 256);
        }

        for (int e = -1074; e < 3; ++e)
            addAround (std::ldexp (1.0L, e), 2);

        const auto nearestPi = (double) pi;
        const auto unitAtPi = std::nextafter (nearestPi, domainEnd) - nearestPi;

        for (int e = 0; e < 52; ++e)
            for (const auto direction : { -1.0, 1.0 })
                for (int j = -3; j <= 3; ++j)
                    phases.push_back (nearestPi + direction * std::ldexp (unitAtPi, e) + j * unitAtPi);

        addAround ((long double) std::nextafter (2.0 * nearestPi, 0.0), 16);
        addAround (domainEnd, 64);
        phases.erase (std::remove_if (phases.begin(), phases.end(), [] (double x) { return ! (x >= 0.0 && x < domainEnd); }),
                      phases.end());
        return phases;
    }

    struct Tally
    {
        long double worst = 0;
        double worstPhase = 0;
        uint64_t notCorrectlyRounded = 0, count = 0;

        void add (const Tally& other)
        {
            if (other.worst > worst)
            {
                worst = other.worst;
                worstPhase = other.worstPhase;
            }

            notCorrectlyRounded += other.notCorrectlyRounded;
            count += other.count;
        }
    };

    /** Splits [0, count) into one part for each thread and runs work (begin, end, thread) on each. */
    template <typename Work>
    void inParallel (size_t count, size_t numThreads, Work&& work)
    {
        std::vector<std::thread> threads;

        for (size_t t = 0; t < numThreads; ++t)
            threads.emplace_back ([&work, t, count, numThreads] { work (count * t / numThreads, count * (t + 1) / numThreads, t); });

        for (auto& thread : threads)
            thread.join();
    }
}

TEST (SharedSine, WithinOneUnitInTheLastPlaceForEveryPhase)
{
    // The reference itself is right next to a zero, where a sine with a short pi would not be.
    ASSERT_LT (std::abs (sinl ((long double) (double) pi) / 1.2246467991473531772260659322750012e-16L - 1), 1e-18L);

    const auto numThreads = (size_t) std::clamp (std::thread::hardware_concurrency(), 1u, 4u);
    const auto targets = hwy::SupportedAndGeneratedTargets();
    std::vector<Tally> tallies (targets.size());

    // About 10^8 phases, one in each of as many equal steps across the domain at a place that
    // follows no pattern, in chunks, each measured against sinl once and then through each target.
    constexpr size_t chunkSize = size_t { 1 } << 20;
    constexpr size_t numChunks = 96;
    constexpr auto numSpread = (double) (chunkSize * numChunks);
    const auto edges = edgePhases();

    std::vector<double> phases, sines;
    std::vector<long double> exact, unitsPerError;

    for (size_t chunk = 0; chunk <= numChunks; ++chunk)
    {
        const auto isEdges = chunk == numChunks;
        const auto size = isEdges ? edges.size() : chunkSize;
        phases.resize (size);
        exact.resize (size);
        unitsPerError.resize (size);
        sines.resize (size);

        inParallel (size, numThreads, [&] (size_t begin, size_t end, size_t)
        {
            for (auto i = begin; i < end; ++i)
            {
                const auto index = chunk * chunkSize + i;
                phases[i] = isEdges ? edges[i]
                                    : std::min (((double) index + fractionOf (index)) / numSpread * domainEnd, std::nextafter (domainEnd, 0.0));
                exact[i] = sinl ((long double) phases[i]);

                // Errors are measured in units in the last place of the correctly rounded sine,
                // the double nearest sinl (sinl is within about 2^-63 of the sine, far less).
                unitsPerError[i] = std::ldexp (1.0L, 52 - std::max (std::ilogb ((double) exact[i]), -1022));
            }
        });

        size_t targetIndex = 0;

        forEachTarget ([&]
        {
            std::vector<Tally> parts (numThreads);

            inParallel (size, numThreads, [&] (size_t begin, size_t end, size_t thread)
            {
                virelo::sinesOf (phases.data() + begin, sines.data() + begin, (int) (end - begin));
                auto& part = parts[thread];

                for (auto i = begin; i < end; ++i)
                {
                    const auto error = std::abs ((long double) sines[i] - exact[i]) * unitsPerError[i];

                    if (! (error <= part.worst))
                    {
                        part.worst = std::isnan (error) ? std::numeric_limits<long double>::infinity() : error;
                        part.worstPhase = phases[i];
                    }

                    part.notCorrectlyRounded += sines[i] != (double) exact[i] ? 1u : 0u;
                }

                part.count += end - begin;
            });

            for (const auto& part : parts)
                tallies[targetIndex].add (part);

            ++targetIndex;
        });
    }

    for (size_t t = 0; t < targets.size(); ++t)
    {
        const auto& tally = tallies[t];
        std::cout << hwy::TargetName (targets[t]) << ": " << tally.count << " phases, worst error "
                  << (double) tally.worst << " units in the last place at phase " << std::hexfloat << tally.worstPhase
                  << std::defaultfloat << ", " << tally.notCorrectlyRounded << " not correctly rounded\n";

        EXPECT_LT (tally.worst, 1.0L) << hwy::TargetName (targets[t]) << " at phase " << std::hexfloat << tally.worstPhase;
        EXPECT_GE (tally.count, uint64_t { 100000000 });

        // Most results are the correctly rounded sine (about 97 in 100); the rest its neighbours.
        EXPECT_LT (tally.notCorrectlyRounded, tally.count / 25) << hwy::TargetName (targets[t]);
    }
}

TEST (SharedSine, OneValueAtATimeGivesTheBitsOfTheLanes)
{
    // The engine's lanes and the per-sample model must agree bit for bit, whichever target runs
    // the lanes, for every phase: runs that move slowly as the engine's do (whole vectors in one
    // quadrant, or the right side's in the next), runs in no order (vectors that mix quadrants),
    // the edges, and phases outside the domain. Runs of every length from one to seventeen cover
    // whole and partial vectors of every width.
    std::vector<double> phases;

    for (const auto rate : { 0.05, 1.0, 7.3, 20.0, 1000.0 })
    {
        auto phase = fractionOf ((uint64_t) rate) * 6.0;
        const auto step = rate * 6.283185307179586 / 48000.0;

        for (int i = 0; i < 20000; ++i)
        {
            phases.push_back (phase);
            phases.push_back (phase + 1.5707963267948966);
            phase += step;

            if (phase >= 6.283185307179586)
                phase -= 6.283185307179586;
        }
    }

    for (uint64_t i = 0; i < 200000; ++i)
        phases.push_back (fractionOf (i) * domainEnd);

    const auto edges = edgePhases();
    phases.insert (phases.end(), edges.begin(), edges.end());

    for (const auto outside : { -0.0, -1.0, -7.9, 8.0, 9.5, 100.0, 1.0e6, 0x1.0p51, 0x1.0p52, 1.0e20, 1.0e300,
                                std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN() })
        phases.push_back (outside);

    std::vector<double> sines (phases.size());

    engine_test::forEachInstructionSet ([&]
    {
        std::fill (sines.begin(), sines.end(), 0.0);

        for (size_t start = 0, length = 1; start < phases.size(); start += length, length = length % 17 + 1)
            virelo::sinesOf (phases.data() + start, sines.data() + start, (int) std::min (length, phases.size() - start));

        for (size_t i = 0; i < phases.size(); ++i)
            ASSERT_EQ (bitsOf (virelo::sineOf (phases[i])), bitsOf (sines[i])) << "at phase " << std::hexfloat << phases[i];
    });
}

TEST (SharedSine, OutsideTheDomainAFiniteValueOrNotANumber)
{
    const auto infinity = std::numeric_limits<double>::infinity();

    for (const auto phase : { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), infinity, -infinity })
        EXPECT_TRUE (std::isnan (virelo::sineOf (phase))) << phase;

    // Finite phases of every size and sign, up to the largest double.
    for (uint64_t i = 0; i < 100000; ++i)
    {
        const auto magnitude = std::ldexp (1.0 + fractionOf (i), (int) (scrambled (i + 7) % 2100) - 1075);
        const auto phase = i % 2 == 0 ? magnitude : -magnitude;
        const auto sine = virelo::sineOf (std::isfinite (phase) ? phase : std::numeric_limits<double>::max());
        EXPECT_TRUE (std::isnan (sine) || std::abs (sine) <= 1.0) << std::hexfloat << phase;
    }
}
