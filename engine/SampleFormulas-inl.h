// The engine's per-sample formulas, each written once for lanes of any width: the stages run them
// on whole registers of samples and the one-sample helpers on a single lane, so both give the same
// bits. Every operation is the plain one on each lane, none fused with another into one rounding.
#if defined (VIRELO_ENGINE_SAMPLE_FORMULAS_INL_H_) == defined (HWY_TARGET_TOGGLE)
 #ifdef VIRELO_ENGINE_SAMPLE_FORMULAS_INL_H_
  #undef VIRELO_ENGINE_SAMPLE_FORMULAS_INL_H_
 #else
  #define VIRELO_ENGINE_SAMPLE_FORMULAS_INL_H_
 #endif

#include <hwy/highway.h>

#include "engine/Tanh-inl.h"

#include <cstdint>

HWY_BEFORE_NAMESPACE();

namespace virelo::HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

    /** A single float or double, as one lane. */
    using OneFloat = hn::CappedTag<float, 1>;
    using OneDouble = hn::CappedTag<double, 1>;

    /** Calls body (d, i) for a register of lanes from i on, as many registers of d as fit
        before end, then, for a d wider than 128 bits, as many of half its width as fit; returns
        where the lanes it covered end. */
    template <class D, typename Body>
    HWY_INLINE int forEachRegister (D d, int i, int end, Body&& body)
    {
        constexpr auto width = (int) hn::MaxLanes (D());

        for (; i + width <= end; i += width)
            body (d, i);

        if constexpr (width * sizeof (hn::TFromD<D>) > 16)
            return forEachRegister (hn::Half<D>(), i, end, body);
        else
            return i;
    }

    /** Calls body (d, i) for i from begin to end - 1: a whole register of T at a time while that many
        remain, with d its descriptor, then registers of half the width and less down to 128 bits
        while they fit, then one at a time with d for a single lane. */
    template <typename T, typename Body>
    HWY_INLINE void forEachLane (int begin, int end, Body&& body)
    {
        const hn::CappedTag<T, 1> one;

        for (auto i = forEachRegister (hn::ScalableTag<T>(), begin, end, body); i < end; ++i)
            body (one, i);
    }

    /** Each lane where it is finite, else 0. */
    template <class V>
    HWY_INLINE V finiteOrZero (V x)
    {
        return hn::IfThenElseZero (hn::IsFinite (x), x);
    }

    /** std::round on each lane of floats of magnitude below 2^23: the nearest whole number, halves
        away from zero, keeping the sign (also of a zero). */
    template <class D>
    HWY_INLINE hn::Vec<D> roundHalfAway (D d, hn::Vec<D> x)
    {
        const auto truncated = hn::Trunc (x);
        const auto remainder = hn::Abs (x - truncated); // exact
        const auto step = hn::IfThenElseZero (hn::Set (d, 0.5f) <= remainder, hn::Set (d, 1.0f));
        return hn::CopySignToAbs (hn::Abs (truncated) + step, x);
    }

    /** The soft clip of everything written into the lines: unchanged up to 1.25 in magnitude, then
        bending towards 2 without reaching it; a value that is not finite gives 0. The bent value is
        worked out for every lane and kept only where the magnitude is above 1.25. */
    template <class D>
    HWY_INLINE hn::Vec<D> clipSoftly (D d, hn::Vec<D> x)
    {
        const auto magnitude = hn::Abs (x);
        const auto excess = magnitude - hn::Set (d, 1.25f);
        const auto clipped = hn::Set (d, 1.25f) + hn::Set (d, 0.75f) * excess / (excess + hn::Set (d, 0.75f));
        const auto signedClipped = hn::IfThenElse (x < hn::Zero (d), hn::Neg (clipped), clipped);
        return finiteOrZero (hn::IfThenElse (magnitude <= hn::Set (d, 1.25f), x, signedClipped));
    }

    /** A linear read between the line's values at and after, t of the way. */
    template <class V>
    HWY_INLINE V linearRead (V at, V after, V t)
    {
        return at + (after - at) * t;
    }

    /** A Catmull-Rom cubic read through the line's values before, at, after and afterNext, t of the
        way from at to after. */
    template <class D>
    HWY_INLINE hn::Vec<D> cubicRead (D d, hn::Vec<D> before, hn::Vec<D> at, hn::Vec<D> after, hn::Vec<D> afterNext,
                                     hn::Vec<D> t)
    {
        const auto half = hn::Set (d, 0.5f);
        const auto c1 = half * after - half * before;
        const auto c2 = before - hn::Set (d, 2.5f) * at + hn::Set (d, 2.0f) * after - half * afterNext;
        const auto c3 = hn::Set (d, 1.5f) * at - half * before - hn::Set (d, 1.5f) * after + half * afterNext;
        return ((c3 * t + c2) * t + c1) * t + at;
    }

    /** The Tape character's curve at a character amount: its drive k, tanh(k), and the normaliser
        that makes its gain for small signals 1. */
    template <class D>
    struct TapeShape
    {
        hn::Vec<D> drive, driveTanh, normaliser;
    };

    /** The Tape shape for amounts in (0, 1]. */
    template <class D>
    HWY_INLINE TapeShape<D> tapeShapeOf (D d, hn::Vec<D> amount)
    {
        const auto one = hn::Set (d, 1.0f);
        const auto drive = amount * hn::Set (d, 3.0f) * amount + one;
        const auto driveTanh = tanhOf (d, drive);
        return { drive, driveTanh, one / (amount * drive / driveTanh + (one - amount)) };
    }

    /** The Tape character: the repeat x driven into tanh and blended back by the amount, normalised;
        a result that is not finite gives 0. */
    template <class D>
    HWY_INLINE hn::Vec<D> tapeCurve (D d, hn::Vec<D> x, hn::Vec<D> amount, const TapeShape<D>& shape)
    {
        const auto shaped = tanhOf (d, shape.drive * x) / shape.driveTanh;
        return finiteOrZero ((x + (shaped - x) * amount) * shape.normaliser);
    }

    /** The LoFi character's quantisation of finite repeats: limited to [-1.5, 1.5] and rounded to
        the nearest of so many steps per unit, halves away from zero. */
    template <class D>
    HWY_INLINE hn::Vec<D> quantiseLoFi (D d, hn::Vec<D> x, hn::Vec<D> steps)
    {
        // For finite values, limiting is taking the larger and then the smaller.
        const auto limited = hn::Min (hn::Max (x, hn::Set (d, -1.5f)), hn::Set (d, 1.5f));
        return roundHalfAway (d, limited * steps) / steps;
    }

    /** A read position limited to [2, highest]; one that is not a number is read at 2. The cubic
        read takes the line's values up to two slots after the one it starts at, so a read less
        than 2 samples back would take the slot about to be written, which still holds the line's
        oldest sample. Only modulation deeper than the delay comes near the floor. */
    template <class D>
    HWY_INLINE hn::Vec<D> limitPosition (D d, hn::Vec<D> position, hn::Vec<D> highest)
    {
        const auto lowest = hn::Set (d, 2.0);
        return hn::IfThenElse (lowest <= position, hn::IfThenElse (highest < position, highest, position), lowest);
    }

    /** Where reads of limited positions start, so many samples behind their write indices in a line
        of lineLength samples: the slot the read starts at and its fraction, stored for each lane.
        One turn either way brings a limited position into the line (an addition can round up to the
        length, hence the second step). */
    template <class D>
    HWY_INLINE void storeReadStarts (D d, hn::Vec<D> positions, hn::Vec<D> writeIndices, hn::Vec<D> lineLength,
                                     int* slots, float* fractions)
    {
        auto inLine = writeIndices - positions;
        inLine = hn::IfThenElse (inLine < hn::Zero (d), inLine + lineLength, inLine);
        inLine = hn::IfThenElse (lineLength <= inLine, inLine - lineLength, inLine);

        const auto slot = hn::Trunc (inLine);
        const hn::Rebind<int32_t, D> ints;
        const hn::Rebind<float, D> floats;
        hn::StoreU (hn::DemoteTo (ints, slot), ints, slots);
        hn::StoreU (hn::DemoteTo (floats, inLine - slot), floats, fractions);
    }
}

HWY_AFTER_NAMESPACE();

#endif
