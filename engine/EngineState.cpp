/*
 * Advances the delay engine's per-sample state one chunk at a time. It ramps each setting's
 * smoother into a row of values, glides each side's delay length toward its target with a pulled
 * and smoothed velocity, and caches the dry/wet gains and lo-fi shape derived from their settings.
 * stepSmoothers and glide work on local copies and write them back at the end; their output rows
 * hold chunkLength samples, so length must not exceed that. The update methods return early when
 * their input equals the cached value.
 */
#include "engine/StrictArithmetic.h"

#include "engine/EngineState.h"

#include <algorithm>
#include <cmath>

namespace virelo
{
    namespace
    {
        // Scales a mix in 0 to 1 onto a quarter turn for the cosine and sine gains.
        constexpr float halfPiFloat = 1.5707964f;
    }

    // True only when no smoother is partway through a ramp.
    bool EngineState::smoothersAreSteady() const noexcept
    {
        return std::none_of (std::begin (smoothers), std::end (smoothers),
                             [] (const Smoother& smoother) { return smoother.isSmoothing(); });
    }

    // A step of a ramp is one addition that waits on the one before, so the ramps step side by
    // side, where the additions of different ramps overlap. A ramp's last step lands on its target,
    // and a smoother at its target adds -0, which changes no value.
    void EngineState::stepSmoothers (float (*values)[chunkLength], int length) noexcept
    {
        float current[numSettings], steps[numSettings], targets[numSettings];
        int stepsLeft[numSettings];

        for (int k = 0; k < numSettings; ++k)
        {
            stepsLeft[k] = smoothers[k].getStepsLeft();
            targets[k] = smoothers[k].getTargetValue();
            // A smoother that is not ramping starts at its target with a step of -0, so its row
            // stays at the target.
            current[k] = stepsLeft[k] > 0 ? smoothers[k].getCurrentValue() : targets[k];
            steps[k] = stepsLeft[k] > 0 ? smoothers[k].getStep() : -0.0f;
        }

        for (int i = 0; i < length;)
        {
            // Up to the next sample that ends a ramp, every value is the one before plus the step.
            auto end = length;

            // Ramps with stepsLeft at or below i have already ended. For example, stepsLeft 3 at i
            // 0 gives end 2, so samples 0 and 1 add the step and sample 2 is set exactly to the
            // target.
            for (int k = 0; k < numSettings; ++k)
                if (stepsLeft[k] > i)
                    end = std::min (end, stepsLeft[k] - 1);

            for (; i < end; ++i)
            {
               #if defined (__GNUC__)
                #pragma GCC unroll 16
               #endif
                for (int k = 0; k < numSettings; ++k)
                {
                    current[k] += steps[k];
                    values[k][i] = current[k];
                }
            }

            if (i == length)
                break;

            for (int k = 0; k < numSettings; ++k)
            {
                if (stepsLeft[k] == i + 1)
                {
                    current[k] = targets[k];
                    steps[k] = -0.0f;
                }
                else
                {
                    current[k] += steps[k];
                }

                values[k][i] = current[k];
            }

            ++i;
        }

        // Each smoother keeps its last value and the steps that remain after this chunk, floored
        // at 0.
        for (int k = 0; k < numSettings; ++k)
            smoothers[k].setRampState (current[k], std::max (0, stepsLeft[k] - length));
    }

    void EngineState::glide (double (*delays)[chunkLength], bool (*moving)[chunkLength], int length) noexcept
    {
        // Both sides step side by side, on copies of their glides' state, so that the two chains of
        // dependent steps overlap.
        double current[] { currentDelaySamples[0], currentDelaySamples[1] };
        double velocity[] { delayVelocity[0], delayVelocity[1] };

        for (int i = 0; i < length; ++i)
        {
            for (int side = 0; side < 2; ++side)
            {
                const auto target = targetDelaySamples[side];
                const auto diff = target - current[side];
                // The pull grows with the distance left but is capped at maxDelayVelocity, and the
                // velocity eases toward it so that speed changes gradually.
                const auto step = juce::jlimit (-maxDelayVelocity, maxDelayVelocity, diff * delayPullCoefficient);
                velocity[side] += (step - velocity[side]) * velocitySmoothingCoefficient;
                const auto next = current[side] + velocity[side];

                // Snaps to the target when the next value would reach or pass it, or when both
                // distance and velocity are negligible, so a glide never overshoots.
                if ((diff > 0.0 && next >= target)
                    || (diff < 0.0 && next <= target)
                    || (std::abs (diff) < 1e-7 && std::abs (velocity[side]) < 1e-7))
                {
                    current[side] = target;
                    velocity[side] = 0.0;
                }
                else
                {
                    current[side] = next;
                }

                delays[side][i] = current[side];
                // A side that snapped to its target has zero velocity and counts as not moving.
                moving[side][i] = std::abs (velocity[side]) > 1e-7;
            }
        }

        for (int side = 0; side < 2; ++side)
        {
            currentDelaySamples[side] = current[side];
            delayVelocity[side] = velocity[side];
        }
    }

    void EngineState::updateMixGains (float newMix) noexcept
    {
        if (newMix == mixGainsValue)
            return;

        mixGainsValue = newMix;

        // The ends are set exactly rather than left to cos and sin rounding.
        if (newMix <= 0.0f)
        {
            dryGain = 1.0f;
            wetGain = 0.0f;
        }
        else if (newMix >= 1.0f)
        {
            dryGain = 0.0f;
            wetGain = 1.0f;
        }
        else
        {
            // Equal power: the gains' squares sum to 1, so a mix of 0.5 gives about 0.707 each.
            dryGain = std::cos (newMix * halfPiFloat);
            wetGain = std::sin (newMix * halfPiFloat);
        }
    }

    void EngineState::updateLoFiShape (float amount) noexcept
    {
        if (amount == loFiShapeAmount)
            return;

        loFiShapeAmount = amount;
        // Amount 0 gives 2^16 steps and a hold of 1 sample. Amount 1 gives an exponent of 16 - 18
        // + 8 = 6, so 64 steps, and a hold of round(6 + 2) = 8 samples.
        loFiSteps = std::exp2 (16.0f - amount * 18.0f + amount * 8.0f * amount);
        loFiHoldLength = std::max (1, juce::roundToInt (amount * 6.0f * amount + (amount + 1.0f)));
    }
}
