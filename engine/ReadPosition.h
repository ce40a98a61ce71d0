#pragma once

#include "engine/Lanes.h"

#include <tuple>
#include <utility>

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

    /** readOf() for lanes of limited, finite delays, with their write indices. Without mayWrap the
        caller knows every position lies inside the line, and the difference is taken as it is. */
    template <bool mayWrap, typename Doubles>
    forcedinline Doubles positionsInLine (Doubles delaySamples, Doubles writeIndices, Doubles lineLength) noexcept
    {
        auto position = writeIndices - delaySamples;

        if constexpr (mayWrap)
        {
            position = pick (position < Doubles (0.0), position + lineLength, position);
            position = pick (lineLength <= position, position - lineLength, position);
        }

        return position;
    }

   #if JUCE_USE_SSE_INTRINSICS
    /** The slots and fractions of the reads of two or four positions in the line. */
    struct ReadLanes
    {
        __m128i slots;
        __m128 fractions;
    };

    forcedinline ReadLanes readsAt (Double2 position) noexcept
    {
        const auto slots = _mm_cvttpd_epi32 (position.value);
        return { slots, _mm_cvtpd_ps (_mm_sub_pd (position.value, _mm_cvtepi32_pd (slots))) };
    }

    /** A bit for each of two reads that starts at the same slot and fraction in a and b. */
    forcedinline int sameReadBits (ReadLanes a, ReadLanes b, Double2) noexcept
    {
        const auto same = _mm_and_si128 (_mm_cmpeq_epi32 (a.slots, b.slots), _mm_castps_si128 (_mm_cmpeq_ps (a.fractions, b.fractions)));
        return _mm_movemask_ps (_mm_castsi128_ps (same)) & 3;
    }

    forcedinline void storeReads (int* slots, float* fractions, ReadLanes reads, Double2) noexcept
    {
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (slots), reads.slots);
        _mm_storel_pi (reinterpret_cast<__m64*> (fractions), reads.fractions);
    }
   #endif

   #if VIRELO_WIDE_LANES
    VIRELO_WIDE_OPERATION inline ReadLanes readsAt (Double4 position) noexcept
    {
        const auto slots = _mm256_cvttpd_epi32 (position.value);
        return { slots, _mm256_cvtpd_ps (_mm256_sub_pd (position.value, _mm256_cvtepi32_pd (slots))) };
    }

    VIRELO_WIDE_OPERATION inline int sameReadBits (ReadLanes a, ReadLanes b, Double4) noexcept
    {
        const auto same = _mm_and_si128 (_mm_cmpeq_epi32 (a.slots, b.slots), _mm_castps_si128 (_mm_cmpeq_ps (a.fractions, b.fractions)));
        return _mm_movemask_ps (_mm_castsi128_ps (same));
    }

    VIRELO_WIDE_OPERATION inline void storeReads (int* slots, float* fractions, ReadLanes reads, Double4) noexcept
    {
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (slots), reads.slots);
        _mm_storeu_ps (fractions, reads.fractions);
    }
   #endif

    /** The write indices of the samples written from writeIndex on, one to a lane. */
    template <typename Doubles>
    forcedinline Doubles writeIndicesFrom (int writeIndex, int lineLength) noexcept
    {
        double indices[(size_t) widthOf<Doubles>()];

        for (int k = 0; k < widthOf<Doubles>(); ++k)
            indices[k] = (double) ((writeIndex + k) % lineLength);

        return load<Doubles> (indices);
    }

    /** The write indices width samples on, wrapped into the line. */
    template <typename Doubles>
    forcedinline Doubles nextWriteIndices (Doubles writeIndices, Doubles lineLength) noexcept
    {
        const auto next = writeIndices + Doubles ((double) widthOf<Doubles>());
        return pick (lineLength <= next, next - lineLength, next);
    }

    /** slots[i] and fractions[i] from readOf (delaySamples, the write index of sample i, lineLength)
        for the samples written from writeIndex on, Doubles::width at a time and the rest one by
        one; the delay comes limited as limitPosition() limits it. */
    template <typename Doubles>
    forcedinline void fillReadStarts (double delaySamples, int writeIndex, int lineLength, int* slots, float* fractions, int length) noexcept
    {
        int i = 0;

        if constexpr (! std::is_arithmetic_v<Doubles>)
        {
            const Doubles delays (delaySamples), n ((double) lineLength);
            auto writes = writeIndicesFrom<Doubles> (writeIndex, lineLength);

            for (; i + Doubles::width <= length; i += Doubles::width)
            {
                storeReads (slots + i, fractions + i, readsAt (positionsInLine<true> (delays, writes, n)), Doubles());
                writes = nextWriteIndices (writes, n);
            }
        }

        for (; i < length; ++i)
            std::tie (slots[i], fractions[i]) = readOf (delaySamples, (writeIndex + i) % lineLength, lineLength);
    }
}
