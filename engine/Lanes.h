#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>

 // Where the compiler can build single functions for a wider instruction set, the engine also
 // runs with eight floats to a register on processors that have AVX2, chosen while running.
 #if defined (__GNUC__) || defined (__clang__)
  #define VIRELO_WIDE_LANES 1
  #include <immintrin.h>
 #endif
#endif

#if VIRELO_WIDE_LANES
 /** Builds a function for processors with AVX2, with every function it calls built into it
     whole, so that all the wide lanes' operations within it take that instruction set. */
 #define VIRELO_WIDE_FUNCTION __attribute__ ((target ("avx2"), flatten))

 /** An operation of the wide lanes: built with AVX2, and only ever into a VIRELO_WIDE_FUNCTION. */
 #define VIRELO_WIDE_OPERATION __attribute__ ((target ("avx2")))
#endif

/*  Floats worked on four at a time (Float4) or, on processors with AVX2, eight at a time (Float8),
    doubles two at a time (Double2) or four (Double4), and the same operations on a single float or
    double, so that a formula written once runs on any of them. Every operation is the plain one on
    each lane, none fused with another into one rounding, so every width gives exactly the bits
    that scalar code gives.

    Float8's and Double4's operations may only run where hasWideLanes() says so. They are built
    with AVX2 and reach the processor only through functions marked VIRELO_WIDE_FUNCTION, which the
    code that uses them calls only after asking hasWideLanes(). */
namespace virelo
{
   #if JUCE_USE_SSE_INTRINSICS
    struct Float4
    {
        static constexpr int width = 4;

        Float4() noexcept = default;
        Float4 (__m128 v) noexcept : value (v) {}
        Float4 (float x) noexcept : value (_mm_set1_ps (x)) {}
        Float4 (float a, float b, float c, float d) noexcept : value (_mm_setr_ps (a, b, c, d)) {}

        __m128 value;
    };

    struct Mask4
    {
        __m128 value;
    };

