#include "engine/StrictArithmetic.h"

#include "ReferenceDelayEngine.h"

#include "engine/Sine.h"
#include "engine/Tanh.h"

#include <algorithm>
#include <cmath>

// The model's set-up is written straight from the engine's documented behaviour, on its own: it
// shares no code with DelayEngine, so a slip in either one shows up as a difference in the
// bit-exactness test. The figures it produces are measured on the engine's audio elsewhere.
namespace reference
{
namespace
{
    constexpr double halfPi = 1.5707963267948966;
    constexpr double twoPi = 6.283185307179586;
    constexpr float halfPiFloat = 1.5707964f;
    constexpr float frozenFeedbackThreshold = 0.9995f;
    constexpr float limiterThreshold = 1.5f;

    float finiteOrZero (float value) noexcept
    {
        return std::isfinite (value) ? value : 0.0f;
    }

    /** A snapshot field within its range; one that is not a number counts as the lower end. */
    template <typename Type>
    Type limited (Type value, Type lowest, Type highest) noexcept
    {
        return std::isnan (value) ? lowest : std::clamp (value, lowest, highest);
    }
}

float softClip (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;

    const auto magnitude = std::abs (x);

    if (magnitude <= 1.25f)
        return x;

    const auto excess = magnitude - 1.25f;
    const auto clipped = 1.25f + 0.75f * excess / (excess + 0.75f);
    return x < 0.0f ? -clipped : clipped;
}

//==============================================================================
void DelayEngine::prepare (double newSampleRate, int, int)
{
    sampleRate = std::isnan (newSampleRate) || newSampleRate < 8000.0 ? 8000.0 : newSampleRate;

    // 16.1 seconds: the longest delay of 16 s and the deepest modulation of 12 ms, with room.
    for (auto& line : delayLines)
        line.assign ((size_t) std::ceil (sampleRate * 16.1), 0.0f);

    // The glide pulls towards its target with a 60 ms time constant, its velocity smoothed over
    // 4 ms, and never moves more than 3 samples per sample.
    delayPullCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * 0.06));
    velocitySmoothingCoefficient = 1.0 - std::exp (-1.0 / (sampleRate * 0.004));
    maxDelayVelocity = 3.0;

    for (auto& setting : smoothedSettings())
        setting.smoother.reset (sampleRate, setting.rampSeconds);

    // One-pole envelope followers, in single precision, for time constants in seconds.
    const auto follower = [this] (double seconds) { return 1.0f - std::exp (-1.0f / (float) (sampleRate * seconds)); };
    duckAttackCoefficient = follower (0.005);
    duckReleaseCoefficient = follower (0.25);
    limiterAttackCoefficient = follower (0.002);
    limiterReleaseCoefficient = follower (0.4);

    reset();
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

    duckEnvelope = 0.0f;
    writePosition = 0;
    lfoPhase = 0.0;

    applySnapshot (true);
}

void DelayEngine::setParameters (const EngineParameters& newParameters, bool immediate) noexcept
{
    params = newParameters;
    params.leftDelayMs = limited (params.leftDelayMs, 1.0, 16000.0);
    params.rightDelayMs = limited (params.rightDelayMs, 1.0, 16000.0);
    params.feedback = limited (params.feedback, 0.0f, 1.0f);
    params.mix = limited (params.mix, 0.0f, 1.0f);
    params.highPassHz = limited (params.highPassHz, 20.0f, 2000.0f);
    params.lowPassHz = limited (params.lowPassHz, 1000.0f, 20000.0f);
    params.modRateHz = limited (params.modRateHz, 0.05f, 10.0f);
    params.modDepth = limited (params.modDepth, 0.0f, 1.0f);
    params.duck = limited (params.duck, 0.0f, 1.0f);
    params.characterAmount = limited (params.characterAmount, 0.0f, 1.0f);
    params.width = limited (params.width, 0.0f, 2.0f);

    applySnapshot (immediate);
}

void DelayEngine::applySnapshot (bool immediate) noexcept
{
    // Delay times in samples; only Dual routing gives the right side a time of its own.
    const double delays[] { sampleRate * params.leftDelayMs / 1000.0,
                            sampleRate * (params.routing == 1 ? params.rightDelayMs : params.leftDelayMs) / 1000.0 };

    for (int side = 0; side < 2; ++side)
    {
        targetDelaySamples[side] = delays[side];

        if (immediate)
        {
            currentDelaySamples[side] = delays[side];
            delayVelocity[side] = 0.0;
        }
    }

    // The loop filters: one-pole coefficients 1 - e^(-2 pi f / rate), each filter switched off at
    // the end of its range (and the low-pass from 0.49 times the rate up).
    const auto rate = (float) sampleRate;
    highPassCoefficient = 1.0f - std::exp (params.highPassHz * -6.2831855f / rate);
    lowPassCoefficient = 1.0f - std::exp (params.lowPassHz * -6.2831855f / rate);
    highPassActive = params.highPassHz > 20.001f ? 1.0f : 0.0f;
    lowPassActive = params.lowPassHz < 19999.0f && params.lowPassHz < (float) (0.49 * sampleRate) ? 1.0f : 0.0f;

    for (auto& setting : smoothedSettings())
    {
        if (immediate)
            setting.smoother.setCurrentAndTargetValue (setting.target);
        else
            setting.smoother.setTargetValue (setting.target);
    }
}

