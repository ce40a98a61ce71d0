#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

/*  Single-precision tanh, four values at a time, within one unit in the last place of the
    correctly rounded result for every finite float; the library's tanhf is not correctly
    rounded either. Each value is worked out in double precision, where the error is a few
    parts in 10^9, so that the final rounding to a float decides the result.

    With a = |x|: tanh(a) = -m / (2 + m), where m = exp(-2a) - 1 in (-1, 0]. exp(-2a) is split
    as 2^k exp(r) with k = round(-2a / ln 2) and |r| <= ln 2 / 2, and m = 2^k (exp(r) - 1) +
    (2^k - 1), where exp(r) - 1 comes from its Taylor series (which keeps tiny values exact) and
    2^k - 1 is exact. From a = 9.5 on, tanh rounds to 1, so a is taken no further. The sign
    of x is put back at the end: tanh is odd, and -0 gives -0. Infinities give +-1 and a value
    that is not a number is returned as it is.

    tanhOfEach() and tanhOf() give the same bits for the same input. (Each lane's operations
    are the plain double-precision ones, which the compiler may not fuse for want of FMA
    instructions in the baseline instruction set.) */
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

        /** tanh of a in [0, largest], for a double or a pair of them, in the same operations. */
        template <typename Value, typename Ops>
        inline Value tanhOfMagnitude (Value a, Ops ops) noexcept
        {
            const auto k = ops.roundToInteger (ops.multiply (a, ops.constant (minusTwoOverLn2)));
            const auto kAsDouble = ops.toDouble (k);
            const auto r = ops.subtract (ops.multiply (a, ops.constant (-2.0)), ops.multiply (kAsDouble, ops.constant (ln2)));

            const auto next = [&] (double c, Value sum) { return ops.add (ops.constant (c), ops.multiply (r, sum)); };
            const auto& f = inverseFactorials;
            const auto series = next (f[0], next (f[1], next (f[2], next (f[3], next (f[4], next (f[5], ops.constant (f[6])))))));

            const auto expMinusOne = ops.add (r, ops.multiply (ops.multiply (r, r), series));
            const auto scale = ops.powerOfTwo (k);
            const auto m = ops.add (ops.multiply (scale, expMinusOne), ops.subtract (scale, ops.constant (1.0)));
            return ops.divide (ops.subtract (ops.constant (0.0), m), ops.add (ops.constant (2.0), m));
        }

        struct ScalarOps
        {
            static double constant (double c) noexcept                  { return c; }
            static double add (double a, double b) noexcept             { return a + b; }
            static double subtract (double a, double b) noexcept        { return a - b; }
            static double multiply (double a, double b) noexcept        { return a * b; }
            static double divide (double a, double b) noexcept          { return a / b; }
            // Rounds to nearest, ties to even, as the lanes do.
            static int roundToInteger (double a) noexcept
            {
               #if JUCE_USE_SSE_INTRINSICS
                return _mm_cvtsd_si32 (_mm_set_sd (a));
               #else
                return (int) std::nearbyint (a);
               #endif
            }
            static double toDouble (int k) noexcept                     { return (double) k; }

            static double powerOfTwo (int k) noexcept
            {
                const auto bits = (uint64_t) (k + 1023) << 52;
                double result;
                std::memcpy (&result, &bits, sizeof (result));
                return result;
            }
        };

       #if JUCE_USE_SSE_INTRINSICS
        struct PairOps
        {
            static __m128d constant (double c) noexcept                 { return _mm_set1_pd (c); }
            static __m128d add (__m128d a, __m128d b) noexcept          { return _mm_add_pd (a, b); }
            static __m128d subtract (__m128d a, __m128d b) noexcept     { return _mm_sub_pd (a, b); }
            static __m128d multiply (__m128d a, __m128d b) noexcept     { return _mm_mul_pd (a, b); }
            static __m128d divide (__m128d a, __m128d b) noexcept       { return _mm_div_pd (a, b); }

            // Rounds to nearest, ties to even, as nearbyint does in the default rounding mode.
            static __m128i roundToInteger (__m128d a) noexcept          { return _mm_cvtpd_epi32 (a); }
            static __m128d toDouble (__m128i k) noexcept                { return _mm_cvtepi32_pd (k); }

            static __m128d powerOfTwo (__m128i k) noexcept
            {
                const auto biased = _mm_add_epi32 (k, _mm_set1_epi32 (1023));
                return _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52));
            }
        };

        /** tanh of four floats. */
        inline __m128 tanhOfFour (__m128 x) noexcept
        {
            const auto signBit = _mm_set1_ps (-0.0f);
            const auto magnitude = _mm_andnot_ps (signBit, x);
            const auto top = _mm_set1_pd (largest);

            // min() gives its second operand for a NaN; such a lane is replaced at the end.
            const auto low = _mm_min_pd (_mm_cvtps_pd (magnitude), top);
            const auto high = _mm_min_pd (_mm_cvtps_pd (_mm_movehl_ps (magnitude, magnitude)), top);
            const auto result = _mm_movelh_ps (_mm_cvtpd_ps (tanhOfMagnitude (low, PairOps())),
                                               _mm_cvtpd_ps (tanhOfMagnitude (high, PairOps())));

            const auto signed_ = _mm_or_ps (result, _mm_and_ps (signBit, x));
            const auto notANumber = _mm_cmpunord_ps (x, x);
            return _mm_or_ps (_mm_and_ps (notANumber, x), _mm_andnot_ps (notANumber, signed_));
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
        return std::copysign ((float) tanhDetail::tanhOfMagnitude (magnitude, tanhDetail::ScalarOps()), x);
    }

    /** output[i] = tanh (input[i]) for i in [0, count); the arrays may be the same. */
    inline void tanhOfEach (const float* input, float* output, int count) noexcept
    {
        int i = 0;

       #if JUCE_USE_SSE_INTRINSICS
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (output + i, tanhDetail::tanhOfFour (_mm_loadu_ps (input + i)));
       #endif

        for (; i < count; ++i)
            output[i] = tanhOf (input[i]);
    }
}
