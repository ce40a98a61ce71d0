#pragma once

#include "engine/DelayEngine.h"

#include <hwy/targets.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <limits>
#include <string>

namespace engine_test
{
    constexpr double rate = 48000.0;

    /** Settings under which the wet signal is the line read unchanged: no feedback, ducking or
        modulation, both loop filters off, Clean, full width, and only the wet signal heard. */
    inline EngineParameters transparentWet (double delayMs = 1.0)
    {
        EngineParameters p;
        p.leftDelayMs = delayMs;
        p.rightDelayMs = delayMs;
        p.feedback = 0.0f;
        p.mix = 1.0f;
        p.highPassHz = 20.0f;
        p.lowPassHz = 20000.0f;
        p.modDepth = 0.0f;
        p.duck = 0.0f;
        p.character = 0;
        p.width = 1.0f;
        return p;
    }

    inline void prepare (DelayEngine& engine, const EngineParameters& parameters, double sampleRate = rate)
    {
        engine.prepare (sampleRate, 512, 2);
        engine.setParameters (parameters, true);
    }

    /** Processes length samples of the buffer from start on, in place, in blocks the way a host would. */
    inline void processRange (DelayEngine& engine, juce::AudioBuffer<float>& buffer, int start, int length, int blockSize = 512)
    {
        for (int end = start + length; start < end; start += blockSize)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                            std::min (blockSize, end - start));
            engine.process (block);
        }
    }

    /** Processes a copy of the input in blocks, the way a host would, and returns it. */
    inline juce::AudioBuffer<float> process (DelayEngine& engine, const juce::AudioBuffer<float>& input, int blockSize = 512)
    {
        auto output = input;
        processRange (engine, output, 0, output.getNumSamples(), blockSize);
        return output;
    }

    /** Uniform noise in [-amplitude, amplitude], different on every channel. */
    inline juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude = 0.5f, juce::int64 seed = 1)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        juce::Random random (seed);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

        return buffer;
    }

    /** Silence with one sample of the given value on one channel (or on all when channel is -1). */
    inline juce::AudioBuffer<float> impulse (int numChannels, int numSamples, int channel = -1, float value = 1.0f)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();

        for (int c = 0; c < numChannels; ++c)
            if (channel < 0 || c == channel)
                buffer.setSample (c, 0, value);

        return buffer;
    }

    inline uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
    {
        return a.getNumSamples() == b.getNumSamples()
            && std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                            sizeof (float) * (size_t) a.getNumSamples()) == 0;
    }

    /** True when every channel of the two buffers holds the same bits. */
    inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels())
            return false;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (! bitIdentical (a, b, channel))
                return false;

        return true;
    }

    /** The output of a fresh engine prepared with the snapshot for the input. */
    inline juce::AudioBuffer<float> render (const EngineParameters& parameters, const juce::AudioBuffer<float>& input,
                                            double sampleRate = rate)
    {
        DelayEngine engine;
        prepare (engine, parameters, sampleRate);
        return process (engine, input);
    }

    /** The samples from start on, length of them, of every channel. */
    inline juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& buffer, int start, int length)
    {
        juce::AudioBuffer<float> part (buffer.getNumChannels(), length);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            part.copyFrom (channel, 0, buffer, channel, start, length);

        return part;
    }

    /** The input run through an engine prepared with `from` and handed `to` at sample changeAt. */
    inline juce::AudioBuffer<float> renderWithChange (const EngineParameters& from, const EngineParameters& to,
                                                      juce::AudioBuffer<float> buffer, int changeAt, bool immediate = false)
    {
        DelayEngine engine;
        prepare (engine, from);
        processRange (engine, buffer, 0, changeAt);
        engine.setParameters (to, immediate);
        processRange (engine, buffer, changeAt, buffer.getNumSamples() - changeAt);
        return buffer;
    }

    /** The defaults with a delay short enough for repeats to be heard within a few blocks. */
    inline EngineParameters repeatingDefaults()
    {
        EngineParameters p;
        p.leftDelayMs = 20.0;
        return p;
    }

    /** What an engine running on repeatingDefaults() plays once it is given the snapshot, with
        ramps: 2400 samples of noise before the change, and the 4800 after it, returned. */
    inline juce::AudioBuffer<float> soundAfterChangeTo (const EngineParameters& parameters)
    {
        return slice (renderWithChange (repeatingDefaults(), parameters, noise (2, 7200), 2400), 2400, 4800);
    }

    /** The index of the first sample of a channel that is not 0, or -1. */
    inline int firstNonZero (const juce::AudioBuffer<float>& buffer, int channel)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (channel, i) != 0.0f)
                return i;

        return -1;
    }

    inline bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    return false;

        return true;
    }

    /** A new snapshot with some fields changed at random, often to the edges of their ranges. */
    inline EngineParameters varySnapshot (EngineParameters p, juce::Random& random)
    {
        const auto pick = [&random] (std::initializer_list<float> values)
        {
            return *(values.begin() + random.nextInt ((int) values.size()));
        };

        const auto sometimes = [&random] { return random.nextInt (3) == 0; };
        const auto fraction = [&] { return sometimes() ? pick ({ 0.0f, 1.0f, 0.5f }) : random.nextFloat(); };

        if (sometimes())
            p.leftDelayMs = random.nextBool() ? 1.0 + random.nextDouble() * 600.0 : (double) pick ({ 1.0f, 2.5f, 16000.0f, 375.0f });

        if (sometimes())
            p.rightDelayMs = 1.0 + random.nextDouble() * 800.0;

        if (sometimes())
            p.feedback = random.nextBool() ? random.nextFloat() : pick ({ 0.0f, 0.9995f, 0.99949f, 1.0f, 1.3f });

        if (sometimes()) p.mix = fraction();
        if (sometimes()) p.highPassHz = random.nextBool() ? 20.0f + 500.0f * random.nextFloat() : pick ({ 20.0f, 2000.0f });
        if (sometimes()) p.lowPassHz = random.nextBool() ? 1000.0f + 19000.0f * random.nextFloat() : pick ({ 19999.0f, 20000.0f });
        if (sometimes()) p.modRateHz = 0.05f + 9.95f * random.nextFloat();
        if (sometimes()) p.modDepth = fraction();
        if (sometimes()) p.duck = fraction();
        if (sometimes()) p.characterAmount = fraction();
        if (sometimes()) p.width = 2.0f * fraction();
        if (sometimes()) p.outputGainDb = pick ({ 0.0f, -100.0f, -12.0f, 6.0f, -3.5f });
        if (sometimes()) p.character = random.nextInt (4); // 3: not a character, passes the repeats through
        if (sometimes()) p.routing = random.nextInt (4);   // 3: behaves as Stereo
        if (random.nextInt (8) == 0) p.bypass = ! p.bypass;

        if (random.nextInt (40) == 0)
            p.modDepth = std::numeric_limits<float>::quiet_NaN();

        return p;
    }

    /** The next block of a varied signal: noise, tones, silence, overloads and stray non-finite samples. */
    inline void fillVaried (juce::AudioBuffer<float>& buffer, juce::Random& random, int& clock)
    {
        const auto kind = random.nextInt (6);
        const auto level = kind == 0 ? 0.0f : (kind == 1 ? 3.0f : random.nextFloat());

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto tone = (float) std::sin (0.01 * (clock + i) * (channel + 1));
                buffer.setSample (channel, i, level * (kind == 2 ? tone : random.nextFloat() * 2.0f - 1.0f));
            }

        if (random.nextInt (10) == 0 && buffer.getNumSamples() > 0)
            buffer.setSample (0, random.nextInt (buffer.getNumSamples()),
                              random.nextBool() ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());

        clock += buffer.getNumSamples();
    }

    /** Runs body() once for every instruction set that the engine is built for and this
        processor has, best first, with only that one allowed while it runs, so that an engine
        prepared or a function dispatched in it uses that one, and checks that the dispatch took it;
        says in the output which ran. */
    template <typename Body>
    void forEachInstructionSet (Body&& body)
    {
        struct AllowEveryTargetAgain
        {
            ~AllowEveryTargetAgain() { hwy::SetSupportedTargetsForTest (0); }
        } allowEveryTargetAgain;

        std::string names;

        for (const auto target : hwy::SupportedAndGeneratedTargets())
        {
            const std::string name = hwy::TargetName (target);
            names += (names.empty() ? "" : " ") + name;
            std::cout << "[ instruction set ] " << name << std::endl;

            hwy::SetSupportedTargetsForTest (target);
            SCOPED_TRACE (name);
            body();

            // What the body ran went through Highway's dispatch, which must have taken this target.
            hwy::ChosenTarget expected;
            expected.Update (target);
            EXPECT_EQ (hwy::GetChosenTarget().GetIndex(), expected.GetIndex()) << "dispatch did not choose " << name;
        }

        testing::Test::RecordProperty ("instruction_sets", names);
    }
}