    forcedinline Float4 operator+ (Float4 a, Float4 b) noexcept  { return _mm_add_ps (a.value, b.value); }
    forcedinline Float4 operator- (Float4 a, Float4 b) noexcept  { return _mm_sub_ps (a.value, b.value); }
    forcedinline Float4 operator* (Float4 a, Float4 b) noexcept  { return _mm_mul_ps (a.value, b.value); }
    forcedinline Float4 operator/ (Float4 a, Float4 b) noexcept  { return _mm_div_ps (a.value, b.value); }
    forcedinline Float4 operator- (Float4 a) noexcept            { return _mm_xor_ps (a.value, _mm_set1_ps (-0.0f)); }
    forcedinline Float4 absolute (Float4 a) noexcept             { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.value); }

   #if defined (__GNUC__) || defined (__clang__)
    // The compiler's own comparisons and choices of vectors, which it builds for the instruction
    // set of the function they end up in: a choice is one blend in a function built for AVX2.
    forcedinline Mask4 operator< (Float4 a, Float4 b) noexcept   { return { (__m128) (a.value < b.value) }; }
    forcedinline Mask4 operator<= (Float4 a, Float4 b) noexcept  { return { (__m128) (a.value <= b.value) }; }

    forcedinline Float4 pick (Mask4 condition, Float4 whenTrue, Float4 whenFalse) noexcept
    {
        using Bits = int __attribute__ ((vector_size (16)));
        return (__m128) ((Bits) condition.value != 0 ? whenTrue.value : whenFalse.value);
    }
   #else
    forcedinline Mask4 operator< (Float4 a, Float4 b) noexcept   { return { _mm_cmplt_ps (a.value, b.value) }; }
    forcedinline Mask4 operator<= (Float4 a, Float4 b) noexcept  { return { _mm_cmple_ps (a.value, b.value) }; }

    forcedinline Float4 pick (Mask4 condition, Float4 whenTrue, Float4 whenFalse) noexcept
    {
        return _mm_or_ps (_mm_and_ps (condition.value, whenTrue.value), _mm_andnot_ps (condition.value, whenFalse.value));
    }
   #endif

    forcedinline bool anyOf (Mask4 m) noexcept                   { return _mm_movemask_ps (m.value) != 0; }
    forcedinline bool allOf (Mask4 m) noexcept                   { return _mm_movemask_ps (m.value) == 15; }
    forcedinline bool eitherOfFirstTwo (Mask4 m) noexcept        { return (_mm_movemask_ps (m.value) & 3) != 0; }

    // x - x is 0 exactly when x is finite.
    forcedinline Float4 finiteOrZero (Float4 a) noexcept
    {
        return _mm_and_ps (_mm_cmpeq_ps (_mm_sub_ps (a.value, a.value), _mm_setzero_ps()), a.value);
    }

    forcedinline Float4 loadFloat4 (const float* source) noexcept     { return _mm_loadu_ps (source); }
    forcedinline void store (float* destination, Float4 a) noexcept   { _mm_storeu_ps (destination, a.value); }

    /** The lanes a, b of x and c, d of y. */
    template <int a, int b, int c, int d>
    forcedinline Float4 shuffle (Float4 x, Float4 y) noexcept   { return _mm_shuffle_ps (x.value, y.value, _MM_SHUFFLE (d, c, b, a)); }

    template <int index>
    forcedinline float lane (Float4 x) noexcept                 { return _mm_cvtss_f32 (_mm_shuffle_ps (x.value, x.value, index)); }

    /** The larger and the smaller lane by lane, as std::max and std::min pick for numbers. */
    forcedinline Float4 largerOf (Float4 a, Float4 b) noexcept  { return _mm_max_ps (a.value, b.value); }
    forcedinline Float4 smallerOf (Float4 a, Float4 b) noexcept { return _mm_min_ps (a.value, b.value); }

    /** std::round on each lane of values below 2^23 in magnitude: to the nearest whole number,
        halves away from zero, keeping the sign (also of a zero). */
    forcedinline Float4 roundHalfAway (Float4 x) noexcept
    {
        const auto signBit = _mm_set1_ps (-0.0f);
        const auto truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (x.value));
        const auto remainder = _mm_andnot_ps (signBit, _mm_sub_ps (x.value, truncated)); // exact
        const auto step = _mm_and_ps (_mm_cmpge_ps (remainder, _mm_set1_ps (0.5f)), _mm_set1_ps (1.0f));
        const auto magnitude = _mm_add_ps (_mm_andnot_ps (signBit, truncated), step);
        return _mm_or_ps (magnitude, _mm_and_ps (signBit, x.value));
    }

    forcedinline Mask4 isNotANumber (Float4 a) noexcept         { return { _mm_cmpunord_ps (a.value, a.value) }; }

    /** The magnitudes, which must have no sign bit, with the signs of x. */
    forcedinline Float4 withSignOf (Float4 magnitude, Float4 x) noexcept
    {
        return _mm_or_ps (magnitude.value, _mm_and_ps (_mm_set1_ps (-0.0f), x.value));
    }

    /** Each lane's bits, as a 32-bit integer, moved up by shift or added to. */
    template <int shift>
    forcedinline Float4 shiftBitsUp (Float4 a) noexcept         { return _mm_castsi128_ps (_mm_slli_epi32 (_mm_castps_si128 (a.value), shift)); }
    forcedinline Float4 addBits (Float4 a, int32_t b) noexcept  { return _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (a.value), _mm_set1_epi32 (b))); }

    /** Whether every one of four slots is at least lowest and at most highest. */
    forcedinline bool slotsWithin (const int* slots, int lowest, int highest) noexcept
    {
        const auto indices = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (slots));
        return _mm_movemask_epi8 (_mm_or_si128 (_mm_cmplt_epi32 (indices, _mm_set1_epi32 (lowest)),
                                                _mm_cmpgt_epi32 (indices, _mm_set1_epi32 (highest)))) == 0;
    }

    /** For four slots of a line, the values at slot - 1, slot, slot + 1 and slot + 2, as four
        registers each holding one of these neighbours of all four slots. */
    forcedinline void loadNeighbours (const float* line, const int* slots, Float4& before, Float4& at,
                                      Float4& after, Float4& afterNext) noexcept
    {
        // Each load holds one slot's four neighbours; transposed, each register holds one
        // neighbour of the four slots.
        auto a = _mm_loadu_ps (line + slots[0] - 1);
        auto b = _mm_loadu_ps (line + slots[1] - 1);
        auto c = _mm_loadu_ps (line + slots[2] - 1);
        auto d = _mm_loadu_ps (line + slots[3] - 1);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        before = a;
        at = b;
        after = c;
        afterNext = d;
    }
   #else
    struct Float4
    {
        static constexpr int width = 4;

        Float4() noexcept = default;
        Float4 (float x) noexcept : value { x, x, x, x } {}
        Float4 (float a, float b, float c, float d) noexcept : value { a, b, c, d } {}

        float value[4];
    };

    struct Mask4
    {
        bool value[4];
    };

    template <typename Result, typename Operation>
    forcedinline Result eachLane (Float4 a, Float4 b, Operation operation) noexcept
    {
        Result result;

        for (int lane = 0; lane < 4; ++lane)
            result.value[lane] = operation (a.value[lane], b.value[lane]);

        return result;
    }

    forcedinline Float4 operator+ (Float4 a, Float4 b) noexcept  { return eachLane<Float4> (a, b, [] (float x, float y) { return x + y; }); }
    forcedinline Float4 operator- (Float4 a, Float4 b) noexcept  { return eachLane<Float4> (a, b, [] (float x, float y) { return x - y; }); }
    forcedinline Float4 operator* (Float4 a, Float4 b) noexcept  { return eachLane<Float4> (a, b, [] (float x, float y) { return x * y; }); }
    forcedinline Float4 operator/ (Float4 a, Float4 b) noexcept  { return eachLane<Float4> (a, b, [] (float x, float y) { return x / y; }); }
    forcedinline Float4 operator- (Float4 a) noexcept            { return eachLane<Float4> (a, a, [] (float x, float) { return -x; }); }
    forcedinline Mask4 operator< (Float4 a, Float4 b) noexcept   { return eachLane<Mask4> (a, b, [] (float x, float y) { return x < y; }); }
    forcedinline Mask4 operator<= (Float4 a, Float4 b) noexcept  { return eachLane<Mask4> (a, b, [] (float x, float y) { return x <= y; }); }
    forcedinline Float4 absolute (Float4 a) noexcept             { return eachLane<Float4> (a, a, [] (float x, float) { return std::abs (x); }); }

    forcedinline Float4 finiteOrZero (Float4 a) noexcept
    {
        return eachLane<Float4> (a, a, [] (float x, float) { return std::isfinite (x) ? x : 0.0f; });
    }

    forcedinline Float4 pick (Mask4 condition, Float4 whenTrue, Float4 whenFalse) noexcept
    {
        Float4 result;

        for (int lane = 0; lane < 4; ++lane)
            result.value[lane] = condition.value[lane] ? whenTrue.value[lane] : whenFalse.value[lane];

        return result;
    }

    forcedinline bool anyOf (Mask4 m) noexcept             { return m.value[0] || m.value[1] || m.value[2] || m.value[3]; }
    forcedinline bool allOf (Mask4 m) noexcept             { return m.value[0] && m.value[1] && m.value[2] && m.value[3]; }
    forcedinline bool eitherOfFirstTwo (Mask4 m) noexcept  { return m.value[0] || m.value[1]; }

    forcedinline Float4 loadFloat4 (const float* source) noexcept
    {
        Float4 result;
        std::copy (source, source + 4, result.value);
        return result;
    }

    forcedinline void store (float* destination, Float4 a) noexcept   { std::copy (a.value, a.value + 4, destination); }

    template <int a, int b, int c, int d>
    forcedinline Float4 shuffle (Float4 x, Float4 y) noexcept   { return { x.value[a], x.value[b], y.value[c], y.value[d] }; }

    template <int index>
    forcedinline float lane (Float4 x) noexcept                 { return x.value[index]; }

    forcedinline Float4 largerOf (Float4 a, Float4 b) noexcept    { return eachLane<Float4> (a, b, [] (float x, float y) { return std::max (x, y); }); }
    forcedinline Float4 smallerOf (Float4 a, Float4 b) noexcept   { return eachLane<Float4> (a, b, [] (float x, float y) { return std::min (x, y); }); }
    forcedinline Float4 roundHalfAway (Float4 a) noexcept         { return eachLane<Float4> (a, a, [] (float x, float) { return std::round (x); }); }

    forcedinline bool slotsWithin (const int* slots, int lowest, int highest) noexcept
    {
        return std::all_of (slots, slots + 4, [=] (int slot) { return slot >= lowest && slot <= highest; });
    }

    forcedinline void loadNeighbours (const float* line, const int* slots, Float4& before, Float4& at,
                                      Float4& after, Float4& afterNext) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            before.value[k] = line[slots[k] - 1];
            at.value[k] = line[slots[k]];
            after.value[k] = line[slots[k] + 1];
            afterNext.value[k] = line[slots[k] + 2];
        }
    }
   #endif

   #if VIRELO_WIDE_LANES
    /** Float4's operations on eight floats, for processors with AVX2. */
    struct Float8
    {
        static constexpr int width = 8;

        Float8() noexcept = default;
        VIRELO_WIDE_OPERATION Float8 (__m256 v) noexcept : value (v) {}
        VIRELO_WIDE_OPERATION Float8 (float x) noexcept : value (_mm256_set1_ps (x)) {}

        __m256 value;
    };

    struct Mask8
    {
        __m256 value;
    };

    VIRELO_WIDE_OPERATION inline Float8 operator+ (Float8 a, Float8 b) noexcept  { return _mm256_add_ps (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Float8 operator- (Float8 a, Float8 b) noexcept  { return _mm256_sub_ps (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Float8 operator* (Float8 a, Float8 b) noexcept  { return _mm256_mul_ps (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Float8 operator/ (Float8 a, Float8 b) noexcept  { return _mm256_div_ps (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Float8 operator- (Float8 a) noexcept            { return _mm256_xor_ps (a.value, _mm256_set1_ps (-0.0f)); }
    VIRELO_WIDE_OPERATION inline Mask8 operator< (Float8 a, Float8 b) noexcept   { return { _mm256_cmp_ps (a.value, b.value, _CMP_LT_OQ) }; }
    VIRELO_WIDE_OPERATION inline Mask8 operator<= (Float8 a, Float8 b) noexcept  { return { _mm256_cmp_ps (a.value, b.value, _CMP_LE_OQ) }; }
    VIRELO_WIDE_OPERATION inline Float8 absolute (Float8 a) noexcept             { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.value); }

    VIRELO_WIDE_OPERATION inline Float8 pick (Mask8 condition, Float8 whenTrue, Float8 whenFalse) noexcept
    {
        return _mm256_blendv_ps (whenFalse.value, whenTrue.value, condition.value);
    }

    VIRELO_WIDE_OPERATION inline bool anyOf (Mask8 m) noexcept  { return _mm256_movemask_ps (m.value) != 0; }
    VIRELO_WIDE_OPERATION inline bool allOf (Mask8 m) noexcept  { return _mm256_movemask_ps (m.value) == 255; }

    VIRELO_WIDE_OPERATION inline Float8 finiteOrZero (Float8 a) noexcept
    {
        return _mm256_and_ps (_mm256_cmp_ps (_mm256_sub_ps (a.value, a.value), _mm256_setzero_ps(), _CMP_EQ_OQ), a.value);
    }

    VIRELO_WIDE_OPERATION inline Mask8 isNotANumber (Float8 a) noexcept  { return { _mm256_cmp_ps (a.value, a.value, _CMP_UNORD_Q) }; }

    VIRELO_WIDE_OPERATION inline Float8 withSignOf (Float8 magnitude, Float8 x) noexcept
    {
        return _mm256_or_ps (magnitude.value, _mm256_and_ps (_mm256_set1_ps (-0.0f), x.value));
    }

    template <int shift>
    VIRELO_WIDE_OPERATION inline Float8 shiftBitsUp (Float8 a) noexcept         { return _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_castps_si256 (a.value), shift)); }
    VIRELO_WIDE_OPERATION inline Float8 addBits (Float8 a, int32_t b) noexcept  { return _mm256_castsi256_ps (_mm256_add_epi32 (_mm256_castps_si256 (a.value), _mm256_set1_epi32 (b))); }

    VIRELO_WIDE_OPERATION inline Float8 loadFloat8 (const float* source) noexcept     { return _mm256_loadu_ps (source); }
    VIRELO_WIDE_OPERATION inline void store (float* destination, Float8 a) noexcept   { _mm256_storeu_ps (destination, a.value); }

    VIRELO_WIDE_OPERATION inline Float8 largerOf (Float8 a, Float8 b) noexcept  { return _mm256_max_ps (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Float8 smallerOf (Float8 a, Float8 b) noexcept { return _mm256_min_ps (a.value, b.value); }

    VIRELO_WIDE_OPERATION inline Float8 roundHalfAway (Float8 x) noexcept
    {
        const auto signBit = _mm256_set1_ps (-0.0f);
        const auto truncated = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (x.value));
        const auto remainder = _mm256_andnot_ps (signBit, _mm256_sub_ps (x.value, truncated)); // exact
        const auto step = _mm256_and_ps (_mm256_cmp_ps (remainder, _mm256_set1_ps (0.5f), _CMP_GE_OQ), _mm256_set1_ps (1.0f));
        const auto magnitude = _mm256_add_ps (_mm256_andnot_ps (signBit, truncated), step);
        return _mm256_or_ps (magnitude, _mm256_and_ps (signBit, x.value));
    }

    VIRELO_WIDE_OPERATION inline bool slotsWithin8 (const int* slots, int lowest, int highest) noexcept
    {
        const auto indices = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (slots));
        const auto outside = _mm256_or_si256 (_mm256_cmpgt_epi32 (_mm256_set1_epi32 (lowest), indices),
                                              _mm256_cmpgt_epi32 (indices, _mm256_set1_epi32 (highest)));
        return _mm256_testz_si256 (outside, outside) != 0;
    }

    /** The four values from line[slot - 1] on, for two slots: the first in the low half, the second in the high. */
    VIRELO_WIDE_OPERATION inline __m256 loadNeighbourPair (const float* line, int first, int second) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (line + first - 1)), _mm_loadu_ps (line + second - 1), 1);
    }

    VIRELO_WIDE_OPERATION inline void loadNeighbours (const float* line, const int* slots, Float8& before, Float8& at,
                                                      Float8& after, Float8& afterNext) noexcept
    {
        // Slots k and k + 4 share a register, one in each half; the transpose then works within
        // the halves, leaving the neighbours of slots 0 to 3 in the low half and of 4 to 7 in the high.
        const auto a = loadNeighbourPair (line, slots[0], slots[4]), b = loadNeighbourPair (line, slots[1], slots[5]);
        const auto c = loadNeighbourPair (line, slots[2], slots[6]), d = loadNeighbourPair (line, slots[3], slots[7]);
        const auto ab0 = _mm256_unpacklo_ps (a, b), ab1 = _mm256_unpackhi_ps (a, b);
        const auto cd0 = _mm256_unpacklo_ps (c, d), cd1 = _mm256_unpackhi_ps (c, d);
        before = _mm256_castpd_ps (_mm256_unpacklo_pd (_mm256_castps_pd (ab0), _mm256_castps_pd (cd0)));
        at = _mm256_castpd_ps (_mm256_unpackhi_pd (_mm256_castps_pd (ab0), _mm256_castps_pd (cd0)));
        after = _mm256_castpd_ps (_mm256_unpacklo_pd (_mm256_castps_pd (ab1), _mm256_castps_pd (cd1)));
        afterNext = _mm256_castpd_ps (_mm256_unpackhi_pd (_mm256_castps_pd (ab1), _mm256_castps_pd (cd1)));
    }

    /** Whether this processor runs Float8 and the functions built for it. */
    inline bool hasWideLanes() noexcept
    {
        return __builtin_cpu_supports ("avx2");
    }
   #else
    inline bool hasWideLanes() noexcept
    {
        return false;
    }
   #endif

    //==============================================================================
   #if JUCE_USE_SSE_INTRINSICS
    struct Double2
    {
        static constexpr int width = 2;

        Double2() noexcept = default;
        Double2 (__m128d v) noexcept : value (v) {}
        Double2 (double x) noexcept : value (_mm_set1_pd (x)) {}

        __m128d value;
    };

    struct Double2Mask
    {
        __m128d value;
    };

    forcedinline Double2 operator+ (Double2 a, Double2 b) noexcept          { return _mm_add_pd (a.value, b.value); }
    forcedinline Double2 operator- (Double2 a, Double2 b) noexcept          { return _mm_sub_pd (a.value, b.value); }
    forcedinline Double2 operator* (Double2 a, Double2 b) noexcept          { return _mm_mul_pd (a.value, b.value); }
    forcedinline Double2 operator/ (Double2 a, Double2 b) noexcept          { return _mm_div_pd (a.value, b.value); }
    forcedinline Double2Mask operator< (Double2 a, Double2 b) noexcept      { return { _mm_cmplt_pd (a.value, b.value) }; }
    forcedinline Double2Mask operator<= (Double2 a, Double2 b) noexcept     { return { _mm_cmple_pd (a.value, b.value) }; }
    forcedinline Double2Mask operator& (Double2Mask a, Double2Mask b) noexcept { return { _mm_and_pd (a.value, b.value) }; }

    forcedinline Double2 pick (Double2Mask condition, Double2 whenTrue, Double2 whenFalse) noexcept
    {
        return _mm_or_pd (_mm_and_pd (condition.value, whenTrue.value), _mm_andnot_pd (condition.value, whenFalse.value));
    }

    /** a < b ? a : b and a > b ? a : b, lane by lane: for a NaN in a, both give b. */
    forcedinline Double2 smallerOf (Double2 a, Double2 b) noexcept          { return _mm_min_pd (a.value, b.value); }
    forcedinline Double2 largerOf (Double2 a, Double2 b) noexcept           { return _mm_max_pd (a.value, b.value); }

    /** A bit for each lane that is a number, lane 0 the lowest. */
    forcedinline int numberBits (Double2 a) noexcept                        { return _mm_movemask_pd (_mm_cmpord_pd (a.value, a.value)); }
    forcedinline double smallestLane (Double2 a) noexcept                   { return _mm_cvtsd_f64 (_mm_min_pd (a.value, _mm_unpackhi_pd (a.value, a.value))); }

    forcedinline Double2 loadDouble2 (const double* source) noexcept        { return _mm_loadu_pd (source); }
    forcedinline void store (double* destination, Double2 a) noexcept       { _mm_storeu_pd (destination, a.value); }

    /** Each lane's bits, as a 64-bit integer, moved up by shift. */
    template <int shift>
    forcedinline Double2 shiftBitsUp (Double2 a) noexcept                   { return _mm_castsi128_pd (_mm_slli_epi64 (_mm_castpd_si128 (a.value), shift)); }
    forcedinline Double2 addBits (Double2 a, int64_t b) noexcept            { return _mm_castsi128_pd (_mm_add_epi64 (_mm_castpd_si128 (a.value), _mm_set1_epi64x (b))); }
    forcedinline Double2 andBits (Double2 a, Double2 b) noexcept            { return _mm_and_pd (a.value, b.value); }

    /** Set in the lanes whose lowest bit is set. */
    forcedinline Double2Mask lowBitIsSet (Double2 a) noexcept
    {
        return { _mm_castsi128_pd (_mm_sub_epi64 (_mm_setzero_si128(), _mm_and_si128 (_mm_castpd_si128 (a.value), _mm_set1_epi64x (1)))) };
    }
    forcedinline Double2 xorBits (Double2 a, Double2 b) noexcept            { return _mm_xor_pd (a.value, b.value); }
   #endif

   #if VIRELO_WIDE_LANES
    /** Double2's operations on four doubles, for processors with AVX2. */
    struct Double4
    {
        static constexpr int width = 4;

        Double4() noexcept = default;
        VIRELO_WIDE_OPERATION Double4 (__m256d v) noexcept : value (v) {}
        VIRELO_WIDE_OPERATION Double4 (double x) noexcept : value (_mm256_set1_pd (x)) {}

        __m256d value;
    };

    struct Double4Mask
    {
        __m256d value;
    };

    VIRELO_WIDE_OPERATION inline Double4 operator+ (Double4 a, Double4 b) noexcept             { return _mm256_add_pd (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Double4 operator- (Double4 a, Double4 b) noexcept             { return _mm256_sub_pd (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Double4 operator* (Double4 a, Double4 b) noexcept             { return _mm256_mul_pd (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Double4 operator/ (Double4 a, Double4 b) noexcept             { return _mm256_div_pd (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Double4Mask operator< (Double4 a, Double4 b) noexcept         { return { _mm256_cmp_pd (a.value, b.value, _CMP_LT_OQ) }; }
    VIRELO_WIDE_OPERATION inline Double4Mask operator<= (Double4 a, Double4 b) noexcept        { return { _mm256_cmp_pd (a.value, b.value, _CMP_LE_OQ) }; }
    VIRELO_WIDE_OPERATION inline Double4Mask operator& (Double4Mask a, Double4Mask b) noexcept { return { _mm256_and_pd (a.value, b.value) }; }

    VIRELO_WIDE_OPERATION inline Double4 pick (Double4Mask condition, Double4 whenTrue, Double4 whenFalse) noexcept
    {
        return _mm256_blendv_pd (whenFalse.value, whenTrue.value, condition.value);
    }

    VIRELO_WIDE_OPERATION inline Double4 smallerOf (Double4 a, Double4 b) noexcept  { return _mm256_min_pd (a.value, b.value); }
    VIRELO_WIDE_OPERATION inline Double4 largerOf (Double4 a, Double4 b) noexcept   { return _mm256_max_pd (a.value, b.value); }

    VIRELO_WIDE_OPERATION inline int numberBits (Double4 a) noexcept   { return _mm256_movemask_pd (_mm256_cmp_pd (a.value, a.value, _CMP_ORD_Q)); }

    VIRELO_WIDE_OPERATION inline double smallestLane (Double4 a) noexcept
    {
        return smallestLane (Double2 (_mm_min_pd (_mm256_castpd256_pd128 (a.value), _mm256_extractf128_pd (a.value, 1))));
    }

    VIRELO_WIDE_OPERATION inline Double4 loadDouble4 (const double* source) noexcept     { return _mm256_loadu_pd (source); }
    VIRELO_WIDE_OPERATION inline void store (double* destination, Double4 a) noexcept    { _mm256_storeu_pd (destination, a.value); }

    template <int shift>
    VIRELO_WIDE_OPERATION inline Double4 shiftBitsUp (Double4 a) noexcept           { return _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_castpd_si256 (a.value), shift)); }
    VIRELO_WIDE_OPERATION inline Double4 addBits (Double4 a, int64_t b) noexcept    { return _mm256_castsi256_pd (_mm256_add_epi64 (_mm256_castpd_si256 (a.value), _mm256_set1_epi64x (b))); }
    VIRELO_WIDE_OPERATION inline Double4 andBits (Double4 a, Double4 b) noexcept    { return _mm256_and_pd (a.value, b.value); }

    VIRELO_WIDE_OPERATION inline Double4Mask lowBitIsSet (Double4 a) noexcept
    {
        return { _mm256_castsi256_pd (_mm256_sub_epi64 (_mm256_setzero_si256(), _mm256_and_si256 (_mm256_castpd_si256 (a.value), _mm256_set1_epi64x (1)))) };
    }
    VIRELO_WIDE_OPERATION inline Double4 xorBits (Double4 a, Double4 b) noexcept    { return _mm256_xor_pd (a.value, b.value); }
   #endif

    forcedinline double pick (bool condition, double whenTrue, double whenFalse) noexcept { return condition ? whenTrue : whenFalse; }
    forcedinline double smallerOf (double a, double b) noexcept         { return a < b ? a : b; }
    forcedinline double largerOf (double a, double b) noexcept          { return a > b ? a : b; }
    forcedinline int numberBits (double a) noexcept                     { return std::isnan (a) ? 0 : 1; }
    forcedinline double smallestLane (double a) noexcept                { return a; }
    forcedinline void store (double* destination, double a) noexcept    { *destination = a; }

    forcedinline uint64_t bitsOf (double a) noexcept
    {
        uint64_t bits;
        std::memcpy (&bits, &a, sizeof (bits));
        return bits;
    }

    forcedinline double doubleWithBits (uint64_t bits) noexcept
    {
        double a;
        std::memcpy (&a, &bits, sizeof (a));
        return a;
    }

    template <int shift>
    forcedinline double shiftBitsUp (double a) noexcept                 { return doubleWithBits (bitsOf (a) << shift); }
    forcedinline double addBits (double a, int64_t b) noexcept          { return doubleWithBits (bitsOf (a) + (uint64_t) b); }
    forcedinline double andBits (double a, double b) noexcept           { return doubleWithBits (bitsOf (a) & bitsOf (b)); }
    forcedinline double xorBits (double a, double b) noexcept           { return doubleWithBits (bitsOf (a) ^ bitsOf (b)); }
    forcedinline bool lowBitIsSet (double a) noexcept                   { return (bitsOf (a) & 1) != 0; }

    /** The lanes of doubles that go with lanes of floats: two for four, four for eight. */
    template <typename Floats>
    struct DoublesForFloats;

    template <>
    struct DoublesForFloats<Float4>
    {
       #if JUCE_USE_SSE_INTRINSICS
        using Type = Double2;
       #else
        using Type = double;
       #endif
    };

   #if VIRELO_WIDE_LANES
    template <>
    struct DoublesForFloats<Float8>
    {
        using Type = Double4;
    };
   #endif

    template <typename Floats>
    using DoublesFor = typename DoublesForFloats<Floats>::Type;

    //==============================================================================
    forcedinline float finiteOrZero (float a) noexcept                              { return std::isfinite (a) ? a : 0.0f; }
    forcedinline float absolute (float a) noexcept                                  { return std::abs (a); }
    forcedinline float largerOf (float a, float b) noexcept                         { return std::max (a, b); }
    forcedinline float smallerOf (float a, float b) noexcept                        { return std::min (a, b); }
    forcedinline float roundHalfAway (float a) noexcept                             { return std::round (a); }
    forcedinline float pick (bool condition, float whenTrue, float whenFalse) noexcept { return condition ? whenTrue : whenFalse; }
    forcedinline void store (float* destination, float a) noexcept                  { *destination = a; }

    template <int shift>
    forcedinline float shiftBitsUp (float a) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &a, sizeof (bits));
        bits <<= shift;
        std::memcpy (&a, &bits, sizeof (a));
        return a;
    }

    forcedinline float addBits (float a, int32_t b) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &a, sizeof (bits));
        bits += (uint32_t) b;
        std::memcpy (&a, &bits, sizeof (a));
        return a;
    }

    /** Lanes of floats from source: as many as the type holds. */
    template <typename Lanes>
    forcedinline Lanes load (const float* source) noexcept
    {
        if constexpr (std::is_same_v<Lanes, Float4>)
            return loadFloat4 (source);
       #if VIRELO_WIDE_LANES
        else if constexpr (std::is_same_v<Lanes, Float8>)
            return loadFloat8 (source);
       #endif
        else
            return *source;
    }

    /** Lanes of doubles from source: as many as the type holds. */
    template <typename Lanes>
    forcedinline Lanes load (const double* source) noexcept
    {
       #if JUCE_USE_SSE_INTRINSICS
        if constexpr (std::is_same_v<Lanes, Double2>)
            return loadDouble2 (source);
        else
       #endif
       #if VIRELO_WIDE_LANES
        if constexpr (std::is_same_v<Lanes, Double4>)
            return loadDouble4 (source);
        else
       #endif
            return *source;
    }

    /** How many values a type of lanes holds: a plain float or double holds one. */
    template <typename Lanes>
    constexpr int widthOf() noexcept
    {
        if constexpr (std::is_arithmetic_v<Lanes>)
            return 1;
        else
            return Lanes::width;
    }

    /** Whether every one of the slots that Lanes holds lies within [lowest, highest]. */
    template <typename Lanes>
    forcedinline bool allSlotsWithin (const int* slots, int lowest, int highest) noexcept
    {
       #if VIRELO_WIDE_LANES
        if constexpr (std::is_same_v<Lanes, Float8>)
            return slotsWithin8 (slots, lowest, highest);
        else
       #endif
            return slotsWithin (slots, lowest, highest);
    }

    /** Calls body (i, lanes) for the samples begin to end - 1: Lanes::width at a time while that
        many remain, then one at a time with lanes a float. */
    template <typename Lanes, typename Body>
    forcedinline void forEachSample (int begin, int end, Body&& body) noexcept
    {
        auto i = begin;

        for (; i + Lanes::width <= end; i += Lanes::width)
            body (i, Lanes {});

        for (; i < end; ++i)
            body (i, 0.0f);
    }
}
