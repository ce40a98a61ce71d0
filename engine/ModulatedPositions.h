#pragma once

#include "engine/ReadPosition.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>

 // Where the compiler can build single functions for a wider instruction set, the sines and
 // positions run four doubles at a time on processors that have AVX2, chosen while running.
 #if defined (__GNUC__) || defined (__clang__)
  #define VIRELO_MODULATION_WIDE_LANES 1
  #include <immintrin.h>
 #endif
#endif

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

    The lanes of two doubles and of four (with AVX2) do the same operations in the same order,
    none of them fused, so both give the same bits.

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

        // Taylor coefficients; on |r| <= pi/4 the first terms left out are below 5e-17.
        constexpr double sineCoefficients[] { -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0,
                                              -1.0 / 39916800.0, 1.0 / 6227020800.0, -1.0 / 1307674368000.0 };
        constexpr double cosineCoefficients[] { -0.5, 1.0 / 24.0, -1.0 / 720.0, 1.0 / 40320.0, -1.0 / 3628800.0,
                                                1.0 / 479001600.0, -1.0 / 87178291200.0, 1.0 / 20922789888000.0 };

        /** c[0] + x (c[1] + x (c[2] + ...)), for a double or a pair of them. */
        template <typename Value, size_t size, typename Constant, typename Multiply, typename Add>
        Value horner (Value x, const double (&c)[size], Constant constant, Multiply multiply, Add add) noexcept
        {
            Value sum = constant (c[size - 1]);

            for (auto i = size - 1; i-- > 0;)
                sum = add (constant (c[i]), multiply (x, sum));

            return sum;
        }

       #if VIRELO_MODULATION_WIDE_LANES
        inline bool hasWideLanes() noexcept
        {
            return __builtin_cpu_supports ("avx2");
        }

        // The four-lane functions are spelt out without lambdas, which would not take their
        // instruction set.
        template <size_t size>
        __attribute__ ((target ("avx2"))) inline __m256d hornerOfFour (__m256d x, const double (&c)[size]) noexcept
        {
            auto sum = _mm256_set1_pd (c[size - 1]);

            for (auto i = size - 1; i-- > 0;)
                sum = _mm256_add_pd (_mm256_set1_pd (c[i]), _mm256_mul_pd (x, sum));

            return sum;
        }

        /** sin(r + q pi/2) from the sine and cosine of r, for the quadrants q as 64-bit integers. */
        __attribute__ ((target ("avx2"))) inline __m256d inQuadrantOfFour (__m256i q, __m256d sine, __m256d cosine,
                                                                          __m256d inRange, __m256d notANumber) noexcept
        {
            const auto odd = _mm256_castsi256_pd (_mm256_sub_epi64 (_mm256_setzero_si256(), _mm256_and_si256 (q, _mm256_set1_epi64x (1))));
            const auto sign = _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_and_si256 (q, _mm256_set1_epi64x (2)), 62));
            const auto value = _mm256_xor_pd (_mm256_or_pd (_mm256_and_pd (odd, cosine), _mm256_andnot_pd (odd, sine)), sign);
            return _mm256_or_pd (_mm256_and_pd (inRange, value), notANumber);
        }

        /** The pairs loop of approximateSines() four lanes at a time; returns how many samples it did. */
        __attribute__ ((target ("avx2"))) inline int approximateSinesInFours (const double* phases, double* sines,
                                                                             double* shiftedSines, int length) noexcept
        {
            int i = 0;

            for (; i + 4 <= length; i += 4)
            {
                const auto phase = _mm256_loadu_pd (phases + i);
                const auto quadrants = _mm256_cvttpd_epi32 (_mm256_add_pd (_mm256_mul_pd (phase, _mm256_set1_pd (twoOverPi)),
                                                                          _mm256_set1_pd (0.5)));
                const auto k = _mm256_cvtepi32_pd (quadrants);
                const auto r = _mm256_sub_pd (_mm256_sub_pd (phase, _mm256_mul_pd (k, _mm256_set1_pd (halfPiHigh))),
                                              _mm256_mul_pd (k, _mm256_set1_pd (halfPiLow)));
                const auto r2 = _mm256_mul_pd (r, r);

                const auto sine = _mm256_add_pd (r, _mm256_mul_pd (_mm256_mul_pd (r, r2), hornerOfFour (r2, sineCoefficients)));
                const auto cosine = _mm256_add_pd (_mm256_set1_pd (1.0), _mm256_mul_pd (r2, hornerOfFour (r2, cosineCoefficients)));

                const auto inRange = _mm256_and_pd (_mm256_cmp_pd (phase, _mm256_setzero_pd(), _CMP_GE_OQ),
                                                    _mm256_cmp_pd (phase, _mm256_set1_pd (highestPhase), _CMP_LT_OQ));
                const auto notANumber = _mm256_andnot_pd (inRange, _mm256_set1_pd (std::numeric_limits<double>::quiet_NaN()));

                const auto quadrants64 = _mm256_cvtepi32_epi64 (quadrants);
                _mm256_storeu_pd (sines + i, inQuadrantOfFour (quadrants64, sine, cosine, inRange, notANumber));
                _mm256_storeu_pd (shiftedSines + i, inQuadrantOfFour (_mm256_add_epi64 (quadrants64, _mm256_set1_epi64x (1)),
                                                                      sine, cosine, inRange, notANumber));
            }

            return i;
        }
       #endif
    }

    /** sin(phase) and sin(phase + 1.5707963267948966), each within sineErrorBound, for a phase
        in [0, highestPhase); both are not a number for any other phase. The second is cos(phase):
        the rounding of that sum moves the sine by less than 5e-16. */
    inline std::pair<double, double> approximateSines (double phase) noexcept
    {
        using namespace detail;

        if (! (phase >= 0.0 && phase < highestPhase))
            return { std::nan (""), std::nan ("") };

        const auto constant = [] (double c) { return c; };
        const auto multiply = [] (double a, double b) { return a * b; };
        const auto add = [] (double a, double b) { return a + b; };

        const auto quadrant = (int) (phase * twoOverPi + 0.5);
        const auto k = (double) quadrant;
        const auto r = (phase - k * halfPiHigh) - k * halfPiLow;
        const auto r2 = r * r;

        const auto sine = r + r * r2 * horner (r2, sineCoefficients, constant, multiply, add);
        const auto cosine = 1.0 + r2 * horner (r2, cosineCoefficients, constant, multiply, add);

        // sin(r + k pi/2) for the quadrant k and for the next one.
        const auto inQuadrant = [sine, cosine] (int q) { return ((q & 2) != 0 ? -1.0 : 1.0) * ((q & 1) != 0 ? cosine : sine); };
        return { inQuadrant (quadrant), inQuadrant (quadrant + 1) };
    }

    namespace detail
    {
        /** The pairs of approximateSines() while two remain; returns how many samples it did. */
        inline int approximateSinesInPairs (const double* phases, double* sines, double* shiftedSines, int length) noexcept
        {
            int i = 0;

           #if JUCE_USE_SSE_INTRINSICS
            const auto constant = [] (double c) { return _mm_set1_pd (c); };
            const auto multiply = [] (__m128d a, __m128d b) { return _mm_mul_pd (a, b); };
            const auto add = [] (__m128d a, __m128d b) { return _mm_add_pd (a, b); };

            for (; i + 2 <= length; i += 2)
            {
                const auto phase = _mm_loadu_pd (phases + i);
                const auto quadrants = _mm_cvttpd_epi32 (add (multiply (phase, constant (twoOverPi)), constant (0.5)));
                const auto k = _mm_cvtepi32_pd (quadrants);
                const auto r = _mm_sub_pd (_mm_sub_pd (phase, multiply (k, constant (halfPiHigh))), multiply (k, constant (halfPiLow)));
                const auto r2 = multiply (r, r);

                const auto sine = add (r, multiply (multiply (r, r2), horner (r2, sineCoefficients, constant, multiply, add)));
                const auto cosine = add (constant (1.0), multiply (r2, horner (r2, cosineCoefficients, constant, multiply, add)));

                // sin(r + k pi/2) for the quadrant k of each lane, as a 64-bit integer: bit 0 picks
                // the cosine, bit 1 the sign. A phase outside the range gives not a number.
                const auto inRange = _mm_and_pd (_mm_cmpge_pd (phase, _mm_setzero_pd()), _mm_cmplt_pd (phase, constant (highestPhase)));
                const auto notANumber = _mm_andnot_pd (inRange, constant (std::numeric_limits<double>::quiet_NaN()));

                const auto inQuadrant = [=] (__m128i q)
                {
                    const auto odd = _mm_castsi128_pd (_mm_sub_epi64 (_mm_setzero_si128(), _mm_and_si128 (q, _mm_set1_epi64x (1))));
                    const auto sign = _mm_castsi128_pd (_mm_slli_epi64 (_mm_and_si128 (q, _mm_set1_epi64x (2)), 62));
                    const auto value = _mm_xor_pd (_mm_or_pd (_mm_and_pd (odd, cosine), _mm_andnot_pd (odd, sine)), sign);
                    return _mm_or_pd (_mm_and_pd (inRange, value), notANumber);
                };

                const auto quadrants64 = _mm_unpacklo_epi32 (quadrants, _mm_setzero_si128());
                _mm_storeu_pd (sines + i, inQuadrant (quadrants64));
                _mm_storeu_pd (shiftedSines + i, inQuadrant (_mm_add_epi64 (quadrants64, _mm_set1_epi64x (1))));
            }
           #else
            juce::ignoreUnused (phases, sines, shiftedSines, length);
           #endif

            return i;
        }
    }

    /** Fills sines[i] and shiftedSines[i] with approximateSines (phases[i]), in lanes of four
        only when wide allows it. */
    inline void approximateSines (const double* phases, double* sines, double* shiftedSines, int length, bool wide) noexcept
    {
       #if VIRELO_MODULATION_WIDE_LANES
        auto i = wide ? detail::approximateSinesInFours (phases, sines, shiftedSines, length)
                      : detail::approximateSinesInPairs (phases, sines, shiftedSines, length);
       #else
        juce::ignoreUnused (wide);
        auto i = detail::approximateSinesInPairs (phases, sines, shiftedSines, length);
       #endif

        // The rest one at a time.
        for (; i < length; ++i)
            std::tie (sines[i], shiftedSines[i]) = approximateSines (phases[i]);
    }

    /** Whether the lanes of four run on this processor. */
    inline bool hasWideLanes() noexcept
    {
       #if VIRELO_MODULATION_WIDE_LANES
        return detail::hasWideLanes();
       #else
        return false;
       #endif
    }

    /** Fills sines[i] and shiftedSines[i] with approximateSines (phases[i]). */
    inline void approximateSines (const double* phases, double* sines, double* shiftedSines, int length) noexcept
    {
        approximateSines (phases, sines, shiftedSines, length, hasWideLanes());
    }

    /** True when every limited position in [low, high] gives the same read. */
    inline bool readsAlike (double low, double high, int writeIndex, int lineLength) noexcept
    {
        return readOf (low, writeIndex, lineLength) == readOf (high, writeIndex, lineLength);
    }

    namespace detail
    {
       #if VIRELO_MODULATION_WIDE_LANES
        /** readPairOf() for four delays. */
        template <bool mayWrap>
        __attribute__ ((target ("avx2"))) inline void readFourOf (__m256d delaySamples, __m256d writeIndices, __m256d lineLength,
                                                                  __m128i& slots, __m128& fractions) noexcept
        {
            auto position = _mm256_sub_pd (writeIndices, delaySamples);

            if constexpr (mayWrap)
            {
                position = _mm256_blendv_pd (position, _mm256_add_pd (position, lineLength),
                                             _mm256_cmp_pd (position, _mm256_setzero_pd(), _CMP_LT_OQ));
                position = _mm256_blendv_pd (position, _mm256_sub_pd (position, lineLength),
                                             _mm256_cmp_pd (position, lineLength, _CMP_GE_OQ));
            }

            slots = _mm256_cvttpd_epi32 (position);
            fractions = _mm256_cvtpd_ps (_mm256_sub_pd (position, _mm256_cvtepi32_pd (slots)));
        }

        /** The pairs loop of fillPositions() four lanes at a time, from sample i on while four
            remain; moves i on and returns the smallest position it filled. */
        template <bool mayWrap, bool perSample>
        __attribute__ ((target ("avx2"))) inline double fillPositionsInFours (const double* phases, double shift, const double* sines,
                                                                             const double* depthValues, const double* delayValues,
                                                                             double highestPosition, int writeIndex, int lineLength,
                                                                             double* positions, int* slots, float* fractions,
                                                                             int length, int& i) noexcept
        {
            const auto bound = _mm256_set1_pd (sineErrorBound);
            const auto steadyDepths = _mm256_set1_pd (*depthValues), steadyDelays = _mm256_set1_pd (*delayValues);
            const auto one = _mm256_set1_pd (1.0), highest = _mm256_set1_pd (highestPosition);
            const auto n = _mm256_set1_pd ((double) lineLength);
            auto nearestFour = highest;

            int firstWrites[4];

            for (int k = 0; k < 4; ++k)
                firstWrites[k] = (writeIndex + i + k) % lineLength;

            auto writes = _mm256_setr_pd (firstWrites[0], firstWrites[1], firstWrites[2], firstWrites[3]);

            for (; i + 4 <= length; i += 4)
            {
                const auto sine = _mm256_loadu_pd (sines + i);
                auto depths = steadyDepths, delays = steadyDelays;

                if constexpr (perSample)
                {
                    depths = _mm256_loadu_pd (depthValues + i);
                    delays = _mm256_loadu_pd (delayValues + i);
                }

                // As limitPosition(): max gives its second operand for a NaN, min its first below the top.
                const auto low = _mm256_min_pd (_mm256_max_pd (_mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (sine, bound), depths), delays), one), highest);
                const auto high = _mm256_min_pd (_mm256_max_pd (_mm256_add_pd (_mm256_mul_pd (_mm256_add_pd (sine, bound), depths), delays), one), highest);

                __m128i lowSlots, highSlots;
                __m128 lowFractions, highFractions;
                readFourOf<mayWrap> (low, writes, n, lowSlots, lowFractions);
                readFourOf<mayWrap> (high, writes, n, highSlots, highFractions);

                const auto alike = _mm_and_si128 (_mm_cmpeq_epi32 (lowSlots, highSlots),
                                                  _mm_castps_si128 (_mm_cmpeq_ps (lowFractions, highFractions)));
                const auto good = _mm_movemask_ps (_mm_castsi128_ps (alike)) & _mm256_movemask_pd (_mm256_cmp_pd (sine, sine, _CMP_ORD_Q));

                if (good == 15)
                {
                    nearestFour = _mm256_min_pd (nearestFour, low);

                    if (positions != nullptr)
                        _mm256_storeu_pd (positions + i, low);

                    if (slots != nullptr)
                    {
                        _mm_storeu_si128 (reinterpret_cast<__m128i*> (slots + i), lowSlots);
                        _mm_storeu_ps (fractions + i, lowFractions);
                    }
                }
                else
                {
                    double four[4];
                    _mm256_storeu_pd (four, low);

                    for (int k = 0; k < 4; ++k)
                    {
                        const auto j = i + k;

                        if ((good & (1 << k)) == 0)
                            four[k] = limitPosition (std::sin (phases[j] + shift) * depthValues[perSample ? j : 0]
                                                         + delayValues[perSample ? j : 0], highestPosition);

                        if (positions != nullptr)
                            positions[j] = four[k];

                        if (slots != nullptr)
                            std::tie (slots[j], fractions[j]) = readOf (four[k], (writeIndex + j) % lineLength, lineLength);
                    }

                    nearestFour = _mm256_min_pd (nearestFour, _mm256_loadu_pd (four));
                }

                writes = _mm256_add_pd (writes, _mm256_set1_pd (4.0));

                if constexpr (mayWrap)
                    writes = _mm256_blendv_pd (writes, _mm256_sub_pd (writes, n), _mm256_cmp_pd (writes, n, _CMP_GE_OQ));
            }

            const auto nearestPair = _mm_min_pd (_mm256_castpd256_pd128 (nearestFour), _mm256_extractf128_pd (nearestFour, 1));
            return std::min (_mm_cvtsd_f64 (nearestPair), _mm_cvtsd_f64 (_mm_unpackhi_pd (nearestPair, nearestPair)));
        }
       #endif

        /** The pairs of fillPositions() while two remain, taking nearest down to the smallest
            position filled; returns how many samples it did. */
        template <bool perSample>
        inline int fillPositionsInPairs (const double* phases, double shift, const double* sines, const double* depthValues,
                                         const double* delayValues, double highestPosition, int writeIndex, int lineLength,
                                         double* positions, int* slots, float* fractions, int length, bool mayWrapAtAll,
                                         double& nearest) noexcept
        {
            int i = 0;

           #if JUCE_USE_SSE_INTRINSICS
            const auto exact = [=] (int j)
            {
                return limitPosition (std::sin (phases[j] + shift) * depthValues[perSample ? j : 0] + delayValues[perSample ? j : 0],
                                      highestPosition);
            };

            const auto bound = _mm_set1_pd (sineErrorBound);
            const auto steadyDepths = _mm_set1_pd (*depthValues), steadyDelays = _mm_set1_pd (*delayValues);
            const auto one = _mm_set1_pd (1.0), highest = _mm_set1_pd (highestPosition);
            const auto n = _mm_set1_pd ((double) lineLength);

            // As limitPosition(): max gives its second operand for a NaN, min its first below the top.
            const auto limit = [=] (__m128d p) { return _mm_min_pd (_mm_max_pd (p, one), highest); };

            const auto fillPairs = [&] (auto wrapping)
            {
                constexpr bool mayWrap = decltype (wrapping)::value;
                auto nearestPair = _mm_set1_pd (highestPosition);
                const auto first = (writeIndex + i) % lineLength;
                auto writes = _mm_setr_pd ((double) first, (double) (first + 1 < lineLength ? first + 1 : 0));

                for (; i + 2 <= length; i += 2)
                {
                    const auto sine = _mm_loadu_pd (sines + i);
                    auto depths = steadyDepths, delays = steadyDelays;

                    if constexpr (perSample)
                    {
                        depths = _mm_loadu_pd (depthValues + i);
                        delays = _mm_loadu_pd (delayValues + i);
                    }
                    const auto low = limit (_mm_add_pd (_mm_mul_pd (_mm_sub_pd (sine, bound), depths), delays));
                    const auto high = limit (_mm_add_pd (_mm_mul_pd (_mm_add_pd (sine, bound), depths), delays));
                    const auto [lowSlots, lowFractions] = readPairOf<mayWrap> (low, writes, n);
                    const auto [highSlots, highFractions] = readPairOf<mayWrap> (high, writes, n);

                    const auto alike = _mm_and_si128 (_mm_cmpeq_epi32 (lowSlots, highSlots),
                                                      _mm_castps_si128 (_mm_cmpeq_ps (lowFractions, highFractions)));
                    const auto good = _mm_movemask_ps (_mm_castsi128_ps (alike)) & _mm_movemask_pd (_mm_cmpord_pd (sine, sine));

                    if (good == 3)
                    {
                        nearestPair = _mm_min_pd (nearestPair, low);

                        if (positions != nullptr)
                            _mm_storeu_pd (positions + i, low);

                        if (slots != nullptr)
                        {
                            _mm_storel_epi64 (reinterpret_cast<__m128i*> (slots + i), lowSlots);
                            _mm_storel_pi (reinterpret_cast<__m64*> (fractions + i), lowFractions);
                        }
                    }
                    else
                    {
                        double pair[2];
                        _mm_storeu_pd (pair, low);

                        for (int k = 0; k < 2; ++k)
                        {
                            if ((good & (1 << k)) == 0)
                                pair[k] = exact (i + k);

                            if (positions != nullptr)
                                positions[i + k] = pair[k];

                            if (slots != nullptr)
                            {
                                const auto sampleWrite = (writeIndex + i + k) % lineLength;
                                std::tie (slots[i + k], fractions[i + k]) = readOf (pair[k], sampleWrite, lineLength);
                            }
                        }

                        nearestPair = _mm_min_pd (nearestPair, _mm_loadu_pd (pair));
                    }

                    writes = _mm_add_pd (writes, _mm_set1_pd (2.0));

                    if constexpr (mayWrap)
                        writes = chooseLanes (_mm_cmpge_pd (writes, n), _mm_sub_pd (writes, n), writes);
                }

                nearest = std::min ({ nearest, _mm_cvtsd_f64 (nearestPair), _mm_cvtsd_f64 (_mm_unpackhi_pd (nearestPair, nearestPair)) });
            };

            if (mayWrapAtAll)
                fillPairs (std::true_type());
            else
                fillPairs (std::false_type());
           #else
            juce::ignoreUnused (phases, shift, sines, depthValues, delayValues, highestPosition, writeIndex, lineLength,
                                positions, slots, fractions, length, mayWrapAtAll, nearest);
           #endif

            return i;
        }

        /** fillPositions(), with a depth and a delay for every sample when perSample, else the first ones for all. */
        template <bool perSample>
        inline double fillPositions (const double* phases, double shift, const double* sines, const double* depthValues,
                                     const double* delayValues, double highestPosition, int writeIndex, int lineLength,
                                     double* positions, int* slots, float* fractions, int length, bool wide) noexcept
        {
            const auto depthAt = [=] (int i) { return depthValues[perSample ? i : 0]; };
            const auto delayAt = [=] (int i) { return delayValues[perSample ? i : 0]; };

            const auto exact = [=] (int i)
            {
                return limitPosition (std::sin (phases[i] + shift) * depthAt (i) + delayAt (i), highestPosition);
            };

            auto nearest = highestPosition;
            int i = 0;

            // Mostly every position stays behind every write index of the chunk and no write index
            // wraps, so no position wraps either.
            const auto positionsMayWrap = perSample || ! (writeIndex >= *delayValues + *depthValues + 2.0
                                                          && writeIndex + length <= lineLength);

            // Four lanes at a time, or else two, and the rest one at a time.
           #if VIRELO_MODULATION_WIDE_LANES
            if (wide)
            {
                nearest = positionsMayWrap ? fillPositionsInFours<true, perSample> (phases, shift, sines, depthValues, delayValues,
                                                                                    highestPosition, writeIndex, lineLength,
                                                                                    positions, slots, fractions, length, i)
                                           : fillPositionsInFours<false, perSample> (phases, shift, sines, depthValues, delayValues,
                                                                                     highestPosition, writeIndex, lineLength,
                                                                                     positions, slots, fractions, length, i);
            }
            else
           #else
            juce::ignoreUnused (wide);
           #endif
            {
                i = fillPositionsInPairs<perSample> (phases, shift, sines, depthValues, delayValues, highestPosition, writeIndex,
                                                     lineLength, positions, slots, fractions, length, positionsMayWrap, nearest);
            }

            auto write = (writeIndex + i) % lineLength;

            for (; i < length; ++i)
            {
                const auto low = limitPosition ((sines[i] - sineErrorBound) * depthAt (i) + delayAt (i), highestPosition);
                const auto high = limitPosition ((sines[i] + sineErrorBound) * depthAt (i) + delayAt (i), highestPosition);
                const auto position = ! std::isnan (sines[i]) && readsAlike (low, high, write, lineLength) ? low : exact (i);
                nearest = std::min (nearest, position);

                if (positions != nullptr)
                    positions[i] = position;

                if (slots != nullptr)
                    std::tie (slots[i], fractions[i]) = readOf (position, write, lineLength);

                write = write + 1 < lineLength ? write + 1 : 0;
            }

            return nearest;
        }
    }

    /** Fills positions[0, length) with limitPosition (std::sin (phases[i] + shift) * depth + delay),
        or a position that reads exactly as that one does, for samples written from writeIndex on
        in a line of lineLength samples, and slots and fractions with where those reads start
        (readOf() of each position); either may be null. sines[i] is that sine within
        sineErrorBound, or not a number where it is not known. depth must be above 0. Returns the
        smallest position. */
    inline double fillPositions (const double* phases, double shift, const double* sines, double depth, double delay,
                                 double highestPosition, int writeIndex, int lineLength, double* positions,
                                 int* slots, float* fractions, int length) noexcept
    {
        return detail::fillPositions<false> (phases, shift, sines, &depth, &delay, highestPosition, writeIndex, lineLength,
                                             positions, slots, fractions, length, hasWideLanes());
    }

    /** fillPositions() with a depth and a delay for each sample, each depth at least 0. */
    inline double fillPositions (const double* phases, double shift, const double* sines, const double* depths,
                                 const double* delays, double highestPosition, int writeIndex, int lineLength,
                                 int* slots, float* fractions, int length) noexcept
    {
        return detail::fillPositions<true> (phases, shift, sines, depths, delays, highestPosition, writeIndex, lineLength,
                                            nullptr, slots, fractions, length, hasWideLanes());
    }

    /** fillPositions() for the positions alone. */
    inline double fillPositions (const double* phases, double shift, const double* sines, double depth, double delay,
                                 double highestPosition, int writeIndex, int lineLength, double* positions, int length) noexcept
    {
        return fillPositions (phases, shift, sines, depth, delay, highestPosition, writeIndex, lineLength, positions,
                              nullptr, nullptr, length);
    }
}
