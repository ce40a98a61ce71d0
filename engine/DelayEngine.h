#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/EngineParameters.h"
#include "engine/EngineProcess.h"
#include "engine/EngineState.h"

/** Stereo delay signal processor: two circular delay lines with gliding delay times, sine
    modulation, a character stage, loop filters, a feedback limiter, ducking, width, an
    equal-power mix, output gain and a bypass crossfade. Processes buffers in place.

    prepare() is the only call that allocates; everything else is real-time safe.

    How it is built: this class sets the engine up and takes its settings (EngineState holds
    everything it keeps); the per-sample work is in EngineProcess.cpp, which Highway compiles once
    for each instruction set the engine supports (the targets are chosen in engine/CMakeLists.txt),
    and prepare() picks the best one that the processor has. process() works through a block in
    chunks of up to EngineState::chunkLength samples, and each chunk in stages. First, for the
    whole chunk, everything that does not depend on the audio: the glided delay times, the
    modulation and where each read starts, and the smoothed settings. A read lying d samples back
    cannot see what the next d - 3 samples write, so runs of samples whose reads all lie far enough
    back take their reads and their character stage ahead of the feedback; at the shortest delays
    the runs shrink to single samples. The recursive loop (duck envelope, tone filters, feedback
    limiters) then runs sample by sample with the four filters side by side, and the line writes
    and the outputs run a register of samples at a time. While no smoother ramps, the smoothed
    values are constants of the chunk and the character stage runs a version made for the
    character.

    Every value goes through exactly the arithmetic, in the order, of a straightforward per-sample
    loop, so the output is the same to the bit on every instruction set, at every optimisation
    level: the per-sample formulas are written once for lanes of any width (SampleFormulas-inl.h),
    no multiply and add are fused into one rounding, and the modulation's sine and the Tape
    character's tanh are the engine's own (Sine-inl.h, Tanh-inl.h), not the platform's. */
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
    /** Delay times and smoothed settings from the stored snapshot, at once or gliding and ramping. */
    void applySnapshot (bool immediate) noexcept;
    void updateFilterCoefficients() noexcept;
    double leftDelaySamples() const noexcept;
    double rightDelaySamples() const noexcept;
    float outputGain() const noexcept;

    virelo::EngineState state;
    virelo::ProcessFunction processChannels = nullptr;

    // Lets the engine tests see the delay lines.
    friend struct DelayEngineTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayEngine)
};

/** Soft saturation applied to everything written into the delay lines: unchanged up to 1.25,
    then bending smoothly towards 2 without reaching it. Non-finite input gives 0. */
float softClip (float x) noexcept;
