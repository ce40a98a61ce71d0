// The engine's double-precision sine on lanes of doubles, for the code built for each instruction set.
#if defined (VIRELO_ENGINE_SINE_INL_H_) == defined (HWY_TARGET_TOGGLE)
 #ifdef VIRELO_ENGINE_SINE_INL_H_
  #undef VIRELO_ENGINE_SINE_INL_H_
 #else
  #define VIRELO_ENGINE_SINE_INL_H_
 #endif

#include <hwy/highway.h>

#include <cstdint>

/*  The engine's double-precision sine, for lanes of doubles of any width on any of Highway's
    targets, a single lane included, with the same bits in each.

    Accuracy: for every phase in [0, 8), which holds every phase the modulation makes (the left
    side's in [0, 2 pi), the right side's up to 2 pi + pi / 2), the result is within one unit in
    the last place of the exact sine: the correctly rounded sine or the double next to it. The
    bounds at the end put the error below 0.88 of a unit; tests/engine/SineTests.cpp holds the
    results to sinl.

    The same bits everywhere: each lane goes through the same plain IEEE double additions,
    subtractions and multiplications in the same order, none fused with another into one rounding
    (the engine builds with -ffp-contract=off), nothing approximate and nothing whose result a
    target may choose, and results are chosen between by compares only. Which lanes share a vector
    only decides which of two ways the vector takes, and each gives every lane the bits it gets
    alone. This is for the default floating-point environment (round to nearest); with denormals
    flushed to zero, only a denormal phase could give other bits.

    Outside [0, 8) nothing more is promised than this: nothing undefined and no crash, NaN for a
    phase that is NaN or infinite, and a finite value or NaN for any finite phase (NaN for phases
    so large that the reduction below no longer works).

    How: k = the nearest whole number to phase * 2 / pi and r = phase - k pi / 2, |r| <= pi / 4,
    carried as hi + lo so that r is right to far within its own last place even next to the
    sine's zeros (the double nearest pi is 1.2e-16 from it). sin(phase) is then sin(r), cos(r),
    -sin(r) or -cos(r) by k mod 4.

    - k is rounded by adding and taking away 1.5 * 2^52, which leaves it in the low bits of the sum.
    - pi / 2 = halfPi1 + halfPi2 + halfPi3 to about 2^-122. The first two have 33 significant bits,
      so k times them is exact for |k| < 2^20, and so is phase - k halfPi1 (for k > 0 the two are
      within a factor of two). hi is that minus k halfPi2, and lo its rounding error, recovered
      exactly, minus k halfPi3.
    - sin(hi + lo) = hi + hi^3 S(hi^2) + lo (1 - hi^2 / 2) and cos(hi + lo) = 1 - hi^2 / 2 +
      hi^4 C(hi^2) - lo hi, where S and C have six coefficients each, summed in pairs (Estrin's
      scheme) to keep the chains of dependent operations short. In the sine, hi^3 times S's
      first coefficient (about -1/6) is added last, to the sum of the smaller terms, so that
      their roundings are at their own smaller size. In the cosine, 1 - hi^2 / 2 is summed with
      its rounding error recovered exactly and added back with the smaller terms.
    - S and C are minimax fits of the relative error of the sine and the cosine for |r| <= 0.7854,
      found by the Remez exchange in long double on the series of (sin r - r) / r^3 and
      (cos r - 1 + r^2 / 2) / r^4 in r^2, then rounded to doubles one coefficient at a time from
      the lowest up, refitting those above after each rounding (scripts/sine-coefficients.cpp).
      Their largest relative errors as rounded, checked again in 200-bit arithmetic: 2^-57.9
      (sine) and 2^-63.8 (cosine).

    Worst-case error before the last rounding, in units in the last place of the result, largest
    for |r| near pi / 4: the sine's 0.11 from the roundings of hi^2 and hi^3, 0.06 each from the
    two roundings at the size of hi^3 / 6, 0.02 from S and 0.02 from the lo terms, so 0.28; the
    cosine's 0.25 from the rounding of hi^2 (halved in 1 - hi^2 / 2), 0.04 from taking lo hi for
    lo sin(hi) and 0.09 from everything else, so 0.38. The last rounding adds half a unit. */
