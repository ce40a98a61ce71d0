#include "EngineTestHelpers.h"
#include "ReferenceDelayEngine.h"

#include <gtest/gtest.h>

#include <limits>

using namespace engine_test;

namespace
{
    /** A new snapshot with some fields changed at random, often to the edges of their ranges. */
    EngineParameters vary (EngineParameters p, juce::Random& random)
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
    void fill (juce::AudioBuffer<float>& buffer, juce::Random& random, int& clock)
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
}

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
                p = vary (p, random);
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
            fill (input, random, clock);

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
