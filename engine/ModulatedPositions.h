#pragma once

#include "engine/Lanes.h"
#include "engine/ReadPosition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

/*  The modulated read positions, sin(phase) * depth + delay limited to the line, without a
    library sine for every sample and with the very reads the library sine gives.

    All a read takes from its position is the slot it starts at and its fraction as a float:
    far coarser than the double it comes from. So a cheap sine is good enough whenever it
    provably leads to the same read. The cheap sine lies well within sineErrorBound of the
    true one, and so does the library's, so the library's value lies in [cheap - bound,
    cheap + bound]. Every step from the sine to the read (multiply, add, limit, subtract from
    the write index, wrap into the line, split into slot and fraction) keeps the order of its
    input within each wrap, and of the wraps that meet, only "just below 0" (which rounds to 0)
    and "0" can give equal reads at both ends, and they read the same throughout. So when both
    ends of the interval give the same slot and fraction, every value between them does too,
    the library's included. Where the ends differ, which is rare, the library sine is asked.

    Lanes of every width do the same operations in the same order, none of them fused, so all
    give the same bits.

    The positions kept are the low ends, so they may differ from the library's in the last
    bits, but they are read only through their slot and fraction, and they bound the runs of
    samples processed together from below, which keeps those runs safe. */
namespace virelo::modulation
{
    /** How far the approximate sines may be from the true sine, with a wide margin: their
        measured distance to the library sine is about a unit in the last place. */
    constexpr double sineErrorBound = 1.0e-14;

    /** The phases the approximate sines accept: [0, highestPhase). */
    constexpr double highestPhase = 6.5;

    namespace detail
    {
        constexpr double twoOverPi = 0.6366197723675814;

        // pi/2 in two parts: the first ends in three zero bits, so k times it is exact for the
        // quadrants k < 8 of the accepted phases.
        constexpr double halfPiHigh = 1.5707963267948966;
        constexpr double halfPiLow = 6.123233995736766e-17;

        // Adding this to a double below 2^51 in magnitude rounds it to a whole number k, to the
        // nearest and halves to even, and leaves k in the low bits of the sum.
        constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52

        // Taylor coefficients; on |r| <= pi/4 the first terms left out are below 5e-17.
        constexpr double sineCoefficients[] { -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0,
                                              -1.0 / 39916800.0, 1.0 / 6227020800.0, -1.0 / 1307674368000.0 };
        constexpr double cosineCoefficients[] { -0.5, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0,
                                                1.0 / 479001600.0, -1.0 / 87178291200.0, 1.0 / 20922789888000.0 };

        /** c[0] + c[1] u + ... for seven or eight coefficients, summed in pairs of terms, so
            that the chain of dependent operations stays short. */
        template <typename Value, size_t size>
        forcedinline Value polynomial (Value u, const double (&c)[size]) noexcept
        {
            static_assert (size == 7 || size == 8);
            const auto u2 = u * u;
            const auto low = (Value (c[0]) + Value (c[1]) * u) + (Value (c[2]) + Value (c[3]) * u) * u2;
            const auto sixth = size == 8 ? Value (c[6]) + Value (c[size - 1]) * u : Value (c[6]);
            const auto high = (Value (c[4]) + Value (c[5]) * u) + sixth * u2;
            return low + high * (u2 * u2);
        }

        /** sin(r + (k + quarters) pi/2) from sin r and cos r, where shifted holds k in its low
            bits: bit 0 of k + quarters picks the cosine, bit 1 the sign. */
        template <int quarters, typename Value>
        forcedinline Value inQuadrant (Value shifted, Value sine, Value cosine) noexcept
        {
            const auto quadrant = addBits (shifted, int64_t { quarters });
            const auto sign = shiftBitsUp<62> (andBits (quadrant, Value (doubleWithBits (2))));
            return xorBits (pick (lowBitIsSet (quadrant), cosine, sine), sign);
        }

