#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>

 // Where the compiler can build single functions for a wider instruction set, the lanes run
 // four doubles at a time on processors that have AVX2, chosen while running.
 #if defined (__GNUC__) || defined (__clang__)
  #define VIRELO_TANH_WIDE_LANES 1
  #include <immintrin.h>
 #endif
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

    tanhOfEach() and tanhOf() give the same bits for the same input, on every instruction set:
    each lane's operations are the plain double-precision ones in the same order, and none of
    them is fused into a multiply-add. */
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

        /** The runs of four values through tanhOfFour(), and the rest one at a time. */
        inline void tanhOfEachInPairs (const float* input, float* output, int count) noexcept;
       #endif

       #if VIRELO_TANH_WIDE_LANES
        /** tanhOfFour() with the four values in one register of doubles: tanhOfMagnitude()
            written out in AVX2 operations, one for one. */
        __attribute__ ((target ("avx2"))) inline __m128 tanhOfFourWide (__m128 x) noexcept
        {
            const auto signBit = _mm_set1_ps (-0.0f);
            const auto a = _mm256_min_pd (_mm256_cvtps_pd (_mm_andnot_ps (signBit, x)), _mm256_set1_pd (largest));

            const auto k = _mm256_cvtpd_epi32 (_mm256_mul_pd (a, _mm256_set1_pd (minusTwoOverLn2)));
            const auto kAsDouble = _mm256_cvtepi32_pd (k);
            const auto r = _mm256_sub_pd (_mm256_mul_pd (a, _mm256_set1_pd (-2.0)), _mm256_mul_pd (kAsDouble, _mm256_set1_pd (ln2)));

            // (Lambdas would not take this function's instruction set, so the series is spelt out.)
            auto series = _mm256_set1_pd (inverseFactorials[6]);

            for (int i = 5; i >= 0; --i)
                series = _mm256_add_pd (_mm256_set1_pd (inverseFactorials[i]), _mm256_mul_pd (r, series));

            const auto expMinusOne = _mm256_add_pd (r, _mm256_mul_pd (_mm256_mul_pd (r, r), series));
            const auto biased = _mm256_cvtepi32_epi64 (_mm_add_epi32 (k, _mm_set1_epi32 (1023)));
            const auto scale = _mm256_castsi256_pd (_mm256_slli_epi64 (biased, 52));
            const auto m = _mm256_add_pd (_mm256_mul_pd (scale, expMinusOne), _mm256_sub_pd (scale, _mm256_set1_pd (1.0)));
            const auto result = _mm256_cvtpd_ps (_mm256_div_pd (_mm256_sub_pd (_mm256_setzero_pd(), m),
                                                                _mm256_add_pd (_mm256_set1_pd (2.0), m)));

            const auto signed_ = _mm_or_ps (result, _mm_and_ps (signBit, x));
            const auto notANumber = _mm_cmpunord_ps (x, x);
            return _mm_or_ps (_mm_and_ps (notANumber, x), _mm_andnot_ps (notANumber, signed_));
        }

        __attribute__ ((target ("avx2"))) inline void tanhOfEachWide (const float* input, float* output, int count) noexcept;

        inline bool hasWideLanes() noexcept
        {
            return __builtin_cpu_supports ("avx2");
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

   #if JUCE_USE_SSE_INTRINSICS
    inline void tanhDetail::tanhOfEachInPairs (const float* input, float* output, int count) noexcept
    {
        int i = 0;

        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (output + i, tanhOfFour (_mm_loadu_ps (input + i)));

        for (; i < count; ++i)
            output[i] = tanhOf (input[i]);
    }
   #endif

   #if VIRELO_TANH_WIDE_LANES
    __attribute__ ((target ("avx2"))) inline void tanhDetail::tanhOfEachWide (const float* input, float* output, int count) noexcept
    {
        int i = 0;

        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (output + i, tanhOfFourWide (_mm_loadu_ps (input + i)));

        for (; i < count; ++i)
            output[i] = tanhOf (input[i]);
    }
   #endif

    /** output[i] = tanh (input[i]) for i in [0, count); the arrays may be the same. */
    inline void tanhOfEach (const float* input, float* output, int count) noexcept
    {
       #if VIRELO_TANH_WIDE_LANES
        if (tanhDetail::hasWideLanes())
            return tanhDetail::tanhOfEachWide (input, output, count);
       #endif

       #if JUCE_USE_SSE_INTRINSICS
        tanhDetail::tanhOfEachInPairs (input, output, count);
       #else
        for (int i = 0; i < count; ++i)
            output[i] = tanhOf (input[i]);
       #endif
    }
}
