// Single-precision tanh on lanes of floats, for the code built for each instruction set.
#if defined (VIRELO_ENGINE_TANH_INL_H_) == defined (HWY_TARGET_TOGGLE)
 #ifdef VIRELO_ENGINE_TANH_INL_H_
  #undef VIRELO_ENGINE_TANH_INL_H_
 #else
  #define VIRELO_ENGINE_TANH_INL_H_
 #endif

#include <hwy/highway.h>

#include <cstdint>

/*  Single-precision tanh, a run of values at a time, within one unit in the last place of the
    correctly rounded result for every finite float, in float arithmetic throughout so that a
    register holds twice as many values as it would doubles. With a = |x|, two ways are worked
    out for every value and one chosen:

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

    Every instruction set and every width of lanes, a single lane included, gives the same bits:
    each lane's operations are the plain single-precision ones in the same order, none fused. */
HWY_BEFORE_NAMESPACE();

namespace virelo::HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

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

        /** tanh of each lane a in [0, largest]. */
        template <class D>
        HWY_INLINE hn::Vec<D> tanhOfMagnitude (D d, hn::Vec<D> a)
        {
            const auto s = a * a;
            const auto polynomial = (((hn::Set (d, p[4]) * s + hn::Set (d, p[3])) * s + hn::Set (d, p[2])) * s + hn::Set (d, p[1])) * s + hn::Set (d, p[0]);
            const auto small = a + (a * s) * polynomial;

            const auto shifted = a * hn::Set (d, twoOverLn2) + hn::Set (d, roundingShift);
            const auto k = shifted - hn::Set (d, roundingShift);
            const auto r = (a * hn::Set (d, 2.0f) - k * hn::Set (d, ln2High)) - k * hn::Set (d, ln2Low);
            // Summed in pairs of terms, which keeps the chain of dependent operations short.
            const auto r2 = r * r;
            const auto series = (hn::Set (d, q[0]) + hn::Set (d, q[1]) * r) + r2 * ((hn::Set (d, q[2]) + hn::Set (d, q[3]) * r) + r2 * hn::Set (d, q[4]));
            const auto expMinusOne = r + r2 * series;

            // 2^k: k's low bits moved into the exponent field, with its bias.
            const hn::RebindToUnsigned<D> bits;
            const auto scale = hn::BitCast (d, hn::ShiftLeft<23> (hn::BitCast (bits, shifted)) + hn::Set (bits, uint32_t { 127 } << 23));
            const auto large = hn::Set (d, 1.0f) - hn::Set (d, 2.0f) / ((scale + hn::Set (d, 1.0f)) + scale * expMinusOne);

            return hn::IfThenElse (a < hn::Set (d, smallBelow), small, large);
        }
    }

    /** tanh of each lane, within one unit in the last place of the correctly rounded result. */
    template <class D>
    HWY_INLINE hn::Vec<D> tanhOf (D d, hn::Vec<D> x)
    {
        // Min() may give either operand for a NaN; such a lane is replaced at the end.
        const auto magnitude = tanhDetail::tanhOfMagnitude (d, hn::Min (hn::Abs (x), hn::Set (d, tanhDetail::largest)));
        return hn::IfThenElse (hn::IsNaN (x), x, hn::CopySignToAbs (magnitude, x));
    }
}

HWY_AFTER_NAMESPACE();

#endif
