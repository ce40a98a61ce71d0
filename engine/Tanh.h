#pragma once

#include "engine/Lanes.h"

#include <cmath>
#include <cstdint>

/*  Single-precision tanh, a run of values at a time, within one unit in the last place of the
    correctly rounded result for every finite float; the library's tanhf is not correctly
    rounded either. Each value is worked out in double precision, where the error is a few
    parts in 10^9, so that the final rounding to a float decides the result.

    With a = |x|: tanh(a) = -m / (2 + m), where m = exp(-2a) - 1 in (-1, 0]. exp(-2a) is split
    as 2^k exp(r) with k = round(-2a / ln 2) and |r| <= ln 2 / 2, and m = 2^k (exp(r) - 1) +
    (2^k - 1), where exp(r) - 1 comes from its Taylor series (which keeps tiny values exact) and
    2^k - 1 is exact. The series is summed in pairs of terms rather than one term after another,
    and k is rounded by adding and taking away 1.5 * 2^52, which leaves it in the low bits of the
    sum: both keep the chain of dependent operations short, so that many values are in flight
    at once. From a = 9.5 on, tanh rounds to 1, so a is taken no further. The sign
    of x is put back at the end: tanh is odd, and -0 gives -0. Infinities give +-1 and a value
    that is not a number is returned as it is.

    tanhOfEach() and tanhOf() give the same bits for the same input, at every width of lanes:
    each lane's operations are the plain double-precision ones in the same order. */
namespace virelo
{
    namespace tanhDetail
    {
        constexpr double largest = 9.5;
        constexpr double minusTwoOverLn2 = -2.8853900817779268; // -2 / ln 2
        constexpr double ln2 = 0.6931471805599453;

        // 1/n! for n = 2 .. 8: exp(r) - 1 = r + r^2 (1/2 + r (1/6 + ...)); the first term left
        // out is below 1e-9 of the result for |r| <= ln 2 / 2, and the rounding of k ln 2 moves r
        // by less than 1e-14: far below the 3e-8 of the result that a float's rounding allows.
        constexpr double inverseFactorials[] { 1.0 / 2.0, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0, 1.0 / 720.0,
                                               1.0 / 5040.0, 1.0 / 40320.0 };

        // Adding this to a double below 2^51 in magnitude rounds it to a whole number k, to the
        // nearest and halves to even, and leaves k in the low bits of the sum.
        constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52

        /** tanh of a in [0, largest], for a double or lanes of them. */
        template <typename Value>
        forcedinline Value tanhOfMagnitude (Value a) noexcept
        {
            const auto shifted = a * Value (minusTwoOverLn2) + Value (roundingShift);
            const auto k = shifted - Value (roundingShift);
            const auto r = a * Value (-2.0) - k * Value (ln2);

            // f[0] + f[1] r + ... + f[6] r^6 as (f[0] + f[1] r) + r^2 (f[2] + f[3] r) + r^4 (f[4] + f[5] r + f[6] r^2).
            const auto& f = inverseFactorials;
            const auto r2 = r * r;
            const auto low = (Value (f[0]) + Value (f[1]) * r) + (Value (f[2]) + Value (f[3]) * r) * r2;
            const auto high = (Value (f[4]) + Value (f[5]) * r) + Value (f[6]) * r2;
            const auto series = low + high * (r2 * r2);
            const auto expMinusOne = r + r2 * series;

            // 2^k: k's low bits moved into the exponent field, with its bias.
            const auto scale = addBits (shiftBitsUp<52> (shifted), int64_t { 1023 } << 52);
            const auto m = scale * expMinusOne + (scale - Value (1.0));
            return (Value (0.0) - m) / (Value (2.0) + m);
        }

       #if JUCE_USE_SSE_INTRINSICS
        /** tanh of each lane of floats, each half of them worked out as doubles. */
        template <typename Floats>
        forcedinline Floats tanhOfLanes (Floats x) noexcept
        {
            using Doubles = decltype (doublesOf<0> (x));
            const auto magnitude = absolute (x);

            // smallerOf() gives its second operand for a NaN; such a lane is replaced at the end.
            const auto low = tanhOfMagnitude (smallerOf (doublesOf<0> (magnitude), Doubles (largest)));
            const auto high = tanhOfMagnitude (smallerOf (doublesOf<Doubles::width> (magnitude), Doubles (largest)));
            return pick (isNotANumber (x), x, withSignOf (floatsOf (low, high), x));
        }
       #endif
    }

    /** tanh of one float, one value at a time: the same operations as in the lanes, so the
        same bits. */
    inline float tanhOf (float x) noexcept
    {
        if (std::isnan (x))
            return x;

        const auto magnitude = std::min ((double) std::abs (x), tanhDetail::largest);
        return std::copysign ((float) tanhDetail::tanhOfMagnitude (magnitude), x);
    }

    /** tanh of each lane of floats: the same bits as tanhOf() of each. */
    template <typename Floats>
    forcedinline Floats tanhOf (Floats x) noexcept
    {
       #if JUCE_USE_SSE_INTRINSICS
        return tanhDetail::tanhOfLanes (x);
       #else
        float values[(size_t) Floats::width];
        store (values, x);

        for (auto& value : values)
            value = tanhOf (value);

        return load<Floats> (values);
       #endif
    }

    /** output[i] = tanh (input[i]) for i in [0, count), Floats::width at a time and the rest one
        by one; the arrays may be the same. */
    template <typename Floats>
    forcedinline void tanhOfEach (const float* input, float* output, int count) noexcept
    {
        forEachSample<Floats> (0, count, [&] (int i, auto lanes)
        {
            store (output + i, tanhOf (load<decltype (lanes)> (input + i)));
        });
    }

   #if VIRELO_WIDE_LANES
    namespace tanhDetail
    {
        VIRELO_WIDE_FUNCTION inline void tanhOfEachWide (const float* input, float* output, int count) noexcept
        {
            tanhOfEach<Float8> (input, output, count);
        }
    }
   #endif

    /** tanhOfEach() with the widest lanes that this processor has. */
    inline void tanhOfEach (const float* input, float* output, int count) noexcept
    {
       #if VIRELO_WIDE_LANES
        if (hasWideLanes())
            return tanhDetail::tanhOfEachWide (input, output, count);
       #endif

        tanhOfEach<Float4> (input, output, count);
    }
}