std::array<DelayEngine::SmoothedSetting, 13> DelayEngine::smoothedSettings() noexcept
{
    // The output gain is 10^(dB / 20), and silence from -100 dB down.
    const auto outputGain = params.outputGainDb > -100.0f ? std::pow (10.0f, params.outputGainDb * 0.05f) : 0.0f;

    return { { { smoothedFeedback,            0.010, params.feedback },
               { smoothedMix,                 0.010, params.mix },
               { smoothedWidth,               0.010, params.width },
               { smoothedOutputGain,          0.010, outputGain },
               { bypassMix,                   0.005, params.bypass ? 1.0f : 0.0f },
               { smoothedCharacterAmount,     0.020, params.characterAmount },
               { smoothedModRate,             0.050, params.modRateHz },
               { smoothedModDepth,            0.050, params.modDepth },
               { smoothedDuck,                0.030, params.duck },
               { smoothedHighPassCoefficient, 0.030, highPassCoefficient },
               { smoothedLowPassCoefficient,  0.030, lowPassCoefficient },
               { smoothedHighPassActive,      0.030, highPassActive },
               { smoothedLowPassActive,       0.030, lowPassActive } } };
}

//==============================================================================
void DelayEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto lineLength = delayLines[0].size();

    // Nothing to do without samples or channels; and the lines must be a usable pair, which
    // they are not before prepare() or after an allocation in it failed.
    if (numSamples <= 0 || numChannels <= 0 || lineLength == 0 || delayLines[1].size() != lineLength)
        return;

    const auto stereo = numChannels >= 2;
    const auto highestPosition = (double) lineLength - 2.0;

    const auto tone = [] (ToneFilterState& state, float x, float hpC, float hpA, float lpC, float lpA) noexcept
    {
        state.highPassState += (x - state.highPassState) * hpC;
        const auto y = x + ((x - state.highPassState) - x) * hpA;
        state.lowPassState += (y - state.lowPassState) * lpC;
        return y + (state.lowPassState - y) * lpA;
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const auto inL = finiteOrZero (buffer.getSample (0, i));
        const auto inR = stereo ? finiteOrZero (buffer.getSample (1, i)) : inL;

        const auto peak = std::max (std::abs (inL), std::abs (inR));
        duckEnvelope += (peak - duckEnvelope) * (peak > duckEnvelope ? duckAttackCoefficient : duckReleaseCoefficient);

        const auto dL = glideDelay (0);
        const auto dR = glideDelay (1);

        const auto md = smoothedModDepth.getNextValue();
        const auto mr = smoothedModRate.getNextValue();
        const auto du = smoothedDuck.getNextValue();
        const auto hpC = smoothedHighPassCoefficient.getNextValue();
        const auto lpC = smoothedLowPassCoefficient.getNextValue();
        const auto hpA = smoothedHighPassActive.getNextValue();
        const auto lpA = smoothedLowPassActive.getNextValue();

        // A position that is not a number fails both comparisons and is read at 2. Nearer than 2
        // samples, the cubic read would take the slot about to be written, still holding the
        // line's oldest sample.
        const auto limitPosition = [highestPosition] (double position)
        {
            if (! (position >= 2.0))
                return 2.0;

            return position > highestPosition ? highestPosition : position;
        };

        // The modulation's sine is the engine's own, shared with it, so that the bits do not
        // depend on the platform's maths library; SineTests.cpp holds it to sinl.
        const auto depth = md * sampleRate * 0.012;
        const auto posL = limitPosition (virelo::sineOf (lfoPhase) * depth + dL);
        const auto posR = limitPosition (virelo::sineOf (lfoPhase + halfPi) * depth + dR);

        const auto modulated = md > 0.00001f;
        const auto wL = readDelay (0, posL, modulated || std::abs (delayVelocity[0]) > 1e-7);
        const auto wR = stereo ? readDelay (1, posR, modulated || std::abs (delayVelocity[1]) > 1e-7) : wL;

        const auto amount = smoothedCharacterAmount.getNextValue();
        const auto cL = applyCharacter (0, wL, amount);
        const auto cR = stereo ? applyCharacter (1, wR, amount) : cL;

        const auto tL = tone (characterFilters[0], cL, hpC, hpA, lpC, lpA);
        const auto tR = stereo ? tone (characterFilters[1], cR, hpC, hpA, lpC, lpA) : tL;
        const auto rL = tone (rawFilters[0], wL, hpC, hpA, lpC, lpA);
        const auto rR = stereo ? tone (rawFilters[1], wR, hpC, hpA, lpC, lpA) : rL;

        const auto fb = smoothedFeedback.getNextValue();
        float fbL, fbR;

        if (fb >= frozenFeedbackThreshold)
        {
            fbL = finiteOrZero (rL) * fb;
            fbR = finiteOrZero (rR) * fb;
        }
        else
        {
            const auto limited = [this, fb] (int side, float t)
            {
                const auto x = finiteOrZero (t);
                const auto magnitude = std::abs (x);
                auto& envelope = feedbackLimiterEnvelope[side];
                envelope += (magnitude - envelope) * (magnitude > envelope ? limiterAttackCoefficient : limiterReleaseCoefficient);
                const auto limiterGain = envelope > limiterThreshold ? limiterThreshold / envelope : 1.0f;
                return x * fb * limiterGain;
            };

            fbL = limited (0, tL);
            fbR = limited (1, tR);
        }

        if (params.routing == 2 && stereo)
        {
            delayLines[0][(size_t) writePosition] = softClip (fbR);
            delayLines[1][(size_t) writePosition] = softClip ((inL + inR) * 0.5f + fbL);
        }
        else
        {
            delayLines[0][(size_t) writePosition] = softClip (inL + fbL);
            delayLines[1][(size_t) writePosition] = softClip (inR + fbR);
        }

        const auto duckGain = 1.0f / (du * 10.0f * duckEnvelope + 1.0f);
        auto yL = tL * duckGain;
        auto yR = tR * duckGain;

        if (stereo)
        {
            const auto mid = (yL + yR) * 0.5f;
            const auto side = (yL - yR) * 0.5f * smoothedWidth.getNextValue();
            yL = mid + side;
            yR = mid - side;
        }
        else
        {
            smoothedWidth.skip (1);
        }

        const auto m = smoothedMix.getNextValue();
        float dry, wet;

        if (m <= 0.0f)
        {
            dry = 1.0f;
            wet = 0.0f;
        }
        else if (m >= 1.0f)
        {
            dry = 0.0f;
            wet = 1.0f;
        }
        else
        {
            dry = std::cos (m * halfPiFloat);
            wet = std::sin (m * halfPiFloat);
        }

        const auto gain = smoothedOutputGain.getNextValue();
        const auto b = bypassMix.getNextValue();
        auto oL = (inL * dry + yL * wet) * gain;
        auto oR = (inR * dry + yR * wet) * gain;

        if (b < 1.0f)
        {
            oL += (inL - oL) * b;
            oR += (inR - oR) * b;
        }
        else
        {
            oL = inL;
            oR = inR;
        }

        buffer.setSample (0, i, finiteOrZero (oL));

        if (stereo)
            buffer.setSample (1, i, finiteOrZero (oR));

        writePosition = (int) (((size_t) writePosition + 1) % lineLength);

        lfoPhase += mr * twoPi / sampleRate;

        if (lfoPhase >= twoPi)
            lfoPhase -= twoPi;
    }
}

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

