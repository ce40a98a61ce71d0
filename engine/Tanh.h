#pragma once

#include "engine/Lanes.h"

#include <cmath>
#include <cstdint>

/*  Single-precision tanh, a run of values at a time, within one unit in the last place of the
    correctly rounded result for every finite float, in float arithmetic throughout so that eight
    values fit one register. With a = |x|, two ways are worked out for every value and one chosen:

    - Below a = 0.55: tanh(a) = a + a^3 P(a^2), P a polynomial of degree 4. The correction a^3 P
      is at most a tenth of the result, so its few roundings cost at most a quarter of a unit in
      the last place before the last addition rounds.

    - From a = 0.55 on, where tanh(a) is at least 1/2: tanh(a) = 1 - 2 / (1 + exp(2a)), with
      exp(2a) split as 2^k (1 + p), k = round(2a / ln 2), r = 2a - k ln 2 with |r| <= ln 2 / 2 and
      p = exp(r) - 1 = r + r^2 Q(r), Q of degree 4. The denominator is summed as (2^k + 1) + 2^k p,
      where 2^k + 1 is exact (up to k = 23; beyond, q is too small to matter), so it takes one
      rounding beyond p's error, and the quotient q at
      most 1/2 is worked out within about 1.5 parts in 2^24: half a unit of the result at most,
      whose units are 2^-24 here. The threshold is where the result reaches 1/2: below it the
      result's units halve and q's error would no longer fit.

    Each way thus stays within about three quarters of a unit before the last rounding, so the
    result is the correctly rounded one or a neighbour of it (a neighbour for about one in forty
    of the floats from 2^-12 to 9.5).
    k ln 2 is taken away in two parts, the first with few enough bits that k times it and its
    difference from 2a are exact. k is rounded by adding and taking away 1.5 * 2^23, which leaves
    it in the low bits of the sum, from where it is moved into the exponent of 2^k. From a = 9.5
    on, tanh rounds to 1, so a is taken no further. The sign of x is put back at the end: tanh is
    odd, and -0 gives -0. Infinities give +-1 and a value that is not a number is returned as it
    is.

    P and Q interpolate (tanh(a) - a) / a^3 on a^2 in [0, 0.3025] and (exp(r) - 1 - r) / r^2 on
    |r| <= 0.3466 at the five Chebyshev points of each interval, solved in long double and
    rounded to floats; how good they are together was then checked on every float.

    tanhOfEach() and tanhOf() give the same bits for the same input, at every width of lanes:
    each lane's operations are the plain single-precision ones in the same order. */
namespace virelo
{
    namespace tanhDetail
    {
        constexpr float largest = 9.5f;
        constexpr float smallBelow = 0.55f;

        // tanh(a) = a + a^3 (p[0] + p[1] a^2 + ... + p[4] a^8) for a below smallBelow.
        constexpr float p[] { -0.333333313f, 0.133331135f, -0.0539094284f, 0.0213093888f, -0.00661022775f };

        // exp(r) - 1 = r + r^2 (q[0] + q[1] r + ... + q[4] r^4) for |r| <= ln 2 / 2.
        constexpr float q[] { 0.5f, 0.166665763f, 0.0416665561f, 0.008363178f, 0.00139261817f };

        constexpr float twoOverLn2 = 2.88539004f;
        constexpr float ln2High = 0.693145751953125f; // ln 2 to 15 bits, so that k ln2High is exact
        constexpr float ln2Low = 1.42860677e-06f;     // ln 2 - ln2High

        // Adding this to a float below 2^22 in magnitude rounds it to a whole number k, to the
        // nearest and halves to even, and leaves k in the low bits of the sum.
        constexpr float roundingShift = 12582912.0f; // 1.5 * 2^23

        /** tanh of a in [0, largest], for a float or lanes of them. */
        template <typename Value>
        forcedinline Value tanhOfMagnitude (Value a) noexcept
        {
            const auto s = a * a;
            const auto polynomial = (((Value (p[4]) * s + Value (p[3])) * s + Value (p[2])) * s + Value (p[1])) * s + Value (p[0]);
            const auto small = a + (a * s) * polynomial;

            const auto shifted = a * Value (twoOverLn2) + Value (roundingShift);
            const auto k = shifted - Value (roundingShift);
            const auto r = (a * Value (2.0f) - k * Value (ln2High)) - k * Value (ln2Low);
            // Summed in pairs of terms, which keeps the chain of dependent operations short.
            const auto r2 = r * r;
            const auto series = (Value (q[0]) + Value (q[1]) * r) + r2 * ((Value (q[2]) + Value (q[3]) * r) + r2 * Value (q[4]));
            const auto expMinusOne = r + r2 * series;

            // 2^k: k's low bits moved into the exponent field, with its bias.
            const auto scale = addBits (shiftBitsUp<23> (shifted), int32_t { 127 } << 23);
            const auto large = Value (1.0f) - Value (2.0f) / ((scale + Value (1.0f)) + scale * expMinusOne);

            return pick (a < Value (smallBelow), small, large);
        }
    }

    /** tanh of one float, one value at a time: the same operations as in the lanes, so the
        same bits. */
    inline float tanhOf (float x) noexcept
    {
        if (std::isnan (x))
            return x;

        const auto magnitude = std::min (std::abs (x), tanhDetail::largest);
        return std::copysign (tanhDetail::tanhOfMagnitude (magnitude), x);
    }

    /** tanh of each lane of floats: the same bits as tanhOf() of each. */
    template <typename Floats>
    forcedinline Floats tanhOf (Floats x) noexcept
    {
       #if JUCE_USE_SSE_INTRINSICS
        // smallerOf() gives its second operand for a NaN; such a lane is replaced at the end.
        const auto magnitude = tanhDetail::tanhOfMagnitude (smallerOf (absolute (x), Floats (tanhDetail::largest)));
        return pick (isNotANumber (x), x, withSignOf (magnitude, x));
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
        // Plain loops rather than forEachSample(): the compiler does not always build its lambda
        // into the function for wider lanes, and then calls their operations from code built
        // without them, where eight lanes passed between functions keep only the lower four.
        auto i = 0;

        for (; i + Floats::width <= count; i += Floats::width)
            store (output + i, tanhOf (load<Floats> (input + i)));

        for (; i < count; ++i)
            output[i] = tanhOf (input[i]);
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
