#include "engine/DelayEngine.h"
#include "engine/Lanes.h"
#include "engine/ModulatedPositions.h"
#include "engine/ReadPosition.h"
#include "engine/Tanh.h"

#include <algorithm>
#include <cmath>

namespace
{
    using namespace virelo;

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

    /** The next values of several smoothers, as that many calls of getNextValue() on each would
        give them. A step of a ramp is one addition that waits on the one before, so the ramps
        step side by side, where the additions of different ramps overlap; a ramp's last step
        lands on its target, and a smoother at its target adds -0, which changes no value. */
    template <typename Smoother, size_t count, size_t rowLength>
    forcedinline void fillRamps (Smoother* const (&smoothers)[count], float (&values)[count][rowLength], int length) noexcept
    {
        float current[count], steps[count], targets[count];
        int stepsLeft[count];

        for (size_t k = 0; k < count; ++k)
        {
            stepsLeft[k] = smoothers[k]->getStepsLeft();
            targets[k] = smoothers[k]->getTargetValue();
            current[k] = stepsLeft[k] > 0 ? smoothers[k]->getCurrentValue() : targets[k];
            steps[k] = stepsLeft[k] > 0 ? smoothers[k]->getStep() : -0.0f;
        }

        for (int i = 0; i < length;)
        {
            // Up to the next sample that ends a ramp, every value is the one before plus the step.
            auto end = length;

            for (size_t k = 0; k < count; ++k)
                if (stepsLeft[k] > i)
                    end = std::min (end, stepsLeft[k] - 1);

            for (; i < end; ++i)
            {
               #pragma GCC unroll 16
                for (size_t k = 0; k < count; ++k)
                {
                    current[k] += steps[k];
                    values[k][i] = current[k];
                }
            }

            if (i == length)
                break;

            for (size_t k = 0; k < count; ++k)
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

        for (size_t k = 0; k < count; ++k)
            smoothers[k]->setRampState (current[k], std::max (0, stepsLeft[k] - length));
    }

    /** Reads one line for the samples of Lanes from the slots and fractions that their reads
        start at, as readAt() reads each of them, cubic where cubicWeights is above 0. Returns
        false, storing nothing, when a read would need the ends of the line joined. */
    template <typename Lanes>
    forcedinline bool readLanes (const float* line, int n, const int* slots, const float* fractions,
                                 const float* cubicWeights, float* destination) noexcept
    {
        if (! allSlotsWithin<Lanes> (slots, 1, n - 3))
            return false;

        Lanes before, at, after, afterNext;
        loadNeighbours (line, slots, before, at, after, afterNext);
        const auto t = load<Lanes> (fractions);
        const auto cubicMask = Lanes (0.0f) < load<Lanes> (cubicWeights);
        const auto anyLinear = ! allOf (cubicMask);
        const auto linear = anyLinear ? at + (after - at) * t : at;

        if (! anyOf (cubicMask))
        {
            store (destination, finiteOrZero (linear));
            return true;
        }

        const auto c1 = Lanes (0.5f) * after - Lanes (0.5f) * before;
        const auto c2 = before - Lanes (2.5f) * at + Lanes (2.0f) * after - Lanes (0.5f) * afterNext;
        const auto c3 = Lanes (1.5f) * at - Lanes (0.5f) * before - Lanes (1.5f) * after + Lanes (0.5f) * afterNext;
        const auto cubic = ((c3 * t + c2) * t + c1) * t + at;

        store (destination, finiteOrZero (anyLinear ? pick (cubicMask, cubic, linear) : cubic));
        return true;
    }

    /** softClip() on one value or a lane of them. The bent value is worked out for every lane and kept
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

    wideLanes = hasWideLanes();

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
double DelayEngine::glideStep (double& current, double& velocity, double target) const noexcept
{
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
// by sample with the four filters side by side, and the line writes and the outputs run a lane
// of samples at a time: four floats, or eight on processors with AVX2, for which every chunk is
// built a second time. While no smoother ramps, the smoothed values are constants of the chunk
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
                case 0:  runChunk<stereo, pingPong, CharacterPath::clean, true> (chunkLeft, chunkRight, length); break;
                case 1:  runChunk<stereo, pingPong, CharacterPath::tape, true> (chunkLeft, chunkRight, length); break;
                default: runChunk<stereo, pingPong, CharacterPath::perSample, true> (chunkLeft, chunkRight, length); break;
            }

            continue;
        }

        switch (steadyCharacterPath())
        {
            case CharacterPath::clean:     runChunk<stereo, pingPong, CharacterPath::clean, false> (chunkLeft, chunkRight, length); break;
            case CharacterPath::tape:      runChunk<stereo, pingPong, CharacterPath::tape, false> (chunkLeft, chunkRight, length); break;
            case CharacterPath::loFi:      runChunk<stereo, pingPong, CharacterPath::loFi, false> (chunkLeft, chunkRight, length); break;
            case CharacterPath::perSample: runChunk<stereo, pingPong, CharacterPath::perSample, false> (chunkLeft, chunkRight, length); break;
        }
    }
}

template <bool stereo, bool pingPong, DelayEngine::CharacterPath path, bool ramping>
void DelayEngine::runChunk (float* left, float* right, int length) noexcept
{
   #if VIRELO_WIDE_LANES
    if (wideLanes)
        return processChunkWide<stereo, pingPong, path, ramping> (left, right, length);
   #endif

    processChunk<Float4, stereo, pingPong, path, ramping> (left, right, length);
}

#if VIRELO_WIDE_LANES
template <bool stereo, bool pingPong, DelayEngine::CharacterPath path, bool ramping>
VIRELO_WIDE_FUNCTION void DelayEngine::processChunkWide (float* left, float* right, int length) noexcept
{
    processChunk<Float8, stereo, pingPong, path, ramping> (left, right, length);
}
#endif

/** What the stages of a chunk hand on to each other, one entry per sample of the chunk. */
template <bool ramping>
struct DelayEngine::Chunk
{
    enum Setting { amount, duck, highPass, lowPass, highPassWeight, lowPassWeight,
                   feedback, width, dry, wet, gain, bypass, mix, modDepth, modRate, numSettings };

    /** A smoothed setting at sample i, for one sample or a lane of them: a constant of the chunk while no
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

template <typename Lanes, bool stereo, bool pingPong, DelayEngine::CharacterPath path, bool ramping>
void DelayEngine::processChunk (float* left, float* right, int length) noexcept
{
    constexpr int sides = stereo ? 2 : 1;
    Chunk<ramping> chunk;

    for (int side = 0; side < 2; ++side)
        chunk.coloured[side] = path == CharacterPath::clean ? chunk.reads[side] : chunk.colouredReads[side];

    fillSettings<ramping> (chunk, length);
    fillReadPositions<Lanes, stereo> (chunk, length);

    for (int start = 0, end = 0; start < length; start = end)
    {
        end = endOfRun<sides> (chunk, start, length);

        readLines<Lanes, sides> (chunk, start, end);
        colourReads<Lanes, sides, path> (chunk, start, end);
        takeInputs<Lanes, stereo> (chunk, left, right, start, end);
        runFeedbackLoop<stereo> (chunk, start, end);
        writeLines<Lanes, pingPong> (chunk, start, end);
        writeOutputs<Lanes, stereo> (chunk, left, right, start, end);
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

template <typename Lanes, bool stereo, bool ramping>
void DelayEngine::fillReadPositions (Chunk<ramping>& chunk, int length) noexcept
{
    const auto gliding = ! (currentDelaySamples[0] == targetDelaySamples[0] && delayVelocity[0] == 0.0
                            && currentDelaySamples[1] == targetDelaySamples[1] && delayVelocity[1] == 0.0);

    if (gliding || ramping)
        fillMovingReadPositions<Lanes, stereo> (chunk, length, gliding);
    else
        fillSteadyReadPositions<Lanes, stereo> (chunk, length);
}

template <typename Lanes, bool stereo, bool ramping>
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
            fillReadStarts<DoublesFor<Lanes>> (position, writePosition, lineLength, chunk.slots[side], chunk.fractions[side], length);
        }

        return;
    }

    double sines[2][chunkLength];
    virelo::modulation::approximateSines<DoublesFor<Lanes>> (phases, sines[0], sines[1], length);

    for (int side = 0; side < sides; ++side)
        chunk.nearestPosition = std::min (chunk.nearestPosition,
                                          virelo::modulation::fillPositions<DoublesFor<Lanes>> (phases, side == 0 ? 0.0 : halfPi, sines[side], depth,
                                                                             delays[side], highestPosition, writePosition, lineLength,
                                                                             nullptr, chunk.slots[side], chunk.fractions[side], length));
}

template <typename Lanes, bool stereo, bool ramping>
void DelayEngine::fillMovingReadPositions (Chunk<ramping>& chunk, int length, bool gliding) noexcept
{
    using Setting = typename Chunk<ramping>::Setting;
    constexpr int sides = stereo ? 2 : 1;
    const auto lineLength = (int) delayLines[0].size();
    const auto highestPosition = (double) lineLength - 2.0;
    double phases[chunkLength], depths[chunkLength], delays[2][chunkLength];
    bool moving[2][chunkLength];

    // Both sides glide, in mono too; each step on copies of the glide's state.
    double current[] { currentDelaySamples[0], currentDelaySamples[1] };
    double velocity[] { delayVelocity[0], delayVelocity[1] };

    for (int i = 0; i < length; ++i)
    {
        for (int side = 0; side < 2; ++side)
        {
            delays[side][i] = gliding ? glideStep (current[side], velocity[side], targetDelaySamples[side]) : current[side];
            moving[side][i] = std::abs (velocity[side]) > 1e-7;
        }
    }

    for (int side = 0; side < 2; ++side)
    {
        currentDelaySamples[side] = current[side];
        delayVelocity[side] = velocity[side];
    }

    // The phases, the modulation depths and the kind of each read.
    for (int i = 0; i < length; ++i)
    {
        const auto modDepth = chunk.template setting<float> (Setting::modDepth, i);
        depths[i] = modDepth * sampleRate * 0.012;
        const auto modulated = modDepth > 0.00001f;

        for (int side = 0; side < sides; ++side)
            chunk.cubic[side][i] = (modulated || moving[side][i]) ? 1.0f : 0.0f;

        phases[i] = lfoPhase;
        lfoPhase += chunk.template setting<float> (Setting::modRate, i) * twoPi / sampleRate;

        if (lfoPhase >= twoPi)
            lfoPhase -= twoPi;
    }

    // Then the sines of the chunk and each side's reads from them; without depth, sin × 0 + d is d.
    double sines[2][chunkLength];
    virelo::modulation::approximateSines<DoublesFor<Lanes>> (phases, sines[0], sines[1], length);
    chunk.nearestPosition = highestPosition;

    for (int side = 0; side < sides; ++side)
        chunk.nearestPosition = std::min (chunk.nearestPosition,
                                          virelo::modulation::fillPositions<DoublesFor<Lanes>> (phases, side == 0 ? 0.0 : halfPi, sines[side], depths,
                                                                             delays[side], highestPosition, writePosition, lineLength,
                                                                             chunk.slots[side], chunk.fractions[side], length));
}

template <bool ramping>
void DelayEngine::fillSettings (Chunk<ramping>& chunk, int length) noexcept
{
    using Setting = typename Chunk<ramping>::Setting;
    updateMixGains (smoothedMix.getTargetValue());

    // The dry and wet gains come from the mix; a smoother that stays at 0 stands in for them.
    Smoother none;
    Smoother* const smoothers[] { &smoothedCharacterAmount, &smoothedDuck, &smoothedHighPassCoefficient,
                                  &smoothedLowPassCoefficient, &smoothedHighPassActive, &smoothedLowPassActive,
                                  &smoothedFeedback, &smoothedWidth, &none, &none, &smoothedOutputGain, &bypassMix,
                                  &smoothedMix, &smoothedModDepth, &smoothedModRate };
    static_assert (std::size (smoothers) == Chunk<ramping>::numSettings);

    for (int which = 0; which < Chunk<ramping>::numSettings; ++which)
        chunk.steady[which] = smoothers[which]->getTargetValue();

    chunk.steady[Setting::dry] = dryGain;
    chunk.steady[Setting::wet] = wetGain;

    if constexpr (ramping)
    {
        // In mono the width is not used, but its smoother moves on all the same.
        fillRamps (smoothers, chunk.ramps, length);

        for (int i = 0; i < length; ++i)
        {
            updateMixGains (chunk.ramps[Setting::mix][i]);
            chunk.ramps[Setting::dry][i] = dryGain;
            chunk.ramps[Setting::wet][i] = wetGain;
        }
    }
}

template <typename Lanes, int sides, bool ramping>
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

        for (; i + Lanes::width <= end; i += Lanes::width)
        {
            if (readLanes<Lanes> (delayLines[side].data(), lineLength, slots + i, fractions + i, cubic + i, reads + i))
                continue;

            for (int k = i; k < i + Lanes::width; ++k)
                reads[k] = readAt (side, slots[k], fractions[k], cubic[k] > 0.0f);
        }

        for (; i < end; ++i)
            reads[i] = readAt (side, slots[i], fractions[i], cubic[i] > 0.0f);
    }
}

template <typename Lanes, int sides, DelayEngine::CharacterPath path, bool ramping>
void DelayEngine::colourReads (Chunk<ramping>& chunk, int start, int end) noexcept
{
    using Setting = typename Chunk<ramping>::Setting;

    // Clean passes the reads on as they are (the chunk's coloured reads are the reads).
    if constexpr (path == CharacterPath::tape && ramping)
    {
        colourTapeRamp<Lanes, sides> (chunk, start, end);
    }
    else if constexpr (path == CharacterPath::tape)
    {
        colourTape<Lanes, sides> (chunk, start, end);
    }
    else if constexpr (path == CharacterPath::loFi)
    {
        holdLoFi<Lanes, sides> (chunk, start, end);
    }
    else if constexpr (path == CharacterPath::perSample)
    {
        for (int side = 0; side < sides; ++side)
            for (int i = start; i < end; ++i)
                chunk.colouredReads[side][i] = applyCharacter (side, chunk.reads[side][i],
                                                               chunk.template setting<float> (Setting::amount, i));
    }
}

template <typename Lanes, int sides, bool ramping>
void DelayEngine::colourTape (Chunk<ramping>& chunk, int start, int end) noexcept
{
    const auto amount = chunk.steady[Chunk<ramping>::Setting::amount];
    updateTapeShape (amount);

    for (int side = 0; side < sides; ++side)
    {
        const auto* reads = chunk.reads[side];
        auto* coloured = chunk.colouredReads[side];

        forEachSample<Lanes> (start, end, [&] (int i, auto lanes)
        {
            using Values = decltype (lanes);
            const auto x = load<Values> (reads + i);
            const auto shaped = tanhOf (Values (tapeDrive) * x) / Values (tapeDriveTanh);
            store (coloured + i, finiteOrZero ((x + (shaped - x) * Values (amount)) * Values (tapeNormaliser)));
        });
    }
}

template <typename Lanes, int sides, bool ramping>
void DelayEngine::holdLoFi (Chunk<ramping>& chunk, int start, int end) noexcept
{
    updateLoFiShape (chunk.steady[Chunk<ramping>::Setting::amount]);

    for (int side = 0; side < sides; ++side)
    {
        const auto* reads = chunk.reads[side];
        auto* coloured = chunk.colouredReads[side];

        // Every read quantised ahead, a lane at a time (the reads are finite, where limiting to
        // [-1.5, 1.5] is taking the larger and the smaller); then the holds pick from them.
        forEachSample<Lanes> (start, end, [&] (int i, auto lanes)
        {
            using Values = decltype (lanes);
            const auto limited = smallerOf (largerOf (load<Values> (reads + i), Values (-1.5f)), Values (1.5f));
            store (coloured + i, roundHalfAway (limited * Values (loFiSteps)) / Values (loFiSteps));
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

template <typename Lanes, int sides, bool ramping>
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

    tanhOfEach<Lanes> (drives + start, driveTanhs + start, end - start);

    forEachSample<Lanes> (start, end, [&] (int i, auto lanes)
    {
        using Values = decltype (lanes);
        const auto a = load<Values> (amounts + i);
        store (normalisers + i, Values (1.0f) / (a * load<Values> (drives + i) / load<Values> (driveTanhs + i) + (Values (1.0f) - a)));
    });

    for (int side = 0; side < sides; ++side)
    {
        const auto* reads = chunk.reads[side];
        auto* coloured = chunk.colouredReads[side];

        forEachSample<Lanes> (start, end, [&] (int i, auto lanes)
        {
            using Values = decltype (lanes);
            const auto x = load<Values> (reads + i);
            const auto shaped = tanhOf (load<Values> (drives + i) * x) / load<Values> (driveTanhs + i);
            const auto y = finiteOrZero ((x + (shaped - x) * load<Values> (amounts + i)) * load<Values> (normalisers + i));
            store (coloured + i, pick (Values (0.0f) < load<Values> (passing + i), x, y));
        });
    }
}

template <typename Lanes, bool stereo, bool ramping>
void DelayEngine::takeInputs (Chunk<ramping>& chunk, const float* left, const float* right, int start, int end) noexcept
{
    // Cleaned inputs and their peaks; in mono the right input is the left one.
    forEachSample<Lanes> (start, end, [&] (int i, auto lanes)
    {
        using Values = decltype (lanes);
        const auto inL = finiteOrZero (load<Values> (left + i));
        const auto inR = stereo ? finiteOrZero (load<Values> (right + i)) : inL;
        store (chunk.inputs[0] + i, inL);
        store (chunk.inputs[1] + i, inR);
        store (chunk.peaks + i, largerOf (absolute (inL), absolute (inR)));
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

    // So do the peak envelopes: the feedback limiters left and right, then the duck envelope
    // (twice), which follows the input's peaks as the limiters follow the repeats.
    Float4 envelopes (feedbackLimiterEnvelope[0], feedbackLimiterEnvelope[1], duckEnvelope, duckEnvelope);
    const Float4 attack (limiterAttackCoefficient, limiterAttackCoefficient, duckAttackCoefficient, duckAttackCoefficient);
    const Float4 release (limiterReleaseCoefficient, limiterReleaseCoefficient, duckReleaseCoefficient, duckReleaseCoefficient);

    for (int i = start; i < end; ++i)
    {
        const Float4 x (chunk.coloured[0][i], chunk.coloured[right][i], chunk.reads[0][i], chunk.reads[right][i]);
        highState = highState + (x - highState) * Float4 (chunk.template setting<float> (Setting::highPass, i));
        const auto y = x + ((x - highState) - x) * Float4 (chunk.template setting<float> (Setting::highPassWeight, i));
        lowState = lowState + (y - lowState) * Float4 (chunk.template setting<float> (Setting::lowPass, i));
        const auto toned = y + (lowState - y) * Float4 (chunk.template setting<float> (Setting::lowPassWeight, i));

        // Both sides' repeats: t left, t right, r left, r right; in mono the right repeats the left.
        const auto repeat = stereo ? toned : shuffle<0, 0, 2, 2> (toned, toned);
        const auto feedback = chunk.template setting<float> (Setting::feedback, i);

        // The frozen path feeds back the raw repeats, unlimited: there the limiters' envelopes
        // follow themselves and stay as they are.
        const auto frozen = feedback >= frozenFeedbackThreshold;
        const auto cleaned = finiteOrZero (frozen ? shuffle<2, 3, 2, 3> (repeat, repeat) : repeat);
        const auto followed = shuffle<0, 1, 0, 0> (frozen ? envelopes : absolute (cleaned), Float4 (chunk.peaks[i]));
        envelopes = envelopes + (followed - envelopes) * pick (envelopes < followed, attack, release);
        auto fed = cleaned * Float4 (feedback);

        // Mostly the limiters stay below the threshold, where the gain is exactly 1.
        const auto limiting = Float4 (limiterThreshold) < envelopes;

        if (! frozen && eitherOfFirstTwo (limiting))
            fed = fed * pick (limiting, Float4 (limiterThreshold) / envelopes, Float4 (1.0f));

        chunk.repeats[0][i] = lane<0> (repeat);
        chunk.repeats[1][i] = lane<1> (repeat);
        chunk.feedbacks[0][i] = lane<0> (fed);
        chunk.feedbacks[1][i] = lane<1> (fed);
        chunk.envelopes[i] = lane<2> (envelopes);
    }

    float highStates[4], lowStates[4];
    store (highStates, highState);
    store (lowStates, lowState);

    for (int side = 0; side < (stereo ? 2 : 1); ++side)
    {
        characterFilters[side] = { highStates[side], lowStates[side] };
        rawFilters[side] = { highStates[side + 2], lowStates[side + 2] };
    }

    feedbackLimiterEnvelope[0] = lane<0> (envelopes);
    feedbackLimiterEnvelope[1] = lane<1> (envelopes);
    duckEnvelope = lane<2> (envelopes);
}

template <typename Lanes, bool pingPong, bool ramping>
void DelayEngine::writeLines (Chunk<ramping>& chunk, int start, int end) noexcept
{
    // What enters the lines, as the routing directs, soft-clipped.
    forEachSample<Lanes> (start, end, [&] (int i, auto lanes)
    {
        using Values = decltype (lanes);
        const auto inL = load<Values> (chunk.inputs[0] + i);
        const auto inR = load<Values> (chunk.inputs[1] + i);
        const auto fbL = load<Values> (chunk.feedbacks[0] + i);
        const auto fbR = load<Values> (chunk.feedbacks[1] + i);

        if constexpr (pingPong)
        {
            store (chunk.lineInputs[0] + i, clipSoftly (fbR));
            store (chunk.lineInputs[1] + i, clipSoftly ((inL + inR) * Values (0.5f) + fbL));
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

template <typename Lanes, bool stereo, bool ramping>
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
    forEachSample<Lanes> (start, end, [&] (int i, auto lanes)
    {
        using Values = decltype (lanes);
        const auto setting = [&chunk, i] (Setting which) { return chunk.template setting<Values> (which, i); };
        const auto inL = load<Values> (chunk.inputs[0] + i);
        const auto duckGain = Values (1.0f) / (setting (Setting::duck) * Values (10.0f) * load<Values> (chunk.envelopes + i) + Values (1.0f));
        auto yL = load<Values> (chunk.repeats[0] + i) * duckGain;
        const auto dry = setting (Setting::dry), wet = setting (Setting::wet);
        const auto gain = setting (Setting::gain), bypass = setting (Setting::bypass);

        if constexpr (stereo)
        {
            const auto inR = load<Values> (chunk.inputs[1] + i);
            auto yR = load<Values> (chunk.repeats[1] + i) * duckGain;
            const auto mid = (yL + yR) * Values (0.5f);
            const auto side = (yL - yR) * Values (0.5f) * setting (Setting::width);
            yL = mid + side;
            yR = mid - side;

            auto oR = (inR * dry + yR * wet) * gain;
            oR = oR + (inR - oR) * bypass;
            store (right + i, finiteOrZero (pick (bypass < Values (1.0f), oR, inR)));
        }

        auto oL = (inL * dry + yL * wet) * gain;
        oL = oL + (inL - oL) * bypass;
        store (left + i, finiteOrZero (pick (bypass < Values (1.0f), oL, inL)));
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

