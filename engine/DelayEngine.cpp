#include "engine/DelayEngine.h"
#include "engine/ModulatedPositions.h"
#include "engine/ReadPosition.h"
#include "engine/Tanh.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

namespace
{
    constexpr double minimumSampleRate = 8000.0;

    // Far above any audio rate, and the lines at this rate still fit an int index.
    constexpr double maximumSampleRate = 1.0e8;

    constexpr double lineSeconds = 16.1;
    constexpr double halfPi = 1.5707963267948966;
    constexpr double twoPi = 6.283185307179586;
    constexpr float halfPiFloat = 1.5707964f;
    constexpr float minusTwoPiFloat = -6.2831855f;
    constexpr float frozenFeedbackThreshold = 0.9995f;
    constexpr float limiterThreshold = 1.5f;

    float finiteOrZero (float value) noexcept
    {
        return std::isfinite (value) ? value : 0.0f;
    }

    // Limits a snapshot field to its range. A value that is not a number fails both
    // comparisons, so it is taken as the lower bound, like any other value below the range.
    template <typename Type>
    Type limitField (Type value, Type lowerBound, Type upperBound) noexcept
    {
        if (! (value >= lowerBound))
            return lowerBound;

        return value > upperBound ? upperBound : value;
    }

    float envelopeCoefficient (double sampleRate, double seconds) noexcept
    {
        return 1.0f - std::exp (-1.0f / (float) (sampleRate * seconds));
    }

    //==============================================================================
    // Four floats worked on together, and the same operations on a single float, so that a
    // formula written once runs on either. Every operation is the plain single-precision one
    // on each lane, so the lanes give exactly the bits that scalar code gives.
   #if JUCE_USE_SSE_INTRINSICS
    struct Float4
    {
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
    forcedinline Mask4 operator< (Float4 a, Float4 b) noexcept   { return { _mm_cmplt_ps (a.value, b.value) }; }
    forcedinline Mask4 operator<= (Float4 a, Float4 b) noexcept  { return { _mm_cmple_ps (a.value, b.value) }; }
    forcedinline Float4 absolute (Float4 a) noexcept             { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a.value); }

    forcedinline Float4 pick (Mask4 condition, Float4 whenTrue, Float4 whenFalse) noexcept
    {
        return _mm_or_ps (_mm_and_ps (condition.value, whenTrue.value), _mm_andnot_ps (condition.value, whenFalse.value));
    }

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

    forcedinline bool eitherOfFirstTwo (Mask4 m) noexcept        { return (_mm_movemask_ps (m.value) & 3) != 0; }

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

    /** whenAbove where x is above y, else otherwise, without a branch: where the input is
        noise, which way an envelope goes is too hard to predict. */
    forcedinline float chooseAbove (float x, float y, float whenAbove, float otherwise) noexcept
    {
        const auto above = _mm_cmpgt_ss (_mm_set_ss (x), _mm_set_ss (y));
        return _mm_cvtss_f32 (_mm_or_ps (_mm_and_ps (above, _mm_set_ss (whenAbove)), _mm_andnot_ps (above, _mm_set_ss (otherwise))));
    }

    /** Reads one line for four samples from the slots and fractions that their reads start at,
        as readAt() reads each of them, cubic where cubicWeights is above 0. Returns false,
        storing nothing, when a read would need the ends of the line joined. */
    forcedinline bool readFour (const float* line, int n, const int* slots, const float* fractions,
                                const float* cubicWeights, float* destination) noexcept
    {
        const auto indices = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (slots));

        if (_mm_movemask_epi8 (_mm_or_si128 (_mm_cmplt_epi32 (indices, _mm_set1_epi32 (1)),
                                             _mm_cmpgt_epi32 (indices, _mm_set1_epi32 (n - 3)))) != 0)
            return false;

        const auto t = loadFloat4 (fractions);

        // Each load holds one sample's four neighbours; transposed, each register holds one
        // neighbour of the four samples.
        const auto neighbours = [line, indices] (auto index)
        {
            return _mm_loadu_ps (line + _mm_cvtsi128_si32 (_mm_shuffle_epi32 (indices, decltype (index)::value)) - 1);
        };

        auto xm1 = neighbours (std::integral_constant<int, 0>());
        auto x0 = neighbours (std::integral_constant<int, 1>());
        auto x1 = neighbours (std::integral_constant<int, 2>());
        auto x2 = neighbours (std::integral_constant<int, 3>());
        _MM_TRANSPOSE4_PS (xm1, x0, x1, x2);

        const Float4 before (xm1), at (x0), after (x1), afterNext (x2);
        const auto cubicMask = Float4 (0.0f) < loadFloat4 (cubicWeights);
        const auto anyLinear = _mm_movemask_ps (cubicMask.value) != 15;
        const auto linear = anyLinear ? at + (after - at) * t : at;

        if (_mm_movemask_ps (cubicMask.value) == 0)
        {
            store (destination, finiteOrZero (linear));
            return true;
        }

        const auto c1 = Float4 (0.5f) * after - Float4 (0.5f) * before;
        const auto c2 = before - Float4 (2.5f) * at + Float4 (2.0f) * after - Float4 (0.5f) * afterNext;
        const auto c3 = Float4 (1.5f) * at - Float4 (0.5f) * before - Float4 (1.5f) * after + Float4 (0.5f) * afterNext;
        const auto cubic = ((c3 * t + c2) * t + c1) * t + at;

