/*
 * Checks that the delay engine stays harmless under hostile conditions: non-finite input samples,
 * non-finite snapshot fields, and an allocation that fails during prepare. Each check compares an
 * engine bit for bit with a twin given a cleaned or bounded equivalent, or checks that every
 * output sample stays finite. The helpers feed audio in host-sized blocks. The first two checks
 * run once per instruction set through forEachInstructionSet, so every built target is covered.
 */
#include "AllocationFailure.h"
#include "EngineTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace engine_test;

namespace
{
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    /** Loud noise sprinkled with values that are not finite. */
    juce::AudioBuffer<float> hostileInput (int numChannels, int numSamples)
    {
        auto buffer = noise (numChannels, numSamples, 3.0f);

        // Every 97th sample becomes non-finite, on channel i % numChannels, cycling NaN, +inf and
        // -inf by i % 3. For example, i = 0 puts NaN on channel 0, i = 97 puts +inf on channel 1,
        // and i = 194 puts -inf on channel 0.
        for (int i = 0; i < numSamples; i += 97)
            buffer.setSample (i % numChannels, i, i % 3 == 0 ? notANumber : (i % 3 == 1 ? infinity : -infinity));

        return buffer;
    }

    void expectNonFiniteInputToCountAsSilence()
    {
        // Bypass is checked as well because a bypassed engine must still replace non-finite
        // samples. Its output must then equal the cleaned input exactly.
        for (const auto bypass : { false, true })
        {
            SCOPED_TRACE (bypass);
            auto p = EngineParameters {};
            p.leftDelayMs = 5.0;
            // A short delay with high feedback recirculates anything that reached the line, so a
            // leaked NaN would spread into later samples and break the comparison.
            p.feedback = 0.9f;
            p.bypass = bypass;

            const auto hostile = hostileInput (2, 6000);
            // The reference input has each non-finite sample replaced by 0. An identically
            // prepared twin processes it, so both engines start from the same state.
            auto cleaned = hostile;

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < cleaned.getNumSamples(); ++i)
                    if (! std::isfinite (cleaned.getSample (channel, i)))
                        cleaned.setSample (channel, i, 0.0f);

            DelayEngine engine, twin;
            prepare (engine, p);
            prepare (twin, p);
            const auto output = process (engine, hostile);
            const auto expected = process (twin, cleaned);

            for (int channel = 0; channel < 2; ++channel)
            {
                EXPECT_TRUE (bitIdentical (output, expected, channel));

                if (bypass)
                {
                    EXPECT_TRUE (bitIdentical (output, cleaned, channel));
                }
            }
        }
    }

    void expectNonFiniteFieldsToBeLimitedAndHarmless()
    {
        // A field that is not a number is taken as its lower bound; infinities are limited like
        // any other value out of range. Either way the reads and writes stay inside the lines.
        struct Field { float EngineParameters::* field; float lowerBound, upperBound; };

        // Warms an engine on defaults, then ramps to the hostile snapshot and feeds hostile input
        // in 480-sample blocks. It then returns to defaults and requires both stretches to be
        // finite.
        const auto runWith = [] (const EngineParameters& p, int numChannels)
        {
            DelayEngine engine;
            prepare (engine, EngineParameters {});
            process (engine, noise (numChannels, 1000));
            engine.setParameters (p, false);
            const auto output = process (engine, hostileInput (numChannels, 6000), 480);
            engine.setParameters (EngineParameters {}, false);
            const auto recovered = process (engine, noise (numChannels, 3000), 480);
            return allFinite (output) && allFinite (recovered);
        };

        for (const auto& f : { Field { &EngineParameters::feedback, 0.0f, 1.0f },
                               Field { &EngineParameters::mix, 0.0f, 1.0f },
                               Field { &EngineParameters::highPassHz, 20.0f, 2000.0f },
                               Field { &EngineParameters::lowPassHz, 1000.0f, 20000.0f },
                               Field { &EngineParameters::modRateHz, 0.05f, 10.0f },
                               Field { &EngineParameters::modDepth, 0.0f, 1.0f },
                               Field { &EngineParameters::duck, 0.0f, 1.0f },
                               Field { &EngineParameters::characterAmount, 0.0f, 1.0f },
                               Field { &EngineParameters::width, 0.0f, 2.0f } })
        {
            for (const auto value : { notANumber, infinity, -infinity })
            {
                SCOPED_TRACE (testing::Message() << "lower bound " << f.lowerBound << ", value " << value);
                auto p = repeatingDefaults(), atBound = repeatingDefaults();
                p.*f.field = value;
                // This is the value the engine must behave as. +inf maps to the upper bound. NaN
                // and -inf both fail value > 0, so they map to the lower bound.
                atBound.*f.field = value > 0.0f ? f.upperBound : f.lowerBound;
                EXPECT_TRUE (bitIdentical (soundAfterChangeTo (p), soundAfterChangeTo (atBound)));

                // Characters 1 and 2, in stereo and mono, are checked only for finite output
                // rather than compared against the bound.
                for (const auto character : { 1, 2 })
                {
                    p.character = character;
                    EXPECT_TRUE (runWith (p, 2));
                    EXPECT_TRUE (runWith (p, 1));
                }
            }
        }

        // Delay times are doubles, so the same three values are cast. Their bounds are 1 ms and
        // 16000 ms.
        for (const auto value : { (double) notANumber, (double) infinity, (double) -infinity })
        {
            SCOPED_TRACE (value);
            EngineParameters p;
            p.routing = 1;
            p.leftDelayMs = value;
            p.rightDelayMs = value;
            p.modDepth = 1.0f;

            auto atBound = p;
            atBound.leftDelayMs = atBound.rightDelayMs = value > 0.0 ? 16000.0 : 1.0;
            EXPECT_TRUE (bitIdentical (soundAfterChangeTo (p), soundAfterChangeTo (atBound)));
            EXPECT_TRUE (runWith (p, 2));
        }

        // The output gain is not limited: non-finite decibels give silence or get cleaned away.
        for (const auto value : { notANumber, infinity, -infinity })
        {
            SCOPED_TRACE (value);
            EngineParameters p;
            p.outputGainDb = value;
            EXPECT_TRUE (runWith (p, 2));
        }
    }
}