        /** sin(phase) and sin(phase + pi/2), or not a number outside the accepted phases. */
        template <typename Value>
        forcedinline void sinesOf (Value phase, Value& sine, Value& shiftedSine) noexcept
        {
            const auto shifted = phase * Value (twoOverPi) + Value (roundingShift);
            const auto k = shifted - Value (roundingShift);
            const auto r = (phase - k * Value (halfPiHigh)) - k * Value (halfPiLow);
            const auto r2 = r * r;

            const auto sineOfR = r + r * r2 * polynomial (r2, sineCoefficients);
            const auto cosineOfR = Value (1.0) + r2 * polynomial (r2, cosineCoefficients);

            const auto inRange = (Value (0.0) <= phase) & (phase < Value (highestPhase));
            const Value notANumber (std::numeric_limits<double>::quiet_NaN());
            sine = pick (inRange, inQuadrant<0> (shifted, sineOfR, cosineOfR), notANumber);
            shiftedSine = pick (inRange, inQuadrant<1> (shifted, sineOfR, cosineOfR), notANumber);
        }
    }

    /** sin(phase) and sin(phase + 1.5707963267948966), each within sineErrorBound, for a phase
        in [0, highestPhase); both are not a number for any other phase. The second is cos(phase):
        the rounding of that sum moves the sine by less than 5e-16. */
    inline std::pair<double, double> approximateSines (double phase) noexcept
    {
        std::pair<double, double> sines;
        detail::sinesOf (phase, sines.first, sines.second);
        return sines;
    }

    /** Fills sines[i] and shiftedSines[i] with approximateSines (phases[i]), Doubles::width at a
        time and the rest one by one. */
    template <typename Doubles>
    forcedinline void approximateSines (const double* phases, double* sines, double* shiftedSines, int length) noexcept
    {
        int i = 0;

        for (; i + widthOf<Doubles>() <= length; i += widthOf<Doubles>())
        {
            Doubles sine, shiftedSine;
            detail::sinesOf (load<Doubles> (phases + i), sine, shiftedSine);
            store (sines + i, sine);
            store (shiftedSines + i, shiftedSine);
        }

        for (; i < length; ++i)
            detail::sinesOf (phases[i], sines[i], shiftedSines[i]);
    }

    /** True when every limited position in [low, high] gives the same read. */
    inline bool readsAlike (double low, double high, int writeIndex, int lineLength) noexcept
    {
        return readOf (low, writeIndex, lineLength) == readOf (high, writeIndex, lineLength);
    }

    namespace detail
    {
        /** fillPositions() Doubles::width at a time while that many remain, with a depth and a
            delay for every sample when perSample, else the first ones for all; takes nearest down
            to the smallest position filled and returns how many samples it did. */
        template <typename Doubles, bool mayWrap, bool perSample>
        forcedinline int fillPositionsInLanes (const double* phases, double shift, const double* sines, const double* depthValues,
                                               const double* delayValues, double highestPosition, int writeIndex, int lineLength,
                                               double* positions, int* slots, float* fractions, int length, double& nearest) noexcept
        {
            constexpr int width = Doubles::width;
            const Doubles bound (sineErrorBound), one (1.0), highest (highestPosition), n ((double) lineLength);
            auto nearestLanes = highest;
            auto writes = writeIndicesFrom<Doubles> (writeIndex, lineLength);
            int i = 0;

            for (; i + width <= length; i += width)
            {
                const auto sine = load<Doubles> (sines + i);
                const auto depth = perSample ? load<Doubles> (depthValues + i) : Doubles (*depthValues);
                const auto delay = perSample ? load<Doubles> (delayValues + i) : Doubles (*delayValues);

                // As limitPosition(): largerOf() gives its second operand for a NaN, smallerOf() its first below the top.
                const auto low = smallerOf (largerOf ((sine - bound) * depth + delay, one), highest);
                const auto high = smallerOf (largerOf ((sine + bound) * depth + delay, one), highest);
                const auto lowReads = readsAt (positionsInLine<mayWrap> (low, writes, n));
                const auto highReads = readsAt (positionsInLine<mayWrap> (high, writes, n));
                const auto good = sameReadBits (lowReads, highReads, Doubles()) & numberBits (sine);

                if (good == (1 << width) - 1)
                {
                    nearestLanes = smallerOf (nearestLanes, low);

                    if (positions != nullptr)
                        store (positions + i, low);

                    if (slots != nullptr)
                        storeReads (slots + i, fractions + i, lowReads, Doubles());
                }
                else
                {
                    double values[(size_t) width];
                    store (values, low);

                    for (int k = 0; k < width; ++k)
                    {
                        const auto j = i + k;

                        if ((good & (1 << k)) == 0)
                            values[k] = limitPosition (std::sin (phases[j] + shift) * depthValues[perSample ? j : 0]
                                                           + delayValues[perSample ? j : 0], highestPosition);

                        if (positions != nullptr)
                            positions[j] = values[k];

                        if (slots != nullptr)
                            std::tie (slots[j], fractions[j]) = readOf (values[k], (writeIndex + j) % lineLength, lineLength);
                    }

                    nearestLanes = smallerOf (nearestLanes, load<Doubles> (values));
                }

                if constexpr (mayWrap)
                    writes = nextWriteIndices (writes, n);
                else
                    writes = writes + Doubles ((double) width);
            }

            nearest = std::min (nearest, smallestLane (nearestLanes));
            return i;
        }