        store (destination, finiteOrZero (anyLinear ? pick (cubicMask, cubic, linear) : cubic));
        return true;
    }
   #else
    struct Float4
    {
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
    forcedinline Float4 finiteOrZero (Float4 a) noexcept         { return eachLane<Float4> (a, a, [] (float x, float) { return finiteOrZero (x); }); }

    forcedinline Float4 pick (Mask4 condition, Float4 whenTrue, Float4 whenFalse) noexcept
    {
        Float4 result;

        for (int lane = 0; lane < 4; ++lane)
            result.value[lane] = condition.value[lane] ? whenTrue.value[lane] : whenFalse.value[lane];

        return result;
    }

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

    forcedinline bool eitherOfFirstTwo (Mask4 m) noexcept        { return m.value[0] || m.value[1]; }

    forcedinline float chooseAbove (float x, float y, float whenAbove, float otherwise) noexcept
    {
        return x > y ? whenAbove : otherwise;
    }

    forcedinline Float4 largerOf (Float4 a, Float4 b) noexcept    { return eachLane<Float4> (a, b, [] (float x, float y) { return std::max (x, y); }); }
    forcedinline Float4 smallerOf (Float4 a, Float4 b) noexcept   { return eachLane<Float4> (a, b, [] (float x, float y) { return std::min (x, y); }); }
    forcedinline Float4 roundHalfAway (Float4 a) noexcept         { return eachLane<Float4> (a, a, [] (float x, float) { return std::round (x); }); }
   #endif

    forcedinline float absolute (float a) noexcept                                  { return std::abs (a); }
    forcedinline float largerOf (float a, float b) noexcept                         { return std::max (a, b); }
    forcedinline float smallerOf (float a, float b) noexcept                        { return std::min (a, b); }
    forcedinline float roundHalfAway (float a) noexcept                             { return std::round (a); }
    forcedinline float pick (bool condition, float whenTrue, float whenFalse) noexcept { return condition ? whenTrue : whenFalse; }
    forcedinline void store (float* destination, float a) noexcept                  { *destination = a; }

    template <typename Lanes>
    forcedinline Lanes load (const float* source) noexcept
    {
        if constexpr (std::is_same_v<Lanes, Float4>)
            return loadFloat4 (source);
        else
            return *source;
    }

    /** Calls body (i, lanes) for the samples begin to end - 1: four at a time with lanes a
        Float4 while four remain, then one at a time with lanes a float. */
    template <typename Body>
    forcedinline void forEachSample (int begin, int end, Body&& body) noexcept
    {
        auto i = begin;

        for (; i + 4 <= end; i += 4)
            body (i, Float4 {});

        for (; i < end; ++i)
            body (i, 0.0f);
    }

    /** The larger of a and b, as std::max picks it. */
    template <typename Lanes>
    forcedinline Lanes larger (Lanes a, Lanes b) noexcept
    {
        return pick (a < b, b, a);
    }

    /** softClip() on one or four values. The bent value is worked out for every lane and kept
        only where the magnitude is above 1.25; non-finite input gives 0. */
    template <typename Lanes>
    forcedinline Lanes clipSoftly (Lanes x) noexcept
    {
        const auto magnitude = absolute (x);
        const auto excess = magnitude - Lanes (1.25f);
        const auto clipped = Lanes (1.25f) + Lanes (0.75f) * excess / (excess + Lanes (0.75f));
        return finiteOrZero (pick (magnitude <= Lanes (1.25f), x, pick (x < Lanes (0.0f), -clipped, clipped)));
    }
}

float softClip (float x) noexcept
{
    return clipSoftly (x);
}

//==============================================================================
void DelayEngine::prepare (double newSampleRate, int, int)
{
    // A rate that is not a usable number (NaN or infinite) is taken as the lowest rate.
    if (! std::isfinite (newSampleRate) || newSampleRate < minimumSampleRate)
        sampleRate = minimumSampleRate;
    else
        sampleRate = std::min (newSampleRate, maximumSampleRate);

    const auto lineLength = (size_t) std::ceil (sampleRate * lineSeconds);

    // Both lines are emptied before either grows (clear() keeps the storage), so an allocation
    // that fails part-way leaves lines that process() refuses to run on.
    for (auto& line : delayLines)
        line.clear();

    for (auto& line : delayLines)
        line.resize (lineLength, 0.0f);

    delayPullCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * 0.06));
    velocitySmoothingCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * 0.004));
    maxDelayVelocity = 3.0;

    smoothedFeedback.reset (sampleRate, 0.01);
    smoothedMix.reset (sampleRate, 0.01);
    smoothedWidth.reset (sampleRate, 0.01);
    smoothedOutputGain.reset (sampleRate, 0.01);
    bypassMix.reset (sampleRate, 0.005);
    smoothedCharacterAmount.reset (sampleRate, 0.02);
    smoothedModRate.reset (sampleRate, 0.05);
    smoothedModDepth.reset (sampleRate, 0.05);
    smoothedDuck.reset (sampleRate, 0.03);
    smoothedHighPassCoefficient.reset (sampleRate, 0.03);
    smoothedLowPassCoefficient.reset (sampleRate, 0.03);
    smoothedHighPassActive.reset (sampleRate, 0.03);
    smoothedLowPassActive.reset (sampleRate, 0.03);

    duckAttackCoefficient = envelopeCoefficient (sampleRate, 0.005);
    duckReleaseCoefficient = envelopeCoefficient (sampleRate, 0.25);
    limiterAttackCoefficient = envelopeCoefficient (sampleRate, 0.002);
    limiterReleaseCoefficient = envelopeCoefficient (sampleRate, 0.4);

    reset();
    setParameters (params, true);
}

