#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/EngineParameters.h"

#include <vector>

namespace virelo
{
    /** JUCE's linear SmoothedValue, which also tells where its ramp stands, so that a chunk of samples
        can step several ramps side by side (EngineState::stepSmoothers()) and hand each its state back. */
    class Smoother : public juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>
    {
    public:
        /** As SmoothedValue's, keeping the step of a ramp that the new target starts. */
        void setTargetValue (float newValue) noexcept
        {
            const auto previousTarget = target;
            SmoothedValue::setTargetValue (newValue);

            // A new ramp has the step that SmoothedValue works out for it; otherwise the ramp goes on.
            if (target != previousTarget && countdown > 0)
                rampStep = (target - currentValue) / (float) countdown;
        }

        /** How many more values the ramp gives before it reaches the target, and what each of them but
            the last adds to the value before. */
        int getStepsLeft() const noexcept  { return countdown; }
        float getStep() const noexcept     { return rampStep; }

        /** Where the ramp stands after the values that getNextValue() would have given. */
        void setRampState (float value, int stepsLeft) noexcept
        {
            currentValue = value;
            countdown = stepsLeft;
        }

    private:
        float rampStep = 0.0f;
    };

    /** The state of one tone filter: two one-pole low-passes, the first one's complement being the
        high-passed signal. */
    struct ToneFilterState
    {
        float highPassState = 0.0f;
        float lowPassState = 0.0f;
    };

    /** Everything the delay engine keeps: the lines, the state of every filter, envelope and glide,
        the smoothed settings, the coefficients and the last snapshot. DelayEngine sets it up and
        changes its settings; the processing built for each instruction set reads and advances it. */
    struct EngineState
    {
        /** The settings that move to a new value over a ramp of their own rather than at once. */
        enum Setting
        {
            feedback, mix, width, outputGain, bypass, characterAmount, modRate, modDepth, duck,
            highPass, lowPass, highPassWeight, lowPassWeight, numSettings
        };

        /** Each setting's ramp, in seconds. */
        static constexpr double rampSeconds[numSettings] { 0.01, 0.01, 0.01, 0.01, 0.005, 0.02, 0.05, 0.05, 0.03,
                                                           0.03, 0.03, 0.03, 0.03 };

        /** Samples per chunk: processing works out the per-sample control values of a chunk ahead of its audio. */
        static constexpr int chunkLength = 128;

        /** Whether no smoother is ramping. */
        bool smoothersAreSteady() const noexcept;

        /** The next length values of every smoother, one row per setting, as that many calls of
            getNextValue() on each would give them, leaving each smoother after them. */
        void stepSmoothers (float (*values)[chunkLength], int length) noexcept;

        /** Both sides' delay times, in samples, for the next length samples, each gliding one sample
            at a time towards its target as a tape head would; moving[side][i] is true where that
            side's glide still had a velocity after the step. */
        void glide (double (*delays)[chunkLength], bool (*moving)[chunkLength], int length) noexcept;

        /** The equal-power dry and wet gains for a mix, kept in dryGain and wetGain. */
        void updateMixGains (float newMix) noexcept;

        /** The LoFi quantisation steps and hold length for a character amount, kept in loFiSteps and
            loFiHoldLength. */
        void updateLoFiShape (float amount) noexcept;

        double sampleRate = 48000.0;
        int writePosition = 0;
        std::vector<float> delayLines[2];
        ToneFilterState characterFilters[2];
        ToneFilterState rawFilters[2];
        float loFiHeldSample[2] {};
        int loFiHoldCounter[2] {};
        float feedbackLimiterEnvelope[2] {};
        EngineParameters params;

        Smoother smoothers[numSettings];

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

        // Values derived from a smoothed setting, worked out again only when the setting moves.
        float tapeShapeAmount = -1.0f, tapeDrive = 1.0f, tapeDriveTanh = 1.0f, tapeNormaliser = 1.0f;
        float loFiShapeAmount = -1.0f, loFiSteps = 65536.0f;
        int loFiHoldLength = 1;
        float mixGainsValue = -1.0f, dryGain = 1.0f, wetGain = 0.0f;
    };

    /** How far the modulation's phase moves per sample, in radians, at a rate in hertz. */
    inline double phaseIncrement (float rateHz, double sampleRate) noexcept
    {
        return rateHz * juce::MathConstants<double>::twoPi / sampleRate;
    }

    /** Moves the modulation's phase on by one sample's increment, keeping it within [0, 2 pi). */
    inline void advancePhase (double& phase, double increment) noexcept
    {
        phase += increment;

        if (phase >= juce::MathConstants<double>::twoPi)
            phase -= juce::MathConstants<double>::twoPi;
    }

    /** How far, in samples, the modulation moves a read position either way at a depth setting. */
    inline double modulationDepthSamples (float depth, double sampleRate) noexcept
    {
        return depth * sampleRate * 0.012;
    }

    /** Whether a depth setting moves the reads enough to need the cubic read. */
    inline bool modulationIsAudible (float depth) noexcept
    {
        return depth > 0.00001f;
    }
}
