#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/EngineParameters.h"

#include <vector>

/** Stereo delay signal processor: two circular delay lines with gliding delay times, sine
    modulation, a character stage, loop filters, a feedback limiter, ducking, width, an
    equal-power mix, output gain and a bypass crossfade. Processes buffers in place.

    prepare() is the only call that allocates; everything else is real-time safe. */
class DelayEngine
{
public:
    DelayEngine() noexcept = default;

    /** Sizes and clears the delay lines for the given rate and applies the stored snapshot at once.
        A rate below 8000 Hz or not finite is taken as 8000 Hz. The block size and channel count
        are not needed. A failure to allocate the lines reaches the caller and leaves lines that
        process() does not run on until a later prepare() succeeds. */
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    /** Silences all audio state and puts every glide and smoother at the stored snapshot. */
    void reset() noexcept;

    /** Stores a limited copy of the snapshot; immediate applies it at once, otherwise the delay
        times glide and the continuous settings ramp. A limited field that is not a number is
        taken as its lower bound. */
    void setParameters (const EngineParameters& newParameters, bool immediate) noexcept;

    /** Processes channels 0 and 1 of the buffer in place; further channels are left untouched. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

private:
    /** JUCE's linear SmoothedValue, which also tells where its ramp stands, so that a chunk can
        step several ramps side by side (see fillRamps() in the source) and hand each its state back. */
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

    struct ToneFilterState
    {
        float highPassState = 0.0f;
        float lowPassState = 0.0f;
    };

    /** How a chunk of samples runs its character stage: specialised when the amount is steady,
        else through applyCharacter() sample by sample. */
    enum class CharacterPath { clean, tape, loFi, perSample };

    /** Samples per chunk: the per-sample control values of a chunk are worked out ahead of its audio. */
    static constexpr int chunkLength = 128;

    void updateFilterCoefficients() noexcept;
    double leftDelaySamples() const noexcept;
    double rightDelaySamples() const noexcept;
    float outputGain() const noexcept;
    double glideStep (double& current, double& velocity, double target) const noexcept;
    float readAt (int channel, int slot, float fraction, bool cubic) const noexcept;
    float applyCharacter (int channel, float input, float amount) noexcept;

    template <bool stereo, bool pingPong>
    void processChannels (float* left, float* right, int numSamples) noexcept;

    /** The per-sample values that the stages of a chunk hand on to each other. */
    template <bool ramping>
    struct Chunk;

    /** One chunk through the stages, in order: read positions and smoothed settings for the
        whole chunk, then for each run of samples whose reads cannot see its own writes: the
        line reads, the character stage, the inputs, the recursive loop of duck envelope, tone
        filters and feedback limiter, the line writes and the outputs. Lanes holds the floats
        that the stages work on together. */
    template <typename Lanes, bool stereo, bool pingPong, CharacterPath path, bool ramping>
    void processChunk (float* left, float* right, int length) noexcept;

    /** processChunk() with the widest lanes that this processor has. */
    template <bool stereo, bool pingPong, CharacterPath path, bool ramping>
    void runChunk (float* left, float* right, int length) noexcept;

    /** processChunk() with eight floats to a register, built for processors with AVX2. */
    template <bool stereo, bool pingPong, CharacterPath path, bool ramping>
    void processChunkWide (float* left, float* right, int length) noexcept;

    template <int sides, bool ramping>
    int endOfRun (const Chunk<ramping>&, int start, int length) const noexcept;
    template <typename Lanes, bool stereo, bool ramping>
    void fillReadPositions (Chunk<ramping>&, int length) noexcept;
    template <typename Lanes, bool stereo, bool ramping>
    void fillSteadyReadPositions (Chunk<ramping>&, int length) noexcept;
    template <typename Lanes, bool stereo, bool ramping>
    void fillMovingReadPositions (Chunk<ramping>&, int length, bool gliding) noexcept;
    template <bool ramping>
    void fillSettings (Chunk<ramping>&, int length) noexcept;
    template <typename Lanes, int sides, bool ramping>
    void readLines (Chunk<ramping>&, int start, int end) noexcept;
    template <typename Lanes, int sides, CharacterPath path, bool ramping>
    void colourReads (Chunk<ramping>&, int start, int end) noexcept;
    template <typename Lanes, int sides, bool ramping>
    void colourTape (Chunk<ramping>&, int start, int end) noexcept;
    template <typename Lanes, int sides, bool ramping>
    void colourTapeRamp (Chunk<ramping>&, int start, int end) noexcept;
    template <typename Lanes, int sides, bool ramping>
    void holdLoFi (Chunk<ramping>&, int start, int end) noexcept;
    template <typename Lanes, bool stereo, bool ramping>
    void takeInputs (Chunk<ramping>&, const float* left, const float* right, int start, int end) noexcept;
    template <bool stereo, bool ramping>
    void runFeedbackLoop (Chunk<ramping>&, int start, int end) noexcept;
    template <typename Lanes, bool pingPong, bool ramping>
    void writeLines (Chunk<ramping>&, int start, int end) noexcept;
    template <typename Lanes, bool stereo, bool ramping>
    void writeOutputs (const Chunk<ramping>&, float* left, float* right, int start, int end) noexcept;
    template <int sides, CharacterPath path, bool ramping>
    void keepLoFiState (const Chunk<ramping>&, int length) noexcept;

    bool smoothersAreSteady() const noexcept;
    CharacterPath steadyCharacterPath() const noexcept;
    void updateTapeShape (float amount) noexcept;
    void updateLoFiShape (float amount) noexcept;
    void updateMixGains (float mix) noexcept;

    double sampleRate = 48000.0;
    bool wideLanes = false; // whether the chunks run eight floats to a register (AVX2)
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

    // Values derived from a smoothed setting, worked out again only when the setting moves.
    float tapeShapeAmount = -1.0f, tapeDrive = 1.0f, tapeDriveTanh = 1.0f, tapeNormaliser = 1.0f;
    float loFiShapeAmount = -1.0f, loFiSteps = 65536.0f;
    int loFiHoldLength = 1;
    float mixGainsValue = -1.0f, dryGain = 1.0f, wetGain = 0.0f;

    // Lets the engine tests observe the glide, the smoothers and the lines.
    friend struct DelayEngineTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayEngine)
};

/** Soft saturation applied to everything written into the delay lines: unchanged up to 1.25,
    then bending smoothly towards 2 without reaching it. Non-finite input gives 0. */
float softClip (float x) noexcept;