void DelayEngine::reset() noexcept
{
    for (auto& line : delayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    for (int side = 0; side < 2; ++side)
    {
        characterFilters[side] = {};
        rawFilters[side] = {};
        loFiHeldSample[side] = 0.0f;
        loFiHoldCounter[side] = 0;
        feedbackLimiterEnvelope[side] = 0.0f;
    }

    writePosition = 0;
    lfoPhase = 0.0;
    duckEnvelope = 0.0f;

    const double delays[] { leftDelaySamples(), rightDelaySamples() };

    for (int side = 0; side < 2; ++side)
    {
        currentDelaySamples[side] = delays[side];
        targetDelaySamples[side] = delays[side];
        delayVelocity[side] = 0.0;
    }

    smoothedFeedback.setCurrentAndTargetValue (params.feedback);
    smoothedMix.setCurrentAndTargetValue (params.mix);
    smoothedWidth.setCurrentAndTargetValue (params.width);
    smoothedOutputGain.setCurrentAndTargetValue (outputGain());
    bypassMix.setCurrentAndTargetValue (params.bypass ? 1.0f : 0.0f);
    smoothedCharacterAmount.setCurrentAndTargetValue (params.characterAmount);
    smoothedModRate.setCurrentAndTargetValue (params.modRateHz);
    smoothedModDepth.setCurrentAndTargetValue (params.modDepth);
    smoothedDuck.setCurrentAndTargetValue (params.duck);

    updateFilterCoefficients();

    smoothedHighPassCoefficient.setCurrentAndTargetValue (highPassCoefficient);
    smoothedLowPassCoefficient.setCurrentAndTargetValue (lowPassCoefficient);
    smoothedHighPassActive.setCurrentAndTargetValue (highPassActive);
    smoothedLowPassActive.setCurrentAndTargetValue (lowPassActive);
}

void DelayEngine::setParameters (const EngineParameters& newParameters, bool immediate) noexcept
{
    params = newParameters;

    params.leftDelayMs = limitField (params.leftDelayMs, 1.0, 16000.0);
    params.rightDelayMs = limitField (params.rightDelayMs, 1.0, 16000.0);
    params.feedback = limitField (params.feedback, 0.0f, 1.0f);
    params.mix = limitField (params.mix, 0.0f, 1.0f);
    params.highPassHz = limitField (params.highPassHz, 20.0f, 2000.0f);
    params.lowPassHz = limitField (params.lowPassHz, 1000.0f, 20000.0f);
    params.modRateHz = limitField (params.modRateHz, 0.05f, 10.0f);
    params.modDepth = limitField (params.modDepth, 0.0f, 1.0f);
    params.duck = limitField (params.duck, 0.0f, 1.0f);
    params.characterAmount = limitField (params.characterAmount, 0.0f, 1.0f);
    params.width = limitField (params.width, 0.0f, 2.0f);

    const auto gain = outputGain();
    const double delays[] { leftDelaySamples(), rightDelaySamples() };

    for (int side = 0; side < 2; ++side)
    {
        targetDelaySamples[side] = delays[side];

        if (immediate)
        {
            currentDelaySamples[side] = delays[side];
            delayVelocity[side] = 0.0;
        }
    }

    const auto setSmoother = [immediate] (Smoother& smoother, float value)
    {
        if (immediate)
            smoother.setCurrentAndTargetValue (value);
        else
            smoother.setTargetValue (value);
    };

    setSmoother (smoothedFeedback, params.feedback);
    setSmoother (smoothedMix, params.mix);
    setSmoother (smoothedWidth, params.width);
    setSmoother (smoothedOutputGain, gain);
    setSmoother (bypassMix, params.bypass ? 1.0f : 0.0f);
    setSmoother (smoothedCharacterAmount, params.characterAmount);
    setSmoother (smoothedModRate, params.modRateHz);
    setSmoother (smoothedModDepth, params.modDepth);
    setSmoother (smoothedDuck, params.duck);

    updateFilterCoefficients();

    setSmoother (smoothedHighPassCoefficient, highPassCoefficient);
    setSmoother (smoothedLowPassCoefficient, lowPassCoefficient);
    setSmoother (smoothedHighPassActive, highPassActive);
    setSmoother (smoothedLowPassActive, lowPassActive);
}

void DelayEngine::updateFilterCoefficients() noexcept
{
    const auto rate = (float) sampleRate;

    highPassActive = params.highPassHz > 20.001f ? 1.0f : 0.0f;
    lowPassActive = (params.lowPassHz < 19999.0f && params.lowPassHz < (float) (0.49 * sampleRate)) ? 1.0f : 0.0f;

    highPassCoefficient = 1.0f - std::exp (params.highPassHz * minusTwoPiFloat / rate);
    lowPassCoefficient = 1.0f - std::exp (params.lowPassHz * minusTwoPiFloat / rate);
}

double DelayEngine::leftDelaySamples() const noexcept
{
    return sampleRate * params.leftDelayMs / 1000.0;
}

double DelayEngine::rightDelaySamples() const noexcept
{
    return sampleRate * (params.routing == 1 ? params.rightDelayMs : params.leftDelayMs) / 1000.0;
}

float DelayEngine::outputGain() const noexcept
{
    return juce::Decibels::decibelsToGain (params.outputGainDb);
}

//==============================================================================
double DelayEngine::glideDelay (int channel) noexcept
{
    const auto side = juce::jlimit (0, 1, channel);
    auto& current = currentDelaySamples[side];
    auto& velocity = delayVelocity[side];
    const auto target = targetDelaySamples[side];

    const auto diff = target - current;
    const auto step = juce::jlimit (-maxDelayVelocity, maxDelayVelocity, diff * delayPullCoefficient);
    velocity += (step - velocity) * velocitySmoothingCoefficient;
    const auto next = current + velocity;

    if ((diff > 0.0 && next >= target)
        || (diff < 0.0 && next <= target)
        || (std::abs (diff) < 1e-7 && std::abs (velocity) < 1e-7))
    {
        current = target;
        velocity = 0.0;
        return target;
    }

    current = next;
    return next;
}

forcedinline float DelayEngine::readAt (int channel, int i0, float t, bool cubic) const noexcept
{
    const auto& line = delayLines[channel];
    const auto n = (int) line.size();
    const auto i1 = i0 + 1 < n ? i0 + 1 : 0;
    const auto x0 = line[(size_t) i0];
    const auto x1 = line[(size_t) i1];

    if (! cubic)
        return finiteOrZero (x0 + (x1 - x0) * t);

    const auto xm1 = line[(size_t) (i0 > 0 ? i0 - 1 : n - 1)];
    const auto x2 = line[(size_t) (i1 + 1 < n ? i1 + 1 : 0)];
    const auto c1 = 0.5f * x1 - 0.5f * xm1;
    const auto c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const auto c3 = 1.5f * x0 - 0.5f * xm1 - 1.5f * x1 + 0.5f * x2;
    return finiteOrZero (((c3 * t + c2) * t + c1) * t + x0);
}

float DelayEngine::applyCharacter (int channel, float input, float amount) noexcept
{
    const auto side = juce::jlimit (0, 1, channel);

    const auto clearLoFi = [this, side, input]
    {
        loFiHoldCounter[side] = 0;
        loFiHeldSample[side] = input;
    };

    auto a = std::isfinite (amount) ? amount : 0.0f;

    if (a < 0.0f)
    {
        clearLoFi();
        return input;
    }

    a = std::min (a, 1.0f);

    if (a <= 0.0f)
    {
        clearLoFi();
        return input;
    }

    switch (params.character)
    {
        case 0:
            clearLoFi();
            return input;

        case 1:
        {
            clearLoFi();
            updateTapeShape (a);
            const auto shaped = virelo::tanhOf (tapeDrive * input) / tapeDriveTanh;
            return finiteOrZero ((input + (shaped - input) * a) * tapeNormaliser);
        }

        case 2:
        {
            if (loFiHoldCounter[side] > 0)
            {
                --loFiHoldCounter[side];
                return loFiHeldSample[side];
            }

            updateLoFiShape (a);
            const auto held = std::round (juce::jlimit (-1.5f, 1.5f, input) * loFiSteps) / loFiSteps;
            loFiHeldSample[side] = held;
            loFiHoldCounter[side] = loFiHoldLength - 1;
            return held;
        }

        default:
            return input;
    }
}

//==============================================================================
// process() works through the block in chunks of up to chunkLength samples and each chunk in
// stages (processChunk() lists them). First, for the whole chunk, everything that does not
// depend on the audio: the glided delay times, the modulation and where each read starts, and
// the smoothed settings. A read lying d samples back cannot see what the next d - 3 samples
// write, so runs of samples whose reads all lie far enough back take their reads and their
// character stage ahead of the feedback; at the shortest delays the runs shrink to single
// samples. The recursive loop (duck envelope, tone filters, feedback limiters) then runs sample
// by sample with the four filters side by side, and the line writes and the outputs run four
// samples at a time. While no smoother ramps, the smoothed values are constants of the chunk
// and the character stage runs a version made for the character. Every value goes through
// exactly the arithmetic, in the order, of a straightforward per-sample loop, so the output is
// the same to the bit.
void DelayEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto lineLength = delayLines[0].size();

    // Nothing to do without samples or channels; and the lines must be a usable pair, which
    // they are not before prepare() or after an allocation in it failed.
    if (numSamples <= 0 || numChannels <= 0 || lineLength == 0 || delayLines[1].size() != lineLength)
        return;

    auto* left = buffer.getWritePointer (0);

    if (numChannels == 1)
        processChannels<false, false> (left, left, numSamples);
    else if (params.routing == 2)
        processChannels<true, true> (left, buffer.getWritePointer (1), numSamples);
    else
        processChannels<true, false> (left, buffer.getWritePointer (1), numSamples);
}

