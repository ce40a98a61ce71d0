/*
 * Exercises the plug-in module's life cycle through the test host: loading and unloading it again
 * and again, opening a second handle while an instance runs, creating many instances within one
 * load, running several instances at once with separate settings, restarting at changing rates and
 * block sizes, and taking parameter changes from two threads at once. runBriefly is the shared
 * step that starts an instance, pushes noise through it and stops it. Every test first checks that
 * the host loaded and the instance is valid, because each later call depends on both.
 */
#include "Vst3TestSupport.h"

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace virelo::test
{
namespace
{

using namespace Steinberg;

/** Runs an instance the whole way a host does, start to finish, on a short noise signal. */
void runBriefly (Vst3Instance& instance, double sampleRate, int blockSize)
{
    // start must succeed before any processing. An ASSERT inside a void helper returns only from
    // the helper, so the calling test carries on but is marked failed.
    ASSERT_TRUE (instance.start (sampleRate, blockSize));
    // Four blocks of noise at the announced block size, one channel per input channel of the
    // current layout, with 0.5 as the level argument.
    const auto output = instance.processSignal (makeNoise (instance.getNumInputChannels(), blockSize * 4, 0.5f),
                                                { blockSize });
    EXPECT_TRUE (allFinite (output));
    // stop pairs with start, so the same instance can be started again at another rate, as the
    // activation test below does.
    instance.stop();
}

TEST (Vst3Module, LoadsRunsAndUnloadsRepeatedly)
{
    // Each pass builds and destroys a whole host, so the module is loaded and unloaded five times,
    // and a fault that only shows on reload fails from the second attempt on.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        SCOPED_TRACE (attempt);
        Vst3Host host;
        ASSERT_TRUE (host.isLoaded()) << host.getError();

        auto instance = host.createInstance();
        ASSERT_TRUE (instance->isValid()) << instance->getError();
        runBriefly (*instance, 48000.0, 512);
    }
}

TEST (Vst3Module, KeepsRunningWhileASecondHandleIsLoadedAndUnloaded)
{
    // A host scanning its plug-ins may open and close the module while a project uses it.
    Vst3Host host;
    ASSERT_TRUE (host.isLoaded()) << host.getError();
    auto instance = host.createInstance();
    ASSERT_TRUE (instance->isValid()) << instance->getError();

    // Each scanner goes out of scope at the end of its pass, so a second handle is released three
    // times while the first host still holds the module and its instance.
    for (int scan = 0; scan < 3; ++scan)
    {
        Vst3Host scanner;
        ASSERT_TRUE (scanner.isLoaded()) << scanner.getError();
        EXPECT_EQ (scanner.getFactory().countClasses(), 2);
    }

    // The instance created before the scans must still start and give finite audio afterwards.
    runBriefly (*instance, 44100.0, 256);
}

TEST (Vst3Module, CreatesAndDestroysInstancesRepeatedlyWithinOneLoad)
{
    Vst3Host host;
    ASSERT_TRUE (host.isLoaded()) << host.getError();

    // The instance is dropped at the end of each pass, so each one is destroyed before the next is
    // created.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        auto instance = host.createInstance();
        ASSERT_TRUE (instance->isValid()) << instance->getError();
    }
}

TEST (Vst3Module, RunsSeveralInstancesSideBySideWithoutSharingState)
{
    Vst3Host host;
    ASSERT_TRUE (host.isLoaded()) << host.getError();

    std::vector<std::unique_ptr<Vst3Instance>> instances;

    for (int i = 0; i < 3; ++i)
    {
        instances.push_back (host.createInstance());
        ASSERT_TRUE (instances.back()->isValid()) << instances.back()->getError();
        // All three are started before any feedback is set, so the changes below reach running
        // processors.
        ASSERT_TRUE (instances.back()->start (48000.0, 512));
    }

    // Each instance gets its own feedback, which shows in its tail: one delay time of 375 ms
    // without feedback, 10 repeats at 0.5, the default 8 repeats at 0.38.
    const std::vector<std::pair<double, uint32>> feedbackAndTail { { 0.0, 18000 }, { 0.5, 180000 }, { 0.38, 144000 } };
    const auto feedbackId = juceParameterId ("feedback");

    // Instance i gets the i-th feedback value, delivered through flushParameters without any
    // audio.
    for (size_t i = 0; i < instances.size(); ++i)
    {
        ParameterChanges changes;
        changes.add (feedbackId, 0, feedbackAndTail[i].first);
        ASSERT_EQ (instances[i]->flushParameters (changes), kResultOk);
    }

    // Only the first instance hears anything; the others must stay silent.
    const auto length = 48000;
    const auto impulse = makeImpulse (2, length, 100);
    const AudioChannels silence (2, std::vector<float> ((size_t) length));
    std::vector<AudioChannels> outputs (instances.size(), AudioChannels (2, std::vector<float> ((size_t) length)));

    // Instances are processed in turn block by block, so state shared between them would carry
    // from the first into the others within the same pass. The last block is cut to 48000 - 93 ×
    // 512 = 384 samples.
    for (int start = 0; start < length; start += 512)
        for (size_t i = 0; i < instances.size(); ++i)
            ASSERT_EQ (instances[i]->process (i == 0 ? impulse : silence, outputs[i], start, std::min (512, length - start)),
                       kResultOk);

    for (size_t i = 0; i < instances.size(); ++i)
    {
        SCOPED_TRACE (i);
        // 375 ms at 48 kHz is 18000 samples, so the expected tails are one, ten and eight delay
        // times.
        EXPECT_EQ (instances[i]->getAudioProcessor().getTailSamples(), feedbackAndTail[i].second);

        // findPeak gives the index of the largest left-channel sample over the whole run, and its
        // magnitude tells whether anything came out.
        const auto peak = std::abs (outputs[i][0][(size_t) findPeak (outputs[i][0], 0, length)]);

        if (i == 0)
            EXPECT_GT (peak, 0.1f);
        else
            EXPECT_EQ (peak, 0.0f);
    }
}

