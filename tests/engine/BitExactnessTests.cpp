#include "EngineTestHelpers.h"
#include "ReferenceDelayEngine.h"

#include <gtest/gtest.h>

// The engine skips work that cannot change the result and runs its stages on whole registers of
// samples, built for each instruction set; the plain per-sample model does neither. Every
// instruction set this processor has must give the model's output bits exactly, or the plug-in
// would sound different from one machine to the next.
using namespace engine_test;

namespace
{
    /** Runs the engine, prepared with the instruction set allowed now, beside the model through
        every kind of change and asserts identical output bits. */
    void expectTheModelsBits (int seed, int numBlocks, bool wrapping, bool shortDelays)
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        DelayEngine engine;
        reference::DelayEngine model;
        auto p = EngineParameters {};
        auto sampleRate = wrapping ? 8000.0 : 48000.0;
        auto numChannels = 2;

        engine.prepare (sampleRate, 512, numChannels);
        model.prepare (sampleRate, 512, numChannels);
        int clock = 0;

        for (int block = 0; block < numBlocks; ++block)
        {
            if (! wrapping && random.nextInt (300) == 0)
            {
                sampleRate = random.nextBool() ? 44100.0 : 48000.0;
                engine.prepare (sampleRate, 512, numChannels);
                model.prepare (sampleRate, 512, numChannels);
            }
            else if (! wrapping && random.nextInt (300) == 0)
            {
                engine.reset();
                model.reset();
            }

            if (random.nextInt (shortDelays ? 10 : 100) == 0)
                numChannels = 1 + random.nextInt (3);

            auto immediate = false;

            if (random.nextInt (shortDelays ? 4 : 6) == 0)
            {
                p = varySnapshot (p, random);
                immediate = random.nextInt (20) == 0;
            }

            // Delays of a few samples, whose reads see the writes of the same block.
            if (shortDelays && random.nextInt (10) == 0)
                p.leftDelayMs = 1.0 + random.nextDouble() * 5.0;

            engine.setParameters (p, immediate);
            model.setParameters (p, immediate);

            // Lengths that end runs of lanes anywhere, and chunks whole and cut.
            const int longSizes[] { 1, 7, 64, 127, 128, 129, 300, 512, 512, 512, 1024 };
            const int shortSizes[] { 1, 5, 8, 13, 17, 128, 300, 512 };
            const auto numSamples = shortDelays ? shortSizes[random.nextInt ((int) std::size (shortSizes))]
                                                : longSizes[random.nextInt ((int) std::size (longSizes))];
            juce::AudioBuffer<float> input (numChannels, numSamples);
            fillVaried (input, random, clock);

            auto expected = input;
            model.process (expected);
            auto output = input;
            engine.process (output);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                for (int i = 0; i < output.getNumSamples(); ++i)
                {
                    ASSERT_EQ (bitsOf (output.getSample (channel, i)), bitsOf (expected.getSample (channel, i)))
                        << "block " << block << " of " << output.getNumSamples() << " samples, " << numChannels
                        << " channels, channel " << channel << ", sample " << i
                        << ": " << output.getSample (channel, i) << " instead of " << expected.getSample (channel, i);
                }
            }
        }
    }
}

TEST (EngineBitExactness, MatchesTheStraightforwardEngineSampleForSampleOnEveryInstructionSet)
{
    // Buffers that switch between one, two and three channels; the third run stays at 8 kHz
    // without being prepared or reset again, so that it goes round the lines.
    forEachInstructionSet ([]
    {
        for (const auto seed : { 1, 2, 3 })
            expectTheModelsBits (seed, 1200, seed == 3, false);
    });
}

TEST (EngineBitExactness, ShortDelaysAndOddBlocksMatchOnEveryInstructionSet)
{
    // Delays so short that chunks break into runs of a few samples, and blocks of every length.
    forEachInstructionSet ([] { expectTheModelsBits (9, 1500, false, true); });
}