template <bool stereo, bool pingPong>
void DelayEngine::processChannels (float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto length = std::min (chunkLength, numSamples - start);
        auto* chunkLeft = left + start;
        auto* chunkRight = right + start;

        if (! smoothersAreSteady())
        {
            // While the amount ramps, Tape still runs on whole runs; Clean and Tape treat an
            // amount of 0 alike, but only the per-sample path follows the LoFi hold through a ramp.
            switch (params.character)
            {
                case 0:  processChunk<stereo, pingPong, CharacterPath::clean, true> (chunkLeft, chunkRight, length); break;
                case 1:  processChunk<stereo, pingPong, CharacterPath::tape, true> (chunkLeft, chunkRight, length); break;
                default: processChunk<stereo, pingPong, CharacterPath::perSample, true> (chunkLeft, chunkRight, length); break;
            }

            continue;
        }

        switch (steadyCharacterPath())
        {
            case CharacterPath::clean:     processChunk<stereo, pingPong, CharacterPath::clean, false> (chunkLeft, chunkRight, length); break;
            case CharacterPath::tape:      processChunk<stereo, pingPong, CharacterPath::tape, false> (chunkLeft, chunkRight, length); break;
            case CharacterPath::loFi:      processChunk<stereo, pingPong, CharacterPath::loFi, false> (chunkLeft, chunkRight, length); break;
            case CharacterPath::perSample: processChunk<stereo, pingPong, CharacterPath::perSample, false> (chunkLeft, chunkRight, length); break;
        }
    }
}

/** What the stages of a chunk hand on to each other, one entry per sample of the chunk. */
template <bool ramping>
struct DelayEngine::Chunk
{
    enum Setting { amount, duck, highPass, lowPass, highPassWeight, lowPassWeight,
                   feedback, width, dry, wet, gain, bypass, numSettings };

    /** A smoothed setting at sample i, for one sample or four: a constant of the chunk while no
        smoother ramps, otherwise the value the smoother gave for that sample. */
    template <typename Lanes>
    forcedinline Lanes setting (Setting which, int i) const noexcept
    {
        if constexpr (ramping)
            return load<Lanes> (&ramps[which][i]);
        else
            return Lanes (steady[which]);
    }

    float steady[numSettings];
    float ramps[ramping ? numSettings : 1][ramping ? chunkLength : 1];

    // Where each read starts: its slot in the line and its fraction, and whether it is cubic
    // (1) or linear (0); and the nearest of the read positions, in samples behind the writes.
    int slots[2][chunkLength];
    float fractions[2][chunkLength];
    float cubic[2][chunkLength];
    double nearestPosition;

    float inputs[2][chunkLength], peaks[chunkLength], envelopes[chunkLength];
    float reads[2][chunkLength], colouredReads[2][chunkLength];
    const float* coloured[2]; // the character stage's results: colouredReads, or for Clean the reads themselves
    float repeats[2][chunkLength], feedbacks[2][chunkLength], lineInputs[2][chunkLength];
};

template <bool stereo, bool pingPong, DelayEngine::CharacterPath path, bool ramping>
void DelayEngine::processChunk (float* left, float* right, int length) noexcept
{
    constexpr int sides = stereo ? 2 : 1;
    Chunk<ramping> chunk;

    for (int side = 0; side < 2; ++side)
        chunk.coloured[side] = path == CharacterPath::clean ? chunk.reads[side] : chunk.colouredReads[side];

    fillReadPositions<stereo, ramping> (chunk, length);
    fillSettings<stereo, ramping> (chunk, length);

    for (int start = 0, end = 0; start < length; start = end)
    {
        end = endOfRun<sides> (chunk, start, length);

        readLines<sides> (chunk, start, end);
        colourReads<sides, path> (chunk, start, end);
        takeInputs<stereo> (chunk, left, right, start, end);
        runFeedbackLoop<stereo> (chunk, start, end);
        writeLines<pingPong> (chunk, start, end);
        writeOutputs<stereo> (chunk, left, right, start, end);
    }

    keepLoFiState<sides, path> (chunk, length);
}