        /** fillPositions(), Doubles::width at a time and the rest one by one. */
        template <typename Doubles, bool perSample>
        forcedinline double fillPositions (const double* phases, double shift, const double* sines, const double* depthValues,
                                           const double* delayValues, double highestPosition, int writeIndex, int lineLength,
                                           double* positions, int* slots, float* fractions, int length) noexcept
        {
            const auto depthAt = [=] (int i) { return depthValues[perSample ? i : 0]; };
            const auto delayAt = [=] (int i) { return delayValues[perSample ? i : 0]; };
            auto nearest = highestPosition;
            int i = 0;

            if constexpr (! std::is_arithmetic_v<Doubles>)
            {
                // Mostly every position stays behind every write index of the chunk and no write
                // index wraps, so no position wraps either.
                const auto mayWrap = perSample || ! (writeIndex >= *delayValues + *depthValues + 2.0
                                                     && writeIndex + length <= lineLength);

                i = mayWrap ? fillPositionsInLanes<Doubles, true, perSample> (phases, shift, sines, depthValues, delayValues,
                                                                              highestPosition, writeIndex, lineLength, positions,
                                                                              slots, fractions, length, nearest)
                            : fillPositionsInLanes<Doubles, false, perSample> (phases, shift, sines, depthValues, delayValues,
                                                                               highestPosition, writeIndex, lineLength, positions,
                                                                               slots, fractions, length, nearest);
            }

            auto write = (writeIndex + i) % lineLength;

            for (; i < length; ++i)
            {
                const auto low = limitPosition ((sines[i] - sineErrorBound) * depthAt (i) + delayAt (i), highestPosition);
                const auto high = limitPosition ((sines[i] + sineErrorBound) * depthAt (i) + delayAt (i), highestPosition);
                const auto position = ! std::isnan (sines[i]) && readsAlike (low, high, write, lineLength)
                                        ? low
                                        : limitPosition (std::sin (phases[i] + shift) * depthAt (i) + delayAt (i), highestPosition);
                nearest = std::min (nearest, position);

                if (positions != nullptr)
                    positions[i] = position;

                if (slots != nullptr)
                    std::tie (slots[i], fractions[i]) = readOf (position, write, lineLength);

                write = write + 1 < lineLength ? write + 1 : 0;
            }

            return nearest;
        }