float DelayEngine::readDelay (int channel, double delaySamples, bool cubic) const noexcept
{
    const auto& line = delayLines[juce::jlimit (0, 1, channel)];

    if (line.empty())
        return 0.0f;

    const auto n = (int) line.size();
    auto position = writePosition - delaySamples;

    while (position < 0.0)
        position += n;

    while (position >= n)
        position -= n;

    // Only a position that is not a number gets here outside [0, n); it reads the write slot.
    if (! (position >= 0.0))
        position = 0.0;

    const auto i0 = (int) std::floor (position);
    const auto t = (float) (position - i0);
    const auto x0 = line[(size_t) i0];
    const auto x1 = line[(size_t) ((i0 + 1) % n)];

    if (! cubic)
        return finiteOrZero (x0 + (x1 - x0) * t);

    const auto xm1 = line[(size_t) ((i0 - 1 + n) % n)];
    const auto x2 = line[(size_t) ((i0 + 2) % n)];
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
            const auto k = a * 3.0f * a + 1.0f;
            // The tanh is the one function shared with the engine, which runs it over whole runs
            // of values; it is held to the library's double-precision tanh on its own (TanhTests.cpp).
            const auto tanhK = virelo::tanhOf (k);
            const auto shaped = virelo::tanhOf (k * input) / tanhK;
            const auto y = input + (shaped - input) * a;
            return finiteOrZero (y * (1.0f / (a * k / tanhK + (1.0f - a))));
        }

        case 2:
        {
            if (loFiHoldCounter[side] > 0)
            {
                --loFiHoldCounter[side];
                return loFiHeldSample[side];
            }

            const auto steps = std::exp2 (16.0f - a * 18.0f + a * 8.0f * a);
            const auto held = std::round (juce::jlimit (-1.5f, 1.5f, input) * steps) / steps;
            loFiHeldSample[side] = held;
            loFiHoldCounter[side] = std::max (1, juce::roundToInt (a * 6.0f * a + (a + 1.0f))) - 1;
            return held;
        }

        default:
            return input;
    }
}
} // namespace reference