template <int sides, bool ramping>
int DelayEngine::endOfRun (const Chunk<ramping>& chunk, int start, int length) const noexcept
{
    // A read lying d samples back cannot see what the next d - 3 samples write, so while every
    // read lies far enough back the whole rest of the chunk is one run.
    if ((double) (length - start) <= chunk.nearestPosition - 3.0)
        return length;

    // Otherwise the run goes on while each sample's read starts at least three samples more
    // behind its write than the run has samples before it; a first sample is always a run.
    const auto lineLength = (int) delayLines[0].size();
    auto write = writePosition;

    for (int i = start + 1; i < length; ++i)
    {
        write = write + 1 < lineLength ? write + 1 : 0;

        for (int side = 0; side < sides; ++side)
        {
            auto behind = write - chunk.slots[side][i];

            if (behind < 0)
                behind += lineLength;

            if (i - start > behind - 3)
                return i;
        }
    }

    return length;
}

template <bool stereo, bool ramping>
void DelayEngine::fillReadPositions (Chunk<ramping>& chunk, int length) noexcept
{
    const auto gliding = ! (currentDelaySamples[0] == targetDelaySamples[0] && delayVelocity[0] == 0.0
                            && currentDelaySamples[1] == targetDelaySamples[1] && delayVelocity[1] == 0.0);

    if (gliding || ramping)
        fillMovingReadPositions<stereo, ramping> (chunk, length, gliding);
    else
        fillSteadyReadPositions<stereo> (chunk, length);
}

template <bool stereo, bool ramping>
void DelayEngine::fillSteadyReadPositions (Chunk<ramping>& chunk, int length) noexcept
{
    constexpr int sides = stereo ? 2 : 1;
    const auto lineLength = (int) delayLines[0].size();
    const auto highestPosition = (double) lineLength - 2.0;
    const auto modDepth = smoothedModDepth.getTargetValue();
    const auto depth = modDepth * sampleRate * 0.012;
    const auto phaseIncrement = smoothedModRate.getTargetValue() * twoPi / sampleRate;
    const double delays[] { currentDelaySamples[0], currentDelaySamples[1] };
    chunk.nearestPosition = highestPosition;

    for (int side = 0; side < sides; ++side)
        std::fill (chunk.cubic[side], chunk.cubic[side] + length, modDepth > 0.00001f ? 1.0f : 0.0f);

    // The phases first, then the sines of the chunk, then each side's positions from them.
    double phases[chunkLength];

    for (int i = 0; i < length; ++i)
    {
        phases[i] = lfoPhase;
        lfoPhase += phaseIncrement;

        if (lfoPhase >= twoPi)
            lfoPhase -= twoPi;
    }

    // Without depth, sin × 0 + d is d: the sines are needed only when modulating.
    if (depth == 0.0)
    {
        for (int side = 0; side < sides; ++side)
        {
            const auto position = virelo::limitPosition (delays[side], highestPosition);
            chunk.nearestPosition = std::min (chunk.nearestPosition, position);
            virelo::fillReadStarts (position, writePosition, lineLength, chunk.slots[side], chunk.fractions[side], length);
        }

        return;
    }

    double sines[2][chunkLength];
    virelo::modulation::approximateSines (phases, sines[0], sines[1], length);

    for (int side = 0; side < sides; ++side)
        chunk.nearestPosition = std::min (chunk.nearestPosition,
                                          virelo::modulation::fillPositions (phases, side == 0 ? 0.0 : halfPi, sines[side], depth,
                                                                             delays[side], highestPosition, writePosition, lineLength,
                                                                             nullptr, chunk.slots[side], chunk.fractions[side], length));
}

template <bool stereo, bool ramping>
void DelayEngine::fillMovingReadPositions (Chunk<ramping>& chunk, int length, bool gliding) noexcept
{
    constexpr int sides = stereo ? 2 : 1;
    const auto lineLength = (int) delayLines[0].size();
    const auto highestPosition = (double) lineLength - 2.0;
    auto modDepth = smoothedModDepth.getTargetValue();
    auto depth = modDepth * sampleRate * 0.012;
    auto phaseIncrement = smoothedModRate.getTargetValue() * twoPi / sampleRate;
    double phases[chunkLength], depths[chunkLength], delays[2][chunkLength];

    // Sample by sample: the glides, the ramps of the modulation, the phases and the kind of read.
    for (int i = 0; i < length; ++i)
    {
        delays[0][i] = gliding ? glideDelay (0) : currentDelaySamples[0];
        delays[1][i] = gliding ? glideDelay (1) : currentDelaySamples[1];

        if constexpr (ramping)
        {
            modDepth = smoothedModDepth.getNextValue();
            depth = modDepth * sampleRate * 0.012;
            phaseIncrement = smoothedModRate.getNextValue() * twoPi / sampleRate;
        }

        depths[i] = depth;
        const auto modulated = modDepth > 0.00001f;

        for (int side = 0; side < sides; ++side)
            chunk.cubic[side][i] = (modulated || std::abs (delayVelocity[side]) > 1e-7) ? 1.0f : 0.0f;

        phases[i] = lfoPhase;
        lfoPhase += phaseIncrement;

        if (lfoPhase >= twoPi)
            lfoPhase -= twoPi;
    }

    // Then the sines of the chunk and each side's reads from them; without depth, sin × 0 + d is d.
    double sines[2][chunkLength];
    virelo::modulation::approximateSines (phases, sines[0], sines[1], length);
    chunk.nearestPosition = highestPosition;

    for (int side = 0; side < sides; ++side)
        chunk.nearestPosition = std::min (chunk.nearestPosition,
                                          virelo::modulation::fillPositions (phases, side == 0 ? 0.0 : halfPi, sines[side], depths,
                                                                             delays[side], highestPosition, writePosition, lineLength,
                                                                             chunk.slots[side], chunk.fractions[side], length));
}

