/*
 * Compiles tanhOfArray once for each instruction set by having Highway re-include this file per
 * target, and exports it for run-time selection. tanhOfEach dispatches to the best target the
 * processor offers, while tanhOf runs the same lane code on a single lane of the static target, so
 * both go through one tanhOf formula.
 */
#include "engine/StrictArithmetic.h"

#undef HWY_TARGET_INCLUDE
// foreach_target includes the file named here once per target, so the namespace below is compiled
// several times.
#define HWY_TARGET_INCLUDE "engine/Tanh.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "engine/Tanh.h"
#include "engine/SampleFormulas-inl.h"
#include "engine/Tanh-inl.h"

HWY_BEFORE_NAMESPACE();

namespace virelo::HWY_NAMESPACE
{
    namespace
    {
        void tanhOfArray (const float* input, float* output, int count)
        {
            forEachLane<float> (0, count, [&] (auto d, int i) HWY_ATTR
            {
                hn::StoreU (tanhOf (d, hn::LoadU (d, input + i)), d, output + i);
            });
        }

       #if HWY_TARGET == HWY_STATIC_TARGET
        // Built only for the target that the whole build may assume, which is all that tanhOf() calls.
        float tanhOfOne (float x)
        {
            // A one-lane tag lets a single float go through the same vector tanhOf as the arrays.
            const hn::CappedTag<float, 1> one;
            return hn::GetLane (tanhOf (one, hn::Set (one, x)));
        }
       #endif
    }
}

HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace virelo
{
    // Builds the table of per-target tanhOfArray pointers that HWY_DYNAMIC_DISPATCH picks from.
    HWY_EXPORT (tanhOfArray);

    float tanhOf (float x) noexcept
    {
        return HWY_STATIC_DISPATCH (tanhOfOne) (x);
    }

    void tanhOfEach (const float* input, float* output, int count) noexcept
    {
        HWY_DYNAMIC_DISPATCH (tanhOfArray) (input, output, count);
    }
}
#endif