TEST (Vst3Module, ActivatesAndDeactivatesRepeatedlyAtChangingRatesAndBlockSizes)
{
    Vst3Host host;
    ASSERT_TRUE (host.isLoaded()) << host.getError();
    auto instance = host.createInstance();
    ASSERT_TRUE (instance->isValid()) << instance->getError();

    const std::vector<std::pair<double, int>> setups { { 44100.0, 64 }, { 48000.0, 1024 }, { 96000.0, 256 },
                                                       { 192000.0, 512 }, { 88200.0, 128 }, { 48000.0, 480 } };

    // Three rounds through the same list mean the first setup is also reached from the last one,
    // not only from a fresh instance.
    for (int round = 0; round < 3; ++round)
    {
        for (const auto& [sampleRate, blockSize] : setups)
        {
            SCOPED_TRACE (sampleRate);
            runBriefly (*instance, sampleRate, blockSize);

            // The default tail of 3 seconds, counted at the rate of the last setup.
            EXPECT_EQ (instance->getAudioProcessor().getTailSamples(), (uint32) std::lround (3.0 * sampleRate));
        }
    }
}

TEST (Vst3Module, TakesParameterChangesFromTheHostAndTheAudioThreadAtOnce)
{
    Vst3Host host;
    ASSERT_TRUE (host.isLoaded()) << host.getError();
    auto instance = host.createInstance();
    ASSERT_TRUE (instance->isValid()) << instance->getError();
    ASSERT_TRUE (instance->start (48000.0, 256));

    std::vector<Vst::ParamID> ids;

    for (const auto& info : instance->getParameterInfos())
        ids.push_back (info.id);

    // audioDone is atomic because the host loop reads it while the audio thread writes it.
    // audioFinite is read only after the join.
    std::atomic<bool> audioDone { false };
    bool audioFinite = true;

    // The audio thread automates every parameter with several points per block.
    std::thread audioThread ([&]
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<double> value (0.0, 1.0);
        std::uniform_int_distribution<int> offset (0, 255);
        const auto input = makeNoise (instance->getNumInputChannels(), 256, 0.5f);
        AudioChannels output (input.size(), std::vector<float> (256));

        // 1500 blocks of 256 samples is 8 seconds of audio at 48 kHz, and this bounds how long the
        // host loop below runs.
        for (int block = 0; block < 1500; ++block)
        {
            ParameterChanges changes;

            // The program parameter is left out. Each other parameter gets one point at a random
            // offset and one at the last sample, 255.
            for (auto id : ids)
                if (id != programParameterId)
                    changes.add (id, offset (random), value (random)).add (id, 255, value (random));

            // The result code is not checked here; only whether the output stays finite is
            // recorded.
            instance->process (input, output, 0, 256, &changes);
            audioFinite = audioFinite && allFinite (output);
        }

        audioDone = true;
    });

    // Meanwhile the host thread edits, reads texts and tails, chooses programs and saves and
    // restores the state, as hosts and validators do while audio runs.
    std::mt19937 random (11);
    std::uniform_real_distribution<double> value (0.0, 1.0);
    // which draws an index into ids. ids must not be empty, since size() - 1 would wrap around.
    std::uniform_int_distribution<size_t> which (0, ids.size() - 1);

    while (! audioDone)
    {
        const auto id = ids[which (random)];
        instance->setParameter (id, value (random));
        instance->getParameterText (id, value (random));
        instance->getAudioProcessor().getTailSamples();

        // Index 0 comes up about once in every ids.size() draws, so the state is saved and
        // restored in that share of passes.
        if (which (random) == 0)
            instance->setState (instance->getState());
    }

    // The join comes before audioFinite is read, because the audio thread writes it without
    // synchronisation until it ends.
    audioThread.join();
    EXPECT_TRUE (audioFinite);
}

} // namespace
} // namespace virelo::test