template <bool stereo, bool ramping>
void DelayEngine::fillSettings (Chunk<ramping>& chunk, int length) noexcept
{
    using Setting = typename Chunk<ramping>::Setting;
    updateMixGains (smoothedMix.getTargetValue());

    Smoother* const smoothers[] { &smoothedCharacterAmount, &smoothedDuck, &smoothedHighPassCoefficient,
                                  &smoothedLowPassCoefficient, &smoothedHighPassActive, &smoothedLowPassActive,
                                  &smoothedFeedback, &smoothedWidth, nullptr, nullptr, &smoothedOutputGain, &bypassMix };

    for (int which = 0; which < Chunk<ramping>::numSettings; ++which)
        chunk.steady[which] = smoothers[which] != nullptr ? smoothers[which]->getTargetValue() : 0.0f;

    chunk.steady[Setting::dry] = dryGain;
    chunk.steady[Setting::wet] = wetGain;

    if constexpr (ramping)
    {
        for (int which = 0; which < Chunk<ramping>::numSettings; ++which)
        {
            auto* smoother = smoothers[which];

            if (smoother == nullptr)
                continue;

            for (int i = 0; i < length; ++i)
                chunk.ramps[which][i] = which == Setting::width && ! stereo ? smoother->skip (1) : smoother->getNextValue();
        }

        for (int i = 0; i < length; ++i)
        {
            updateMixGains (smoothedMix.getNextValue());
            chunk.ramps[Setting::dry][i] = dryGain;
            chunk.ramps[Setting::wet][i] = wetGain;
        }
    }
}

template <int sides, bool ramping>
void DelayEngine::readLines (Chunk<ramping>& chunk, int start, int end) noexcept
{
    const auto lineLength = (int) delayLines[0].size();

    for (int side = 0; side < sides; ++side)
    {
        const auto* slots = chunk.slots[side];
        const auto* fractions = chunk.fractions[side];
        const auto* cubic = chunk.cubic[side];
        auto* reads = chunk.reads[side];
        auto i = start;

       #if JUCE_USE_SSE_INTRINSICS
        for (; i + 4 <= end; i += 4)
        {
            if (readFour (delayLines[side].data(), lineLength, slots + i, fractions + i, cubic + i, reads + i))
                continue;

            for (int k = i; k < i + 4; ++k)
                reads[k] = readAt (side, slots[k], fractions[k], cubic[k] > 0.0f);
        }
       #endif

        for (; i < end; ++i)
            reads[i] = readAt (side, slots[i], fractions[i], cubic[i] > 0.0f);
    }
}

template <int sides, DelayEngine::CharacterPath path, bool ramping>
void DelayEngine::colourReads (Chunk<ramping>& chunk, int start, int end) noexcept
{
    using Setting = typename Chunk<ramping>::Setting;

    // Clean passes the reads on as they are (the chunk's coloured reads are the reads).
    if constexpr (path == CharacterPath::tape && ramping)
    {
        colourTapeRamp<sides> (chunk, start, end);
    }
    else if constexpr (path == CharacterPath::tape)
    {
        colourTape<sides> (chunk, start, end);
    }
    else if constexpr (path == CharacterPath::loFi)
    {
        holdLoFi<sides> (chunk, start, end);
    }
    else if constexpr (path == CharacterPath::perSample)
    {
        for (int side = 0; side < sides; ++side)
            for (int i = start; i < end; ++i)
                chunk.colouredReads[side][i] = applyCharacter (side, chunk.reads[side][i],
                                                               chunk.template setting<float> (Setting::amount, i));
    }
}

template <int sides, bool ramping>
void DelayEngine::colourTape (Chunk<ramping>& chunk, int start, int end) noexcept
{
    const auto amount = chunk.steady[Chunk<ramping>::Setting::amount];
    updateTapeShape (amount);

    for (int side = 0; side < sides; ++side)
    {
        const auto* reads = chunk.reads[side];
        auto* coloured = chunk.colouredReads[side];

        for (int i = start; i < end; ++i)
            coloured[i] = tapeDrive * reads[i];

        virelo::tanhOfEach (coloured + start, coloured + start, end - start);

        forEachSample (start, end, [&] (int i, auto lanes)
        {
            using Lanes = decltype (lanes);
            const auto x = load<Lanes> (reads + i);
            const auto shaped = load<Lanes> (coloured + i) / Lanes (tapeDriveTanh);
            store (coloured + i, finiteOrZero ((x + (shaped - x) * Lanes (amount)) * Lanes (tapeNormaliser)));
        });
    }
}

template <int sides, bool ramping>
void DelayEngine::holdLoFi (Chunk<ramping>& chunk, int start, int end) noexcept
{
    updateLoFiShape (chunk.steady[Chunk<ramping>::Setting::amount]);

    for (int side = 0; side < sides; ++side)
    {
        const auto* reads = chunk.reads[side];
        auto* coloured = chunk.colouredReads[side];

        // Every read quantised ahead, four at a time (the reads are finite, where limiting to
        // [-1.5, 1.5] is taking the larger and the smaller); then the holds pick from them.
        forEachSample (start, end, [&] (int i, auto lanes)
        {
            using Lanes = decltype (lanes);
            const auto limited = smallerOf (largerOf (load<Lanes> (reads + i), Lanes (-1.5f)), Lanes (1.5f));
            store (coloured + i, roundHalfAway (limited * Lanes (loFiSteps)) / Lanes (loFiSteps));
        });

        auto counter = loFiHoldCounter[side];
        auto held = loFiHeldSample[side];

        for (int i = start; i < end; ++i)
        {
            if (counter > 0)
            {
                --counter;
            }
            else
            {
                held = coloured[i];
                counter = loFiHoldLength - 1;
            }

            coloured[i] = held;
        }

        loFiHoldCounter[side] = counter;
        loFiHeldSample[side] = held;
    }
}

template <int sides, bool ramping>
void DelayEngine::colourTapeRamp (Chunk<ramping>& chunk, int start, int end) noexcept
{
    using Setting = typename Chunk<ramping>::Setting;
    float drives[chunkLength], driveTanhs[chunkLength], normalisers[chunkLength], amounts[chunkLength], passing[chunkLength];

    // The shape of each sample, shared by both sides, as updateTapeShape() works it out; an
    // amount of 0 or less passes the read unchanged.
    for (int i = start; i < end; ++i)
    {
        auto a = chunk.template setting<float> (Setting::amount, i);
        a = std::isfinite (a) ? a : 0.0f;
        a = a < 0.0f ? a : std::min (a, 1.0f);
        passing[i] = a <= 0.0f ? 1.0f : 0.0f;
        amounts[i] = a;
        drives[i] = a * 3.0f * a + 1.0f;
    }

    virelo::tanhOfEach (drives + start, driveTanhs + start, end - start);

    forEachSample (start, end, [&] (int i, auto lanes)
    {
        using Lanes = decltype (lanes);
        const auto a = load<Lanes> (amounts + i);
        store (normalisers + i, Lanes (1.0f) / (a * load<Lanes> (drives + i) / load<Lanes> (driveTanhs + i) + (Lanes (1.0f) - a)));
    });

    for (int side = 0; side < sides; ++side)
    {
        const auto* reads = chunk.reads[side];
        auto* coloured = chunk.colouredReads[side];

        for (int i = start; i < end; ++i)
            coloured[i] = drives[i] * reads[i];

        virelo::tanhOfEach (coloured + start, coloured + start, end - start);

        forEachSample (start, end, [&] (int i, auto lanes)
        {
            using Lanes = decltype (lanes);
            const auto x = load<Lanes> (reads + i);
            const auto shaped = load<Lanes> (coloured + i) / load<Lanes> (driveTanhs + i);
            const auto y = finiteOrZero ((x + (shaped - x) * load<Lanes> (amounts + i)) * load<Lanes> (normalisers + i));
            store (coloured + i, pick (Lanes (0.0f) < load<Lanes> (passing + i), x, y));
        });
    }
}