       #if VIRELO_WIDE_LANES
        template <bool perSample>
        VIRELO_WIDE_FUNCTION inline double fillPositionsWide (const double* phases, double shift, const double* sines,
                                                              const double* depthValues, const double* delayValues,
                                                              double highestPosition, int writeIndex, int lineLength,
                                                              double* positions, int* slots, float* fractions, int length) noexcept
        {
            return fillPositions<Double4, perSample> (phases, shift, sines, depthValues, delayValues, highestPosition, writeIndex,
                                                      lineLength, positions, slots, fractions, length);
        }

        VIRELO_WIDE_FUNCTION inline void approximateSinesWide (const double* phases, double* sines, double* shiftedSines, int length) noexcept
        {
            approximateSines<Double4> (phases, sines, shiftedSines, length);
        }
       #endif

        /** fillPositions() with the widest lanes, or with the narrow ones unless wide. */
        template <bool perSample>
        inline double fillPositions (const double* phases, double shift, const double* sines, const double* depthValues,
                                     const double* delayValues, double highestPosition, int writeIndex, int lineLength,
                                     double* positions, int* slots, float* fractions, int length, bool wide) noexcept
        {
           #if VIRELO_WIDE_LANES
            if (wide)
                return fillPositionsWide<perSample> (phases, shift, sines, depthValues, delayValues, highestPosition, writeIndex,
                                                     lineLength, positions, slots, fractions, length);
           #endif

            juce::ignoreUnused (wide);
            return fillPositions<DoublesFor<Float4>, perSample> (phases, shift, sines, depthValues, delayValues, highestPosition,
                                                                 writeIndex, lineLength, positions, slots, fractions, length);
        }
    }

    /** Fills sines[i] and shiftedSines[i] with approximateSines (phases[i]), with the widest lanes
        unless wide is false. */
    inline void approximateSines (const double* phases, double* sines, double* shiftedSines, int length, bool wide = true) noexcept
    {
       #if VIRELO_WIDE_LANES
        if (wide && hasWideLanes())
            return detail::approximateSinesWide (phases, sines, shiftedSines, length);
       #endif

        juce::ignoreUnused (wide);
        approximateSines<DoublesFor<Float4>> (phases, sines, shiftedSines, length);
    }

    /** Fills positions[0, length) with limitPosition (std::sin (phases[i] + shift) * depth + delay),
        or a position that reads exactly as that one does, for samples written from writeIndex on
        in a line of lineLength samples, and slots and fractions with where those reads start
        (readOf() of each position); either may be null. sines[i] is that sine within
        sineErrorBound, or not a number where it is not known. depth must be above 0. Returns the
        smallest position. Doubles sets the lanes. */
    template <typename Doubles>
    forcedinline double fillPositions (const double* phases, double shift, const double* sines, double depth, double delay,
                                       double highestPosition, int writeIndex, int lineLength, double* positions,
                                       int* slots, float* fractions, int length) noexcept
    {
        return detail::fillPositions<Doubles, false> (phases, shift, sines, &depth, &delay, highestPosition, writeIndex, lineLength,
                                                      positions, slots, fractions, length);
    }

    /** fillPositions() with a depth and a delay for each sample, each depth at least 0. */
    template <typename Doubles>
    forcedinline double fillPositions (const double* phases, double shift, const double* sines, const double* depths,
                                       const double* delays, double highestPosition, int writeIndex, int lineLength,
                                       int* slots, float* fractions, int length) noexcept
    {
        return detail::fillPositions<Doubles, true> (phases, shift, sines, depths, delays, highestPosition, writeIndex, lineLength,
                                                     nullptr, slots, fractions, length);
    }

    /** fillPositions() for the positions alone, with the widest lanes that this processor has. */
    inline double fillPositions (const double* phases, double shift, const double* sines, double depth, double delay,
                                 double highestPosition, int writeIndex, int lineLength, double* positions, int length) noexcept
    {
        return detail::fillPositions<false> (phases, shift, sines, &depth, &delay, highestPosition, writeIndex, lineLength,
                                             positions, nullptr, nullptr, length, hasWideLanes());
    }
}
