/*
 * Turns the stored parameter snapshot and the sample rate into the engine's settings, and hands
 * each block to the per-sample code. prepare() clamps the rate, sizes both delay lines, picks the
 * processing function for this processor and derives every rate-dependent coefficient, then calls
 * reset() and setParameters() with the stored snapshot so the new rate takes effect at once.
 * setParameters() limits a copy of the snapshot and applySnapshot() turns it into delay targets
 * and smoother targets, jumping or ramping. process() only checks that the lines and function are
 * usable and dispatches mono or stereo.
 */
#include "engine/StrictArithmetic.h"

#include "engine/DelayEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double minimumSampleRate = 8000.0;

    // Far above any audio rate, and the lines at this rate still fit an int index.
    constexpr double maximumSampleRate = 1.0e8;

    // A little more than the longest delay of 16000 ms, so every limited delay time fits in the
    // line.
    constexpr double lineSeconds = 16.1;
    // −2π rounded to float, used in the one-pole coefficient 1 − exp(−2π·f / rate).
    constexpr float minusTwoPiFloat = -6.2831855f;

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
        // One-pole coefficient for a time constant in seconds; e.g. 0.005 s at 48 kHz is 240
        // samples, giving 1 − exp(−1/240) ≈ 0.00416.
        return 1.0f - std::exp (-1.0f / (float) (sampleRate * seconds));
    }
}

//==============================================================================
void DelayEngine::prepare (double newSampleRate, int, int)
{
    auto& sampleRate = state.sampleRate;

    // A rate that is not a usable number (NaN or infinite) is taken as the lowest rate.
    if (! std::isfinite (newSampleRate) || newSampleRate < minimumSampleRate)
        sampleRate = minimumSampleRate;
    else
        sampleRate = std::min (newSampleRate, maximumSampleRate);

    // E.g. 8000 Hz gives ceil(128800.0) = 128800 slots; at the 1e8 ceiling the 1.61e9 slots still
    // fit an int.
    const auto lineLength = (size_t) std::ceil (sampleRate * lineSeconds);

    // Both lines are emptied before either grows (clear() keeps the storage), so an allocation
    // that fails part-way leaves lines that process() refuses to run on.
    for (auto& line : state.delayLines)
        line.clear();

    for (auto& line : state.delayLines)
        line.resize (lineLength, 0.0f);

    // Chosen once here and kept, so process() never looks the target up per block.
    processChannels = virelo::chooseProcessFunction();

    // The delay glide pulls towards its target with a 60 ms time constant and smooths its velocity
    // over 4 ms, in double like the delay times themselves.
    state.delayPullCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * 0.06));
    state.velocitySmoothingCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * 0.004));
    state.maxDelayVelocity = 3.0;

    // Each smoother gets its own ramp time at the new rate; reset() below then sets its values.
    for (int which = 0; which < virelo::EngineState::numSettings; ++which)
        state.smoothers[which].reset (sampleRate, virelo::EngineState::rampSeconds[which]);

    // Ducking attacks in 5 ms and releases over 250 ms; the feedback limiters attack in 2 ms and
    // release over 400 ms.
    state.duckAttackCoefficient = envelopeCoefficient (sampleRate, 0.005);
    state.duckReleaseCoefficient = envelopeCoefficient (sampleRate, 0.25);
    state.limiterAttackCoefficient = envelopeCoefficient (sampleRate, 0.002);
    state.limiterReleaseCoefficient = envelopeCoefficient (sampleRate, 0.4);

    // Both calls apply immediately, so no glide or ramp starts from values worked out at the
    // previous rate.
    reset();
    setParameters (state.params, true);
}

void DelayEngine::reset() noexcept
{
    // std::fill keeps the storage, which is what lets reset() stay noexcept and free of
    // allocation.
    for (auto& line : state.delayLines)
        std::fill (line.begin(), line.end(), 0.0f);

    for (int side = 0; side < 2; ++side)
    {
        state.characterFilters[side] = {};
        state.rawFilters[side] = {};
        state.loFiHeldSample[side] = 0.0f;
        state.loFiHoldCounter[side] = 0;
        state.feedbackLimiterEnvelope[side] = 0.0f;
    }

    state.writePosition = 0;
    state.lfoPhase = 0.0;
    state.duckEnvelope = 0.0f;

    // Current delays equal their targets with zero velocity, and every smoother sits at its
    // target.
    applySnapshot (true);
}

