#include "EngineTestHelpers.h"
#include "ReferenceDelayEngine.h"

#include <gtest/gtest.h>


using namespace engine_test;

TEST (EngineBitExactness, MatchesTheStraightforwardEngineSampleForSample)
{
    // The engine skips work that cannot change the result; this runs it beside the plain
    // per-sample model through every kind of change, including buffers that switch between
    // one, two and three channels, and requires identical output bits. The third run stays at
    // 8 kHz without being prepared or reset again, so that it goes round the lines.
    for (const auto seed : { 1, 2, 3 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        DelayEngine engine;
        reference::DelayEngine model;
        auto p = EngineParameters {};
        const auto wrapping = seed == 3;
        auto sampleRate = wrapping ? 8000.0 : 48000.0;
        auto numChannels = 2;

        engine.prepare (sampleRate, 512, numChannels);
        model.prepare (sampleRate, 512, numChannels);
        int clock = 0;

        for (int block = 0; block < 1200; ++block)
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

            if (random.nextInt (100) == 0)
                numChannels = 1 + random.nextInt (3);

            if (random.nextInt (6) == 0)
            {
                p = varySnapshot (p, random);
                const auto immediate = random.nextInt (20) == 0;
                engine.setParameters (p, immediate);
                model.setParameters (p, immediate);
            }
            else
            {
                engine.setParameters (p, false);
                model.setParameters (p, false);
            }

            const int sizes[] { 1, 7, 64, 127, 128, 129, 300, 512, 512, 512, 1024 };
            juce::AudioBuffer<float> input (numChannels, sizes[random.nextInt ((int) std::size (sizes))]);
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
