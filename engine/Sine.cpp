#include "engine/StrictArithmetic.h"

#include "engine/Sine.h"

// Builds this file once for each of Highway's targets, then once more for the code below HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/Sine.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include "engine/SampleFormulas-inl.h"
#include "engine/Sine-inl.h"

HWY_BEFORE_NAMESPACE();

namespace virelo::HWY_NAMESPACE
{
    namespace
    {
        void sinesOfEach (const double* phases, double* sines, int count)
        {
            forEachLane<double> (0, count, [&] (auto d, int i) HWY_ATTR
            {
                hn::StoreU (sineOf (d, hn::LoadU (d, phases + i)), d, sines + i);
            });
        }

       #if HWY_TARGET == HWY_STATIC_TARGET
        // Built only for the target that the whole build may assume, which is all that sineOf() calls.
        double sineOfOne (double phase)
        {
            const hn::CappedTag<double, 1> one;
            return hn::GetLane (sineOf (one, hn::Set (one, phase)));
        }
       #endif
    }
}

HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace virelo
{
    HWY_EXPORT (sinesOfEach);

    double sineOf (double phase) noexcept
    {
        return HWY_STATIC_DISPATCH (sineOfOne) (phase);
    }

    void sinesOf (const double* phases, double* sines, int count) noexcept
    {
        HWY_DYNAMIC_DISPATCH (sinesOfEach) (phases, sines, count);
    }
}
#endif