TEST (EngineSafety, NonFiniteInputSamplesCountAsSilence)
{
    forEachInstructionSet (expectNonFiniteInputToCountAsSilence);
}

TEST (EngineSafety, NonFiniteSnapshotFieldsAreTakenAsTheirLowerBoundsAndStayHarmless)
{
    forEachInstructionSet (expectNonFiniteFieldsToBeLimitedAndHarmless);
}

TEST (EngineSafety, AFailedAllocationLeavesProcessHarmless)
{
    // successes is how many allocations go through before the scoped failure starts; fails says
    // whether prepare must throw std::bad_alloc.
    struct Case { double firstRate, secondRate; int successes; bool fails; };

    for (const auto& c : { Case { 44100.0, 48000.0, 0, true },    // neither line could grow
                           Case { 44100.0, 48000.0, 1, true },    // the left line grew, the right did not
                           Case { 48000.0, 44100.0, 0, false },   // shrinking keeps the storage
                           Case { 48000.0, 48000.0, 0, false } })
    {
        SCOPED_TRACE (testing::Message() << c.firstRate << " -> " << c.secondRate << ", " << c.successes);
        DelayEngine engine;
        prepare (engine, EngineParameters {}, c.firstRate);
        process (engine, noise (2, 3000));

        {
            // The failure lasts only for this block, so the later prepare and the fresh engine
            // allocate normally.
            const ScopedAllocationFailure failure (c.successes);

            if (c.fails)
            {
                EXPECT_THROW (engine.prepare (c.secondRate, 512, 2), std::bad_alloc);
            }
            else
            {
                EXPECT_NO_THROW (engine.prepare (c.secondRate, 512, 2));
            }

            EXPECT_EQ (failure.hasFailed(), c.fails);
        }

        const auto input = noise (2, 2000, 0.5f, 3);
        auto output = process (engine, input);

        if (c.fails)
        {
            // The lines are not a usable pair, so the block passes unchanged.
            EXPECT_TRUE (bitIdentical (output, input, 0));
            EXPECT_TRUE (bitIdentical (output, input, 1));
            // A repeated prepare with allocation working must bring back full behaviour, which the
            // comparison with a fresh engine then checks.
            engine.prepare (c.secondRate, 512, 2);
            output = process (engine, input);
        }

        // Every case must end up sounding like an engine prepared new at the second rate,
        // including the shrinking case that kept its larger storage.
        DelayEngine fresh;
        prepare (fresh, EngineParameters {}, c.secondRate);
        const auto expected = process (fresh, input);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_TRUE (bitIdentical (output, expected, channel));
    }
}