HWY_BEFORE_NAMESPACE();
namespace virelo::HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    namespace sineDetail
    {
        constexpr double twoOverPi = 0x1.45f306dc9c883p-1;

        // Adding this to a value below 2^51 in magnitude rounds it to a whole number k, to the
        // nearest and halves to even, and leaves k in the low bits of the sum.
        constexpr double roundingShift = 0x1.8p52;

        constexpr double halfPi1 = 0x1.921fb544p0;          // pi / 2 to 33 bits
        constexpr double halfPi2 = 0x1.0b4611a6p-34;        // the next 33 bits
        constexpr double halfPi3 = 0x1.3198a2e037073p-69;   // the next 53

        // sin r = r + r^3 (s[0] + s[1] r^2 + ... + s[5] r^10)
        constexpr double s[] { -0x1.5555555555548p-3, 0x1.111111110f731p-7, -0x1.a01a019be9611p-13,
                               0x1.71de35557afa5p-19, -0x1.ae5e4bd37c646p-26, 0x1.5d8b71279f6f6p-33 };

        // cos r = 1 - r^2 / 2 + r^4 (c[0] + c[1] r^2 + ... + c[5] r^10)
        constexpr double c[] { 0x1.555555555554bp-5, -0x1.6c16c16c15004p-10, 0x1.a01a019c8c871p-16,
                               -0x1.27e4f7ef3f566p-22, 0x1.1ee9da0bda768p-29, -0x1.8fa58b4f55e6p-37 };

        /** sin(hi + lo) for |hi| <= 0.7854 and |lo| at most half a unit in hi's last place and
            2^-66 more, from z = hi^2, z2 = z^2 and halfZ = z / 2. */
        template <class D, class V = hn::Vec<D>>
        HWY_INLINE V sineNearZero (D d, V hi, V lo, V z, V z2, V halfZ)
        {
            const auto cube = hi * z;
            const auto rest = (hn::Set (d, s[1]) + z * hn::Set (d, s[2]))
                            + z2 * ((hn::Set (d, s[3]) + z * hn::Set (d, s[4])) + z2 * hn::Set (d, s[5]));
            const auto small = cube * (z * rest) + lo * (hn::Set (d, 1.0) - halfZ);
            return hi + (cube * hn::Set (d, s[0]) + small);
        }

        /** cos(hi + lo) for |hi| <= 0.7854 and |lo| at most half a unit in hi's last place and
            2^-66 more, from z = hi^2, z2 = z^2 and halfZ = z / 2. */
        template <class D, class V = hn::Vec<D>>
        HWY_INLINE V cosineNearZero (D d, V hi, V lo, V z, V z2, V halfZ)
        {
            const auto one = hn::Set (d, 1.0);
            const auto w = one - halfZ;
            const auto wError = (one - w) - halfZ; // exact: 1 - halfZ = w + wError
            const auto polynomial = (hn::Set (d, c[0]) + z * hn::Set (d, c[1]))
                                  + z2 * ((hn::Set (d, c[2]) + z * hn::Set (d, c[3]))
                                          + z2 * (hn::Set (d, c[4]) + z * hn::Set (d, c[5])));
            return w + ((z2 * polynomial - lo * hi) + wError);
        }
    }

    /** sin(phase) in each lane, for lanes of doubles of any width; see above for its accuracy
        on [0, 8) and what it does outside. Lanes that the caller leaves unused still take part
        in choosing the way the vector goes, though never in any other lane's bits: a copy of a
        phase in use keeps a vector whose phases share a quadrant on the faster way. */
    template <class D>
    HWY_INLINE hn::Vec<D> sineOf (D d, hn::Vec<D> phase)
    {
        const hn::RebindToUnsigned<D> du;

        const auto shifted = phase * hn::Set (d, sineDetail::twoOverPi) + hn::Set (d, sineDetail::roundingShift);
        const auto k = shifted - hn::Set (d, sineDetail::roundingShift);
        const auto quadrant = hn::BitCast (du, shifted);

        // r = phase - k pi / 2 = hi + lo.
        const auto t = phase - k * hn::Set (d, sineDetail::halfPi1);
        const auto kHalfPi2 = k * hn::Set (d, sineDetail::halfPi2);
        const auto hi = t - kHalfPi2;
        const auto lo = ((t - hi) - kHalfPi2) - k * hn::Set (d, sineDetail::halfPi3);

        const auto z = hi * hi;
        const auto z2 = z * z;
        const auto halfZ = z * hn::Set (d, 0.5);

        // Odd k takes the cosine. Within a run of slowly moving phases the lanes of a vector
        // mostly agree, and then only the one polynomial they need is worked out.
        const auto one = hn::Set (du, 1);
        const auto takesCosine = hn::RebindMask (d, hn::And (quadrant, one) == one);
        hn::Vec<D> magnitude;

        if (hn::AllFalse (d, takesCosine))
            magnitude = sineDetail::sineNearZero (d, hi, lo, z, z2, halfZ);
        else if (hn::AllTrue (d, takesCosine))
            magnitude = sineDetail::cosineNearZero (d, hi, lo, z, z2, halfZ);
        else
            magnitude = hn::IfThenElse (takesCosine, sineDetail::cosineNearZero (d, hi, lo, z, z2, halfZ),
                                        sineDetail::sineNearZero (d, hi, lo, z, z2, halfZ));

        // Bit 1 of k, moved to the sign bit, negates the result for k mod 4 = 2 or 3.
        const auto sign = hn::And (hn::ShiftLeft<62> (quadrant), hn::Set (du, uint64_t { 1 } << 63));
        const auto result = hn::Xor (magnitude, hn::BitCast (d, sign));

        // Within the domain |hi| <= 0.7854. A larger hi or a NaN means a phase far outside it
        // (or not a number, or infinite), for which the polynomials could overflow.
        return hn::IfThenElse (z <= hn::Set (d, 1.0), result, hn::NaN (d));
    }
}
HWY_AFTER_NAMESPACE();

#endif
