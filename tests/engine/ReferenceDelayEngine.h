#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/EngineParameters.h"

#include <array>
#include <vector>

/*  A plain per-sample model of the delay engine, written for clarity rather than speed: every
    sample goes through each stage in turn, exactly as the engine's behaviour is described. The
    optimised DelayEngine must match it bit for bit (BitExactnessTests.cpp). It shares no code
    with the engine, so a mistake in either one shows up as a difference. */
namespace reference
{
class DelayEngine
{
public:
    DelayEngine() noexcept = default;

    /** Sizes and clears the lines for the rate (below 8 kHz, or not a number, counts as 8 kHz),
        works out every rate-dependent coefficient and ramp, and puts the stored snapshot in force. */
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    /** Silences the lines, filters and envelopes and puts every glide and smoother at the stored snapshot. */
    void reset() noexcept;

    /** Stores the snapshot limited to its ranges; immediate puts it in force at once, otherwise the
        delay times glide and the smoothed settings ramp. */
    void setParameters (const EngineParameters& newParameters, bool immediate) noexcept;

    /** Processes channels 0 and 1 of the buffer in place; further channels are left untouched. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    struct ToneFilterState
    {
        float highPassState = 0.0f;
        float lowPassState = 0.0f;
    };

    /** A smoothed setting: its smoother, the length of its ramp and the value it moves to. */
    struct SmoothedSetting
    {
        Smoother& smoother;
        double rampSeconds;
        float target;
    };

    /** Every smoothed setting, aimed at the stored snapshot and at the loop filters it asks for. */
    std::array<SmoothedSetting, 13> smoothedSettings() noexcept;

    /** Delay times, loop filters and smoothers from the stored snapshot, at once or gliding. */
    void applySnapshot (bool immediate) noexcept;

    double glideDelay (int channel) noexcept;
    float readDelay (int channel, double delaySamples, bool cubic) const noexcept;
    float applyCharacter (int channel, float input, float amount) noexcept;

    double sampleRate = 48000.0;
    int writePosition = 0;
    std::vector<float> delayLines[2];
    ToneFilterState characterFilters[2];
    ToneFilterState rawFilters[2];
    float loFiHeldSample[2] {};
    int loFiHoldCounter[2] {};
    float feedbackLimiterEnvelope[2] {};
    EngineParameters params;

    Smoother smoothedFeedback;
    Smoother smoothedMix;
    Smoother smoothedWidth;
    Smoother smoothedOutputGain;
    Smoother bypassMix;
    Smoother smoothedCharacterAmount;
    Smoother smoothedModRate;
    Smoother smoothedModDepth;
    Smoother smoothedDuck;
    Smoother smoothedHighPassCoefficient;
    Smoother smoothedLowPassCoefficient;
    Smoother smoothedHighPassActive;
    Smoother smoothedLowPassActive;

    double lfoPhase = 0.0;
    double currentDelaySamples[2] { 18000.0, 24000.0 };
    double targetDelaySamples[2] { 18000.0, 24000.0 };
    double delayVelocity[2] {};
    double delayPullCoefficient = 0.0;
    double velocitySmoothingCoefficient = 0.0;
    double maxDelayVelocity = 3.0;
    float highPassCoefficient = 0.0f;
    float lowPassCoefficient = 1.0f;
    float highPassActive = 0.0f;
    float lowPassActive = 0.0f;
    float duckEnvelope = 0.0f;
    float duckAttackCoefficient = 0.0f;
    float duckReleaseCoefficient = 0.0f;
    float limiterAttackCoefficient = 0.0f;
    float limiterReleaseCoefficient = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayEngine)
};

/** The soft clip applied to everything written into the lines. */
float softClip (float x) noexcept;
} // namespace reference
