#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/Tanh.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>

#include "engine/Tanh.h"
#include "engine/Tanh-inl.h"

HWY_BEFORE_NAMESPACE();

namespace virelo::HWY_NAMESPACE
{
    namespace
    {
        float tanhOfOne (float x)
        {
            const hn::CappedTag<float, 1> one;
            return hn::GetLane (tanhOf (one, hn::Set (one, x)));
        }

        void tanhOfArray (const float* input, float* output, int count)
        {
            const hn::ScalableTag<float> d;
            const auto width = (int) hn::Lanes (d);
            auto i = 0;

            for (; i + width <= count; i += width)
                hn::StoreU (tanhOf (d, hn::LoadU (d, input + i)), d, output + i);

            for (; i < count; ++i)
                output[i] = tanhOfOne (input[i]);
        }
    }
}

HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace virelo
{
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
