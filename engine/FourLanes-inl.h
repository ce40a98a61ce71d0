// Four floats worked on side by side, for the engine's recursive loop: the character and raw tone
// filters of both sides, and the feedback limiters' and the duck's envelopes.
#if defined (VIRELO_ENGINE_FOUR_LANES_INL_H_) == defined (HWY_TARGET_TOGGLE)
 #ifdef VIRELO_ENGINE_FOUR_LANES_INL_H_
  #undef VIRELO_ENGINE_FOUR_LANES_INL_H_
 #else
  #define VIRELO_ENGINE_FOUR_LANES_INL_H_
 #endif

#include <hwy/highway.h>

#include "engine/SampleFormulas-inl.h"

#include <algorithm>
#include <cmath>

// Pairs with HWY_AFTER_NAMESPACE below; the guard above flips on each pass with HWY_TARGET_TOGGLE,
// so the code between is built again for every target Highway compiles.
HWY_BEFORE_NAMESPACE();

namespace virelo::HWY_NAMESPACE
{
    namespace hn = hwy::HWY_NAMESPACE;

   #if HWY_TARGET == HWY_SCALAR
    // This build has registers of a single float, so the four are worked on one after another.
    struct Quad
    {
        float lane[4];
    };

    // One bool per lane, from operator<, read by pick and eitherOfFirstTwo.
    struct QuadMask
    {
        bool lane[4];
    };

    // Puts operation on lane k of a and b into lane k of Result, which is Quad or QuadMask;
    // one-operand calls pass the same quad twice and ignore the second value.
    template <typename Result, typename Operation>
    HWY_INLINE Result eachLane (Quad a, Quad b, Operation operation)
    {
        Result result;

        for (int k = 0; k < 4; ++k)
            result.lane[k] = operation (a.lane[k], b.lane[k]);

        return result;
    }

    HWY_INLINE Quad operator+ (Quad a, Quad b)      { return eachLane<Quad> (a, b, [] (float x, float y) { return x + y; }); }
    HWY_INLINE Quad operator- (Quad a, Quad b)      { return eachLane<Quad> (a, b, [] (float x, float y) { return x - y; }); }
    HWY_INLINE Quad operator* (Quad a, Quad b)      { return eachLane<Quad> (a, b, [] (float x, float y) { return x * y; }); }
    HWY_INLINE Quad operator/ (Quad a, Quad b)      { return eachLane<Quad> (a, b, [] (float x, float y) { return x / y; }); }
    // A lane holding NaN compares false, so pick then takes its whenFalse lane.
    HWY_INLINE QuadMask operator< (Quad a, Quad b)  { return eachLane<QuadMask> (a, b, [] (float x, float y) { return x < y; }); }
    HWY_INLINE Quad absolute (Quad a)               { return eachLane<Quad> (a, a, [] (float x, float) { return std::abs (x); }); }
    // NaN and infinite lanes become zero, others stay: {1, inf, NaN, -2} gives {1, 0, 0, -2}.
    HWY_INLINE Quad finiteLanes (Quad a)            { return eachLane<Quad> (a, a, [] (float x, float) { return std::isfinite (x) ? x : 0.0f; }); }

    HWY_INLINE Quad quadOf (float a, float b, float c, float d)    { return { { a, b, c, d } }; }
    HWY_INLINE Quad broadcast (float x)                           { return { { x, x, x, x } }; }
    // {a, b, c, d} gives {a, a, c, c}, as DupEven does in the vector build.
    HWY_INLINE Quad leftOfEachPair (Quad x)                       { return { { x.lane[0], x.lane[0], x.lane[2], x.lane[2] } }; }
    // {a, b, c, d} gives {c, d, c, d}.
    HWY_INLINE Quad upperPairTwice (Quad x)                       { return { { x.lane[2], x.lane[3], x.lane[2], x.lane[3] } }; }
    // {a, b, c, d} and v give {a, b, v, v}.
    HWY_INLINE Quad lowerPairThen (Quad x, float value)           { return { { x.lane[0], x.lane[1], value, value } }; }
    // Lanes 2 and 3 are ignored.
    HWY_INLINE bool eitherOfFirstTwo (QuadMask m)                 { return m.lane[0] || m.lane[1]; }
    // Writes four floats, so destination must have room for four.
    HWY_INLINE void storeQuad (Quad x, float* destination)        { std::copy (x.lane, x.lane + 4, destination); }

    HWY_INLINE Quad pick (QuadMask condition, Quad whenTrue, Quad whenFalse)
    {
        Quad result;

        for (int k = 0; k < 4; ++k)
            result.lane[k] = condition.lane[k] ? whenTrue.lane[k] : whenFalse.lane[k];

        return result;
    }
   #else
    using QuadTag = hn::FixedTag<float, 4>;
    using Quad = hn::Vec<QuadTag>;
    using QuadMask = hn::Mask<QuadTag>;

    // Lanes 0 to 3 take a to d in order; the load is unaligned since the local array has no
    // alignment promised.
    HWY_INLINE Quad quadOf (float a, float b, float c, float d)
    {
        const float values[] { a, b, c, d };
        return hn::LoadU (QuadTag(), values);
    }

    HWY_INLINE Quad broadcast (float x)                           { return hn::Set (QuadTag(), x); }
    HWY_INLINE Quad absolute (Quad x)                             { return hn::Abs (x); }
    HWY_INLINE Quad finiteLanes (Quad x)                          { return finiteOrZero (x); }
    HWY_INLINE Quad pick (QuadMask m, Quad whenTrue, Quad whenFalse) { return hn::IfThenElse (m, whenTrue, whenFalse); }
    HWY_INLINE Quad leftOfEachPair (Quad x)                       { return hn::DupEven (x); }
    // Both halves come from x's upper half, giving {c, d, c, d}.
    HWY_INLINE Quad upperPairTwice (Quad x)                       { return hn::ConcatUpperUpper (QuadTag(), x, x); }
    // ConcatUpperLower takes its upper half from the first vector and its lower half from the
    // second, so x keeps lanes 0 and 1 and value fills lanes 2 and 3.
    HWY_INLINE Quad lowerPairThen (Quad x, float value)           { return hn::ConcatUpperLower (QuadTag(), broadcast (value), x); }
    HWY_INLINE void storeQuad (Quad x, float* destination)        { hn::StoreU (x, QuadTag(), destination); }

    // And with FirstN (2) clears lanes 2 and 3 first, so only lanes 0 and 1 can make this true.
    HWY_INLINE bool eitherOfFirstTwo (QuadMask m)
    {
        return ! hn::AllFalse (QuadTag(), hn::And (m, hn::FirstN (QuadTag(), 2)));
    }
   #endif
}

HWY_AFTER_NAMESPACE();

#endif
