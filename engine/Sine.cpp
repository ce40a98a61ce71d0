#include "engine/Sine.h"

// Builds this file once for each of Highway's targets, then once more for the code below HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/Sine.cpp"
#include <hwy/foreach_target.h>

#include <hwy/highway.h>

#include "engine/Sine-inl.h"

HWY_BEFORE_NAMESPACE();
namespace virelo::HWY_NAMESPACE
{
    static void sinesOfEach (const double* phases, double* sines, int count)
    {
        const hn::ScalableTag<double> d;
        const hn::CappedTag<double, 1> d1;
        const auto lanes = (int) hn::Lanes (d);
        auto i = 0;

        for (; i + lanes <= count; i += lanes)
            hn::StoreU (sineOf (d, hn::LoadU (d, phases + i)), d, sines + i);

        for (; i < count; ++i)
            hn::StoreU (sineOf (d1, hn::LoadU (d1, phases + i)), d1, sines + i);
    }

   #if HWY_TARGET == HWY_STATIC_TARGET
    // sineOf() needs this only for the target that the whole build may assume.
    static double sineOfOne (double phase)
    {
        const hn::CappedTag<double, 1> d1;
        return hn::GetLane (sineOf (d1, hn::Set (d1, phase)));
    }
   #endif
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
