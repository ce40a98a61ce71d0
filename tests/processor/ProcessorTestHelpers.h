#pragma once

#include "processor/ParameterLayout.h"
#include "processor/VireloDelayAudioProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace virelo::test
{

namespace ids = virelo::parameterIDs;

/** The eighteen parameter IDs in layout order. */
inline const char* const parameterOrder[] { ids::sync, ids::delayMs, ids::division, ids::rightDelayMs,
                                            ids::rightDivision, ids::feedback, ids::mix, ids::highPass,
                                            ids::lowPass, ids::modRate, ids::modDepth, ids::duck,
                                            ids::character, ids::characterAmount, ids::routing, ids::width,
                                            ids::outputGain, ids::bypass };

/** A host play head that reports a fixed tempo, no tempo, or no position at all. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;

        if (bpm.has_value())
            info.setBpm (*bpm);

        return info;
    }

    bool hasPosition = true;
    std::optional<double> bpm;
};

inline juce::RangedAudioParameter& parameter (VireloDelayAudioProcessor& processor, const char* id)
{
    auto* result = processor.parameters.getParameter (id);
    jassert (result != nullptr);
    return *result;
}

/** Sets a parameter to a value in its own unit, as a host would (normalised, notifying). */
inline void setPlain (VireloDelayAudioProcessor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

/** Overwrites the raw value the audio path reads, bypassing the parameter's range. */
inline void setRaw (VireloDelayAudioProcessor& processor, const char* id, float value)
{
    processor.parameters.getRawParameterValue (id)->store (value);
}

inline float raw (VireloDelayAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

/** A processor with a play head, prepared for 48 kHz with blocks of 480 samples. */
class PreparedProcessor : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 480;

    void SetUp() override
    {
        processor.setPlayHead (&playHead);
        prepare (sampleRate, blockSize);
    }

    void prepare (double rate, int samplesPerBlock)
    {
        processor.setRateAndBufferSizeDetails (rate, samplesPerBlock);
        processor.prepareToPlay (rate, samplesPerBlock);
    }

    /** Processes one block of the given length with every sample of every channel set to value. */
    void processConstant (float value, int numSamples = blockSize)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(),
                                                     processor.getTotalNumOutputChannels()),
                                         numSamples);
        buffer.clear();

        for (auto channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, numSamples);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    VireloDelayAudioProcessor processor;
    TestPlayHead playHead;
};

} // namespace virelo::test