template <bool stereo, bool ramping>
void DelayEngine::takeInputs (Chunk<ramping>& chunk, const float* left, const float* right, int start, int end) noexcept
{
    // Cleaned inputs and their peaks; in mono the right input is the left one.
    forEachSample (start, end, [&] (int i, auto lanes)
    {
        using Lanes = decltype (lanes);
        const auto inL = finiteOrZero (load<Lanes> (left + i));
        const auto inR = stereo ? finiteOrZero (load<Lanes> (right + i)) : inL;
        store (chunk.inputs[0] + i, inL);
        store (chunk.inputs[1] + i, inR);
        store (chunk.peaks + i, larger (absolute (inL), absolute (inR)));
    });
}

template <bool stereo, bool ramping>
void DelayEngine::runFeedbackLoop (Chunk<ramping>& chunk, int start, int end) noexcept
{
    using Setting = typename Chunk<ramping>::Setting;
    constexpr int right = stereo ? 1 : 0;

    // The four tone filters run side by side: character left and right, raw left and right.
    Float4 highState (characterFilters[0].highPassState, characterFilters[1].highPassState,
                      rawFilters[0].highPassState, rawFilters[1].highPassState);
    Float4 lowState (characterFilters[0].lowPassState, characterFilters[1].lowPassState,
                     rawFilters[0].lowPassState, rawFilters[1].lowPassState);
    Float4 limiter (feedbackLimiterEnvelope[0], feedbackLimiterEnvelope[1], 0.0f, 0.0f);
    const Float4 limiterAttack (limiterAttackCoefficient), limiterRelease (limiterReleaseCoefficient);
    auto duck = duckEnvelope;

    for (int i = start; i < end; ++i)
    {
        const auto peak = chunk.peaks[i];
        duck += (peak - duck) * chooseAbove (peak, duck, duckAttackCoefficient, duckReleaseCoefficient);
        chunk.envelopes[i] = duck;

        const Float4 x (chunk.coloured[0][i], chunk.coloured[right][i], chunk.reads[0][i], chunk.reads[right][i]);
        highState = highState + (x - highState) * Float4 (chunk.template setting<float> (Setting::highPass, i));
        const auto y = x + ((x - highState) - x) * Float4 (chunk.template setting<float> (Setting::highPassWeight, i));
        lowState = lowState + (y - lowState) * Float4 (chunk.template setting<float> (Setting::lowPass, i));
        const auto toned = y + (lowState - y) * Float4 (chunk.template setting<float> (Setting::lowPassWeight, i));

        // Both sides' repeats: t left, t right, r left, r right; in mono the right repeats the left.
        const auto repeat = stereo ? toned : shuffle<0, 0, 2, 2> (toned, toned);
        const auto feedback = chunk.template setting<float> (Setting::feedback, i);
        Float4 fed;

        if (feedback >= frozenFeedbackThreshold)
        {
            fed = finiteOrZero (shuffle<2, 3, 2, 3> (repeat, repeat)) * Float4 (feedback);
        }
        else
        {
            // The limiter works on the t lanes; its other two lanes are not used.
            const auto cleaned = finiteOrZero (repeat);
            const auto magnitude = absolute (cleaned);
            limiter = limiter + (magnitude - limiter) * pick (limiter < magnitude, limiterAttack, limiterRelease);
            fed = cleaned * Float4 (feedback);

            // Mostly the envelopes stay below the threshold, where the gain is exactly 1.
            const auto limiting = Float4 (limiterThreshold) < limiter;

            if (eitherOfFirstTwo (limiting))
                fed = fed * pick (limiting, Float4 (limiterThreshold) / limiter, Float4 (1.0f));
        }

        chunk.repeats[0][i] = lane<0> (repeat);
        chunk.repeats[1][i] = lane<1> (repeat);
        chunk.feedbacks[0][i] = lane<0> (fed);
        chunk.feedbacks[1][i] = lane<1> (fed);
    }

    float highStates[4], lowStates[4];
    store (highStates, highState);
    store (lowStates, lowState);

    for (int side = 0; side < (stereo ? 2 : 1); ++side)
    {
        characterFilters[side] = { highStates[side], lowStates[side] };
        rawFilters[side] = { highStates[side + 2], lowStates[side + 2] };
    }

    feedbackLimiterEnvelope[0] = lane<0> (limiter);
    feedbackLimiterEnvelope[1] = lane<1> (limiter);
    duckEnvelope = duck;
}

