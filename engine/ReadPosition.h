#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <tuple>
#include <utility>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

/*  Where a read of a delay line starts: a delay of so many samples behind the write index,
    wrapped into the line and split into the slot the read starts at and its fraction. The
    reads and the modulated positions share these, so both work a position out alike. */
namespace virelo
{
    /** Limits a read position to [1, highestPosition]; one that is not a number is read at 1. */
    inline double limitPosition (double position, double highestPosition) noexcept
    {
        if (! (position >= 1.0))
            return 1.0;

        return position > highestPosition ? highestPosition : position;
    }

    /** The slot and fraction a read starts at, for a delay of so many samples behind the write
        index. Delays come limited to [1, n - 2], so one turn either way brings any position
        into the line (an addition can round up to n, hence the second step). Anything else,
        including a position that is not a number, reads the slot being written. */
    inline std::pair<int, float> readOf (double delaySamples, int writeIndex, int lineLength) noexcept
    {
        auto position = writeIndex - delaySamples;

        if (position < 0.0)
            position += lineLength;

        if (position >= lineLength)
            position -= lineLength;

        if (! (position >= 0.0 && position < lineLength))
            position = 0.0;

        const auto slot = (int) position;
        return { slot, (float) (position - slot) };
    }

   #if JUCE_USE_SSE_INTRINSICS
    /** Each lane of whenTrue where the condition's lane is set, else of whenFalse. */
    inline __m128d chooseLanes (__m128d condition, __m128d whenTrue, __m128d whenFalse) noexcept
    {
        return _mm_or_pd (_mm_and_pd (condition, whenTrue), _mm_andnot_pd (condition, whenFalse));
    }

    /** Two reads' slots and fractions, in lanes 0 and 1. */
    struct ReadPair
    {
        __m128i slots;
        __m128 fractions;
    };

    /** readOf() for two limited, finite delays at once. Without mayWrap the caller knows every
        position lies inside the line, and the difference is taken as it is. */
    template <bool mayWrap = true>
    inline ReadPair readPairOf (__m128d delaySamples, __m128d writeIndices, __m128d lineLength) noexcept
    {
        auto position = _mm_sub_pd (writeIndices, delaySamples);

        if constexpr (mayWrap)
        {
            position = chooseLanes (_mm_cmplt_pd (position, _mm_setzero_pd()), _mm_add_pd (position, lineLength), position);
            position = chooseLanes (_mm_cmpge_pd (position, lineLength), _mm_sub_pd (position, lineLength), position);
        }

        const auto slots = _mm_cvttpd_epi32 (position);
        return { slots, _mm_cvtpd_ps (_mm_sub_pd (position, _mm_cvtepi32_pd (slots))) };
    }
   #endif

    /** slots[i] and fractions[i] from readOf (delaySamples, the write index of sample i, lineLength)
        for the samples written from writeIndex on; the delay comes limited as limitPosition()
        limits it. */
    inline void fillReadStarts (double delaySamples, int writeIndex, int lineLength, int* slots, float* fractions, int length) noexcept
    {
        int i = 0;

       #if JUCE_USE_SSE_INTRINSICS
        const auto delays = _mm_set1_pd (delaySamples), n = _mm_set1_pd ((double) lineLength);
        auto writes = _mm_setr_pd ((double) writeIndex, (double) (writeIndex + 1 < lineLength ? writeIndex + 1 : 0));

        for (; i + 2 <= length; i += 2)
        {
            const auto [pairSlots, pairFractions] = readPairOf<true> (delays, writes, n);
            _mm_storel_epi64 (reinterpret_cast<__m128i*> (slots + i), pairSlots);
            _mm_storel_pi (reinterpret_cast<__m64*> (fractions + i), pairFractions);
            writes = _mm_add_pd (writes, _mm_set1_pd (2.0));
            writes = chooseLanes (_mm_cmpge_pd (writes, n), _mm_sub_pd (writes, n), writes);
        }
       #endif

        for (; i < length; ++i)
            std::tie (slots[i], fractions[i]) = readOf (delaySamples, (writeIndex + i) % lineLength, lineLength);
    }
}
