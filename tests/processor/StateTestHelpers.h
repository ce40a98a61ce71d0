#pragma once

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

namespace virelo::test
{

inline juce::MemoryBlock saveState (VireloDelayAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void loadState (VireloDelayAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

/** The XML inside a block that this plug-in wrote (and so one that JUCE's parser can take). */
inline std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

/** JUCE's binary wrapper around any text: magic number, length, the bytes, a zero byte. */
inline juce::MemoryBlock blockOfText (const void* text, size_t numBytes)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) numBytes);
    out.write (text, numBytes);
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock blockOfText (const std::string& text)
{
    return blockOfText (text.data(), text.size());
}

/** Overwrites the block's 32-bit little-endian length field. */
inline void setLengthField (juce::MemoryBlock& block, juce::uint32 length)
{
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    block.copyFrom (&littleEndian, 4, sizeof (littleEndian));
}

/** Everything a state load may change, and the live tree, for comparing before and after. */
struct Fingerprint
{
    explicit Fingerprint (VireloDelayAudioProcessor& processor)
        : program (processor.getCurrentProgram()),
          leftMs (processor.getLeftDelayTimeMs()),
          rightMs (processor.getRightDelayTimeMs()),
          tree (processor.parameters.copyState().toXmlString())
    {
        for (auto* p : processor.getParameters())
            normalised.push_back (p->getValue());

        for (auto* id : parameterOrder)
            plain.push_back (raw (processor, id));
    }

    bool operator== (const Fingerprint& other) const
    {
        return program == other.program && leftMs == other.leftMs && rightMs == other.rightMs
            && normalised == other.normalised && plain == other.plain && tree == other.tree;
    }

    int program;
    double leftMs, rightMs;
    juce::String tree;
    std::vector<float> normalised, plain;
};

/** A processor moved well away from its defaults: program 3 with edits, its effective times
    resolved at 100 bpm and then left stale by a later edit, so that a load that wrongly
    recomputed them would show. */
class ProcessorWithHistory : public PreparedProcessor
{
protected:
    void SetUp() override
    {
        PreparedProcessor::SetUp();
        processor.applyFactoryPreset (3);
        setPlain (processor, ids::feedback, 0.77f);
        setPlain (processor, ids::outputGain, -4.5f);
        playHead.bpm = 100.0;
        processConstant (0.25f);
        setPlain (processor, ids::division, 9.0f);
    }
};

} // namespace virelo::test