void DelayEngine::setParameters (const EngineParameters& newParameters, bool immediate) noexcept
{
    auto& params = state.params;
    params = newParameters;

    // E.g. 20000 ms becomes 16000, NaN becomes 1; outputGainDb, character and routing pass through
    // unlimited.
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

    applySnapshot (immediate);
}

void DelayEngine::applySnapshot (bool immediate) noexcept
{
    using Setting = virelo::EngineState::Setting;
    const auto& params = state.params;
    const double delays[] { leftDelaySamples(), rightDelaySamples() };

    for (int side = 0; side < 2; ++side)
    {
        state.targetDelaySamples[side] = delays[side];

        // Otherwise only the targets move and the glide in the per-sample code carries the current
        // delays there.
        if (immediate)
        {
            state.currentDelaySamples[side] = delays[side];
            state.delayVelocity[side] = 0.0;
        }
    }

    // Must run before the targets below, which read the coefficients and active flags it sets.
    updateFilterCoefficients();

    float targets[Setting::numSettings];
    targets[Setting::feedback] = params.feedback;
    targets[Setting::mix] = params.mix;
    targets[Setting::width] = params.width;
    targets[Setting::outputGain] = outputGain();
    targets[Setting::bypass] = params.bypass ? 1.0f : 0.0f;
    targets[Setting::characterAmount] = params.characterAmount;
    targets[Setting::modRate] = params.modRateHz;
    targets[Setting::modDepth] = params.modDepth;
    targets[Setting::duck] = params.duck;
    targets[Setting::highPass] = state.highPassCoefficient;
    targets[Setting::lowPass] = state.lowPassCoefficient;
    // The active flags are smoothed like any setting, so switching a filter in or out fades
    // between filtered and unfiltered.
    targets[Setting::highPassWeight] = state.highPassActive;
    targets[Setting::lowPassWeight] = state.lowPassActive;

    for (int which = 0; which < Setting::numSettings; ++which)
    {
        if (immediate)
            state.smoothers[which].setCurrentAndTargetValue (targets[which]);
        else
            state.smoothers[which].setTargetValue (targets[which]);
    }
}

void DelayEngine::updateFilterCoefficients() noexcept
{
    const auto& params = state.params;
    const auto rate = (float) state.sampleRate;

    // At its 20 Hz lower bound the high-pass is off; the low-pass is off at 19999 Hz and up or at
    // 0.49 of the rate and up, e.g. at 8000 Hz any value from 3920 Hz.
    state.highPassActive = params.highPassHz > 20.001f ? 1.0f : 0.0f;
    state.lowPassActive = (params.lowPassHz < 19999.0f && params.lowPassHz < (float) (0.49 * state.sampleRate)) ? 1.0f : 0.0f;

    // E.g. 120 Hz at 48 kHz gives 1 − exp(−0.015708) ≈ 0.0156.
    state.highPassCoefficient = 1.0f - std::exp (params.highPassHz * minusTwoPiFloat / rate);
    state.lowPassCoefficient = 1.0f - std::exp (params.lowPassHz * minusTwoPiFloat / rate);
}

double DelayEngine::leftDelaySamples() const noexcept
{
    // E.g. 375 ms at 48 kHz is 18000 samples.
    return state.sampleRate * state.params.leftDelayMs / 1000.0;
}

double DelayEngine::rightDelaySamples() const noexcept
{
    const auto& params = state.params;
    // Only routing 1 uses its own right time; every other routing, ping-pong included, repeats the
    // left time on the right.
    return state.sampleRate * (params.routing == 1 ? params.rightDelayMs : params.leftDelayMs) / 1000.0;
}

float DelayEngine::outputGain() const noexcept
{
    return juce::Decibels::decibelsToGain (state.params.outputGainDb);
}

//==============================================================================
void DelayEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto lineLength = state.delayLines[0].size();

    // Nothing to do without samples or channels; and the lines must be a usable pair, which
    // they are not before prepare() or after an allocation in it failed.
    if (numSamples <= 0 || numChannels <= 0 || lineLength == 0 || state.delayLines[1].size() != lineLength
        || processChannels == nullptr)
        return;

    auto* left = buffer.getWritePointer (0);

    // Mono passes the one channel as both sides with the stereo flag off, so only channel 0 is
    // written.
    if (numChannels == 1)
        processChannels (state, left, left, numSamples, false);
    else
        processChannels (state, left, buffer.getWritePointer (1), numSamples, true);
}