template <bool pingPong, bool ramping>
void DelayEngine::writeLines (Chunk<ramping>& chunk, int start, int end) noexcept
{
    // What enters the lines, as the routing directs, soft-clipped.
    forEachSample (start, end, [&] (int i, auto lanes)
    {
        using Lanes = decltype (lanes);
        const auto inL = load<Lanes> (chunk.inputs[0] + i);
        const auto inR = load<Lanes> (chunk.inputs[1] + i);
        const auto fbL = load<Lanes> (chunk.feedbacks[0] + i);
        const auto fbR = load<Lanes> (chunk.feedbacks[1] + i);

        if constexpr (pingPong)
        {
            store (chunk.lineInputs[0] + i, clipSoftly (fbR));
            store (chunk.lineInputs[1] + i, clipSoftly ((inL + inR) * Lanes (0.5f) + fbL));
        }
        else
        {
            store (chunk.lineInputs[0] + i, clipSoftly (inL + fbL));
            store (chunk.lineInputs[1] + i, clipSoftly (inR + fbR));
        }
    });

    const auto lineLength = (int) delayLines[0].size();

    for (int side = 0; side < 2; ++side)
    {
        const auto* source = chunk.lineInputs[side];
        auto* line = delayLines[side].data();
        const auto firstPart = std::min (end - start, lineLength - writePosition);

        // Short runs come with the shortest delays, many to a chunk: too short to copy in bulk.
        if (end - start < 8)
        {
            for (int i = start, write = writePosition; i < end; ++i, write = write + 1 < lineLength ? write + 1 : 0)
                line[write] = source[i];

            continue;
        }

        std::copy (source + start, source + start + firstPart, line + writePosition);
        std::copy (source + start + firstPart, source + end, line);
    }

    writePosition = (writePosition + (end - start)) % lineLength;
}

template <bool stereo, bool ramping>
void DelayEngine::writeOutputs (const Chunk<ramping>& chunk, float* left, float* right, int start, int end) noexcept
{
    using Setting = typename Chunk<ramping>::Setting;

    if (! ramping && chunk.steady[Setting::bypass] >= 1.0f)
    {
        std::copy (chunk.inputs[0] + start, chunk.inputs[0] + end, left + start);

        if constexpr (stereo)
            std::copy (chunk.inputs[1] + start, chunk.inputs[1] + end, right + start);

        return;
    }

    // Ducking, width, equal-power mix, output gain and bypass.
    forEachSample (start, end, [&] (int i, auto lanes)
    {
        using Lanes = decltype (lanes);
        const auto setting = [&chunk, i] (Setting which) { return chunk.template setting<Lanes> (which, i); };
        const auto inL = load<Lanes> (chunk.inputs[0] + i);
        const auto duckGain = Lanes (1.0f) / (setting (Setting::duck) * Lanes (10.0f) * load<Lanes> (chunk.envelopes + i) + Lanes (1.0f));
        auto yL = load<Lanes> (chunk.repeats[0] + i) * duckGain;
        const auto dry = setting (Setting::dry), wet = setting (Setting::wet);
        const auto gain = setting (Setting::gain), bypass = setting (Setting::bypass);

        if constexpr (stereo)
        {
            const auto inR = load<Lanes> (chunk.inputs[1] + i);
            auto yR = load<Lanes> (chunk.repeats[1] + i) * duckGain;
            const auto mid = (yL + yR) * Lanes (0.5f);
            const auto side = (yL - yR) * Lanes (0.5f) * setting (Setting::width);
            yL = mid + side;
            yR = mid - side;

            auto oR = (inR * dry + yR * wet) * gain;
            oR = oR + (inR - oR) * bypass;
            store (right + i, finiteOrZero (pick (bypass < Lanes (1.0f), oR, inR)));
        }

        auto oL = (inL * dry + yL * wet) * gain;
        oL = oL + (inL - oL) * bypass;
        store (left + i, finiteOrZero (pick (bypass < Lanes (1.0f), oL, inL)));
    });
}

template <int sides, DelayEngine::CharacterPath path, bool ramping>
void DelayEngine::keepLoFiState (const Chunk<ramping>& chunk, int length) noexcept
{
    // Clean and Tape clear the LoFi hold at every sample, leaving the last repeat held; the
    // LoFi and per-sample paths keep it as they go.
    if constexpr (path == CharacterPath::clean || path == CharacterPath::tape)
    {
        for (int side = 0; side < sides; ++side)
        {
            loFiHoldCounter[side] = 0;
            loFiHeldSample[side] = chunk.reads[side][length - 1];
        }
    }
}

bool DelayEngine::smoothersAreSteady() const noexcept
{
    return ! (smoothedFeedback.isSmoothing() || smoothedMix.isSmoothing() || smoothedWidth.isSmoothing()
              || smoothedOutputGain.isSmoothing() || bypassMix.isSmoothing() || smoothedCharacterAmount.isSmoothing()
              || smoothedModRate.isSmoothing() || smoothedModDepth.isSmoothing() || smoothedDuck.isSmoothing()
              || smoothedHighPassCoefficient.isSmoothing() || smoothedLowPassCoefficient.isSmoothing()
              || smoothedHighPassActive.isSmoothing() || smoothedLowPassActive.isSmoothing());
}

DelayEngine::CharacterPath DelayEngine::steadyCharacterPath() const noexcept
{
    // An amount of 0 passes the repeats and clears the hold, whatever the character: as Clean.
    if (! (smoothedCharacterAmount.getTargetValue() > 0.0f))
        return CharacterPath::clean;

    switch (params.character)
    {
        case 0:  return CharacterPath::clean;
        case 1:  return CharacterPath::tape;
        case 2:  return CharacterPath::loFi;
        default: return CharacterPath::perSample;
    }
}

void DelayEngine::updateTapeShape (float amount) noexcept
{
    if (amount == tapeShapeAmount)
        return;

    tapeShapeAmount = amount;
    tapeDrive = amount * 3.0f * amount + 1.0f;
    tapeDriveTanh = virelo::tanhOf (tapeDrive);
    // The gain for small signals is 1.
    tapeNormaliser = 1.0f / (amount * tapeDrive / tapeDriveTanh + (1.0f - amount));
}

void DelayEngine::updateLoFiShape (float amount) noexcept
{
    if (amount == loFiShapeAmount)
        return;

    loFiShapeAmount = amount;
    loFiSteps = std::exp2 (16.0f - amount * 18.0f + amount * 8.0f * amount);
    loFiHoldLength = std::max (1, juce::roundToInt (amount * 6.0f * amount + (amount + 1.0f)));
}

void DelayEngine::updateMixGains (float mix) noexcept
{
    if (mix == mixGainsValue)
        return;

    mixGainsValue = mix;

    if (mix <= 0.0f)
    {
        dryGain = 1.0f;
        wetGain = 0.0f;
    }
    else if (mix >= 1.0f)
    {
        dryGain = 0.0f;
        wetGain = 1.0f;
    }
    else
    {
        dryGain = std::cos (mix * halfPiFloat);
        wetGain = std::sin (mix * halfPiFloat);
    }
}

