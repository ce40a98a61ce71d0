/*
 * Drives the audio side of the plug-in through the test instance: bus layout and bus activation,
 * which speaker arrangements it accepts, when an impulse comes back at various rates, block sizes
 * and host tempos, the tail length it reports for various settings, and its behaviour under odd
 * block sizes, dense automation and host bypass. The parameterised suites take a case struct whose
 * PrintTo names a failing case. Each test starts the instance at a rate and block size before it
 * processes, and it sends values with sendToProcessor or a ParameterChanges list so that they
 * reach the processor. Tails are compared in samples, computed as seconds times rate and rounded
 * with lround.
 */
#include "Vst3TestSupport.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace virelo::test
{
namespace
{

using namespace Steinberg;
namespace SpeakerArr = Vst::SpeakerArr;

//==============================================================================
using Vst3Buses = Vst3InstanceTest;

TEST_F (Vst3Buses, AreOneMainStereoInputAndOneMainStereoOutputWithoutEventBuses)
{
    auto& component = instance->getComponent();
    // No event buses in either direction.
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kOutput), 0);

    // Both audio directions are checked alike: one bus named Input or Output, two channels, main
    // type, active by default, and a stereo arrangement.
    for (const auto& [direction, name] : { std::pair { Vst::kInput, "Input" }, std::pair { Vst::kOutput, "Output" } })
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (component.getBusCount (Vst::kAudio, direction), 1);

        Vst::BusInfo info {};
        ASSERT_EQ (component.getBusInfo (Vst::kAudio, direction, 0, info), kResultOk);
        EXPECT_EQ (toStdString (info.name), name);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);

        Vst::SpeakerArrangement arrangement = SpeakerArr::kEmpty;
        ASSERT_EQ (instance->getAudioProcessor().getBusArrangement (direction, 0, arrangement), kResultOk);
        EXPECT_EQ (arrangement, SpeakerArr::kStereo);
    }

    // Only 32-bit float processing is offered, and no latency is reported.
    EXPECT_EQ (instance->getAudioProcessor().canProcessSampleSize (Vst::kSample32), kResultTrue);
    EXPECT_NE (instance->getAudioProcessor().canProcessSampleSize (Vst::kSample64), kResultTrue);
    EXPECT_EQ (instance->getAudioProcessor().getLatencySamples(), 0u);
}

TEST_F (Vst3Buses, CanBeDisabledAndEnabledAgainByTheHost)
{
    auto& component = instance->getComponent();

    // Each direction is switched off, run, switched back on and run again, with start called after
    // each change so that the instance is set up for the current bus state.
    for (auto direction : { Vst::kInput, Vst::kOutput })
    {
        ASSERT_EQ (component.activateBus (Vst::kAudio, direction, 0, false), kResultTrue);
        ASSERT_TRUE (instance->start (48000.0, 256));
        EXPECT_TRUE (allFinite (instance->processSignal (makeNoise (2, 2048, 0.5f), { 256 })));
        instance->stop();

        ASSERT_EQ (component.activateBus (Vst::kAudio, direction, 0, true), kResultTrue);
        ASSERT_TRUE (instance->start (48000.0, 256));
        EXPECT_TRUE (allFinite (instance->processSignal (makeNoise (2, 2048, 0.5f), { 256 })));
        instance->stop();
    }

    // After the cycle, plain stereo is still accepted.
    EXPECT_TRUE (instance->setBusArrangements (SpeakerArr::kStereo, SpeakerArr::kStereo));
}

struct ArrangementCase
{
    const char* name;
    Vst::SpeakerArrangement input, output;
    bool accepted;
};

void PrintTo (const ArrangementCase& arrangementCase, std::ostream* stream) { *stream << arrangementCase.name; }

using Vst3BusArrangements = Vst3ParamTest<ArrangementCase>;

TEST_P (Vst3BusArrangements, AcceptMatchingMonoOrStereoOnly)
{
    const auto& arrangementCase = GetParam();
    // The return value says whether the request was taken. The layout read back afterwards must
    // equal the request or, when refused, be a matching supported pair.
    EXPECT_EQ (instance->setBusArrangements (arrangementCase.input, arrangementCase.output), arrangementCase.accepted);

    Vst::SpeakerArrangement input = SpeakerArr::kEmpty, output = SpeakerArr::kEmpty;
    ASSERT_EQ (instance->getAudioProcessor().getBusArrangement (Vst::kInput, 0, input), kResultOk);
    ASSERT_EQ (instance->getAudioProcessor().getBusArrangement (Vst::kOutput, 0, output), kResultOk);

    if (arrangementCase.accepted)
    {
        EXPECT_EQ (input, arrangementCase.input);
        EXPECT_EQ (output, arrangementCase.output);
    }
    else
    {
        // A refused request leaves the plug-in in a layout it supports.
        EXPECT_EQ (input, output);
        EXPECT_TRUE (output == SpeakerArr::kMono || output == SpeakerArr::kStereo) << output;
    }

    // Whatever layout results, the instance must start and output one channel per speaker in it.
    ASSERT_TRUE (instance->start (48000.0, 256));
    EXPECT_EQ (instance->getNumOutputChannels(), SpeakerArr::getChannelCount (output));
    EXPECT_TRUE (allFinite (instance->processSignal (makeNoise (instance->getNumInputChannels(), 1024, 0.5f), { 256 })));
}

// Only equal mono or stereo pairs are accepted; mixed widths, surround and empty sides are
// refused.
INSTANTIATE_TEST_SUITE_P (Layouts, Vst3BusArrangements, ::testing::Values (
    ArrangementCase { "StereoToStereo", SpeakerArr::kStereo, SpeakerArr::kStereo, true },
    ArrangementCase { "MonoToMono", SpeakerArr::kMono, SpeakerArr::kMono, true },
    ArrangementCase { "MonoToStereo", SpeakerArr::kMono, SpeakerArr::kStereo, false },
    ArrangementCase { "StereoToMono", SpeakerArr::kStereo, SpeakerArr::kMono, false },
    ArrangementCase { "FiveOneToFiveOne", SpeakerArr::k51, SpeakerArr::k51, false },
    ArrangementCase { "SurroundPairToSurroundPair", SpeakerArr::kStereoSurround, SpeakerArr::kStereoSurround, false },
    ArrangementCase { "NoInputToStereo", SpeakerArr::kEmpty, SpeakerArr::kStereo, false },
    ArrangementCase { "StereoToNoOutput", SpeakerArr::kStereo, SpeakerArr::kEmpty, false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct ImpulseCase
{
    double sampleRate;
    int blockSize;
    Vst::SpeakerArrangement arrangement;
    std::optional<double> hostTempo;
    double expectedDelayMs;
};

void PrintTo (const ImpulseCase& impulseCase, std::ostream* stream)
{
    *stream << impulseCase.expectedDelayMs << " ms at " << impulseCase.sampleRate << " Hz";
}

using Vst3ImpulseResponse = Vst3ParamTest<ImpulseCase>;

TEST_P (Vst3ImpulseResponse, ComesBackAfterTheTempoSyncedDelayTime)
{
    const auto& [sampleRate, blockSize, arrangement, hostTempo, expectedDelayMs] = GetParam();

    // Layout and tempo are set before start; a nullopt tempo gives the plug-in no host tempo.
    ASSERT_TRUE (instance->setBusArrangements (arrangement, arrangement));
    instance->setTempo (hostTempo);
    ASSERT_TRUE (instance->start (sampleRate, blockSize));

    // One clean repeat: no feedback, modulation, ducking or colour, filters wide open, all wet.
    sendToProcessor ({ { juceParameterId ("feedback"), 0.0 }, { juceParameterId ("modDepth"), 0.0 },
                       { juceParameterId ("duck"), 0.0 }, { juceParameterId ("character"), 0.0 },
                       { juceParameterId ("highPass"), 0.0 }, { juceParameterId ("lowPass"), 1.0 },
                       { juceParameterId ("mix"), 1.0 } });

    // A second of silence first lets the delay time glide to the host's tempo and the ramps settle.
    const auto leadIn = (int) sampleRate;
    // For 375 ms at 48 kHz this is 18000 samples. The 0.1 s margin is 4800 samples there, so the
    // whole run is 48000 + 18000 + 4800 = 70800 samples.
    const auto delaySamples = (int) std::lround (expectedDelayMs * 0.001 * sampleRate);
    const auto length = leadIn + delaySamples + (int) (0.1 * sampleRate);
    const auto numChannels = SpeakerArr::getChannelCount (arrangement);

    // The impulse sits at sample leadIn on every channel, so its repeat should peak delaySamples
    // later.
    const auto output = instance->processSignal (makeImpulse (numChannels, length, leadIn), { blockSize });
    ASSERT_EQ ((int) output.size(), numChannels);

    for (const auto& channel : output)
    {
        // The search starts at leadIn and relies on the all-wet mix keeping the dry impulse out,
        // so the largest sample is the repeat.
        const auto peak = findPeak (channel, leadIn, length);
        // One sample either way allows for rounding of the delay time.
        EXPECT_NEAR (peak - leadIn, delaySamples, 1);

        // The repeat carries the impulse at full level, split between two samples when the delay
        // falls between them.
        auto level = 0.0f;

        // Five samples around the peak gather a repeat that is spread over two neighbours.
        for (auto i = peak - 2; i <= peak + 2; ++i)
            level += std::abs (channel[(size_t) i]);

        EXPECT_NEAR (level, 1.0f, 0.1f);
    }
}

// The tempos work out to 0.75 × 600 = 450 ms at 100 bpm, 500 ms at 90 bpm, 750 ms at 60 bpm and
// 60000 / 140 × 0.75 ≈ 321.4 ms at 140 bpm.
INSTANTIATE_TEST_SUITE_P (RatesBlocksAndTempos, Vst3ImpulseResponse, ::testing::Values (
    // The default division "1/8 D" is three quarters of a beat: 375 ms at 120 bpm, which a host
    // without a tempo also gets.
    ImpulseCase { 48000.0, 512, SpeakerArr::kStereo, 120.0, 375.0 },
    ImpulseCase { 48000.0, 512, SpeakerArr::kMono, std::nullopt, 375.0 },
    ImpulseCase { 44100.0, 64, SpeakerArr::kStereo, 120.0, 375.0 },
    ImpulseCase { 88200.0, 256, SpeakerArr::kStereo, 100.0, 450.0 },
    ImpulseCase { 96000.0, 1024, SpeakerArr::kMono, 140.0, 60000.0 / 140.0 * 0.75 },
    ImpulseCase { 176400.0, 128, SpeakerArr::kStereo, 90.0, 500.0 },
    ImpulseCase { 192000.0, 1024, SpeakerArr::kStereo, 60.0, 750.0 }),
    [] (const auto& info)
    {
        // Names join rate, block size, layout and tempo, e.g. 48000Hz512SamplesMonoNoTempo.
        const auto& impulseCase = info.param;
        return std::to_string ((int) impulseCase.sampleRate) + "Hz" + std::to_string (impulseCase.blockSize) + "Samples"
             + (impulseCase.arrangement == SpeakerArr::kMono ? "Mono" : "Stereo")
             + (impulseCase.hostTempo.has_value() ? std::to_string ((int) *impulseCase.hostTempo) + "Bpm" : "NoTempo");
    });

//==============================================================================
struct TempoCase
{
    std::optional<double> hostTempo;
    double expectedDelayMs;
};

void PrintTo (const TempoCase& tempoCase, std::ostream* stream)
{
    *stream << "tempo " << (tempoCase.hostTempo.has_value() ? std::to_string (*tempoCase.hostTempo) : "none");
}

using Vst3HostTempo = Vst3ParamTest<TempoCase>;

TEST_P (Vst3HostTempo, SetsTheSyncedDelayTimeThatTheTailReports)
{
    // Without feedback the tail is one delay time, so the host reads the synced time back from it.
    const auto& [hostTempo, expectedDelayMs] = GetParam();
    // 48.0 below is samples per millisecond at the 48 kHz started here.
    ASSERT_TRUE (instance->start (48000.0, 512));
    sendToProcessor ({ { juceParameterId ("feedback"), 0.0 } });

    // The tail is read only after one block has been processed with the new tempo.
    instance->setTempo (hostTempo);
    instance->processSignal (AudioChannels (2, std::vector<float> (512)), { 512 });

    EXPECT_EQ (instance->getAudioProcessor().getTailSamples(), (uint32) std::lround (expectedDelayMs * 48.0));
}

// At 10 bpm the time is that of 20 bpm, 3000 × 0.75 = 2250 ms. The 999 bpm limit gives 60000 / 999
// × 0.75 ≈ 45.05 ms, which is 2162 samples.
INSTANTIATE_TEST_SUITE_P (Tempos, Vst3HostTempo, ::testing::Values (
    TempoCase { std::nullopt, 375.0 },
    TempoCase { 120.0, 375.0 },
    TempoCase { 100.0, 450.0 },
    TempoCase { 60.0, 750.0 },
    TempoCase { 10.0, 2250.0 },                  // limited to 20 bpm
    TempoCase { 2000.0, 60000.0 / 999.0 * 0.75 }, // limited to 999 bpm
    TempoCase { 0.0, 375.0 },                    // unusable tempos count as 120 bpm
    TempoCase { -50.0, 375.0 },
    TempoCase { std::numeric_limits<double>::infinity(), 375.0 },
    TempoCase { std::numeric_limits<double>::quiet_NaN(), 375.0 }));

//==============================================================================
struct TailCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> settings; // string ID and typed text
    double sampleRate;
    double expectedSeconds;
};

void PrintTo (const TailCase& tailCase, std::ostream* stream) { *stream << tailCase.name; }

using Vst3TailLength = Vst3ParamTest<TailCase>;

TEST_P (Vst3TailLength, IsTheTailTimeInWholeSamples)
{
    const auto& tailCase = GetParam();
    ASSERT_TRUE (instance->start (tailCase.sampleRate, 512));

    std::vector<std::pair<Vst::ParamID, Vst::ParamValue>> values;

    // Each setting is typed text that valueForText turns into a normalised value, so a case reads
    // as a user would enter it.
    for (const auto& [stringId, text] : tailCase.settings)
        values.emplace_back (juceParameterId (stringId), valueForText (stringId, text));

    // All values go in one call, then one block is processed so that the reported tail reflects
    // them.
    sendToProcessor (values);
    instance->processSignal (AudioChannels (2, std::vector<float> (512)), { 512 });

    EXPECT_EQ (instance->getAudioProcessor().getTailSamples(),
               (uint32) std::lround (tailCase.expectedSeconds * tailCase.sampleRate));
}

// Default feedback gives 3 s, eight repeats of 375 ms. 50 % gives ten repeats, 3.75 s, here at 96
// kHz. Full feedback is capped at 600 s, while 90 % on a 1000 ms delay is cut to 60 s. Dual
// routing counts the longer of the two times, Stereo only the left one.
INSTANTIATE_TEST_SUITE_P (Settings, Vst3TailLength, ::testing::Values (
    TailCase { "DefaultsAreEightRepeatsOf375Ms", {}, 48000.0, 3.0 },
    TailCase { "DefaultsAt44k", {}, 44100.0, 3.0 },
    TailCase { "NoFeedbackIsOneDelayTime", { { "feedback", "0" } }, 48000.0, 0.375 },
    TailCase { "HalfFeedbackIsTenRepeats", { { "feedback", "50" } }, 96000.0, 3.75 },
    TailCase { "FullFeedbackIsTenMinutes", { { "feedback", "100" } }, 48000.0, 600.0 },
    TailCase { "LongTailsStopAtAMinute", { { "sync", "Off" }, { "delayMs", "1000" }, { "feedback", "90" } }, 48000.0, 60.0 },
    TailCase { "DualCountsTheLongerSide",
               { { "sync", "Off" }, { "routing", "Dual" }, { "delayMs", "250" }, { "rightDelayMs", "1000" }, { "feedback", "0" } },
               48000.0, 1.0 },
    TailCase { "StereoCountsTheLeftSide",
               { { "sync", "Off" }, { "routing", "Stereo" }, { "delayMs", "250" }, { "rightDelayMs", "1000" }, { "feedback", "0" } },
               44100.0, 0.25 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
using Vst3Processing = Vst3InstanceTest;

TEST_F (Vst3Processing, GivesTheSameAudioForBlocksShorterThanAnnounced)
{
    // A second instance from the same host, run in full 1024-sample blocks, gives the reference
    // output.
    auto reference = host->createInstance();
    ASSERT_TRUE (reference->isValid()) << reference->getError();
    ASSERT_TRUE (reference->start (48000.0, 1024));
    ASSERT_TRUE (instance->start (48000.0, 1024));

    // Empty blocks included: a call without samples must change nothing.
    const auto input = makeNoise (2, 48000, 0.5f);
    const auto expected = reference->processSignal (input, { 1024 });
    // The sizes include 1, 0 and 1000, none above the announced 1024.
    const auto output = instance->processSignal (input, { 1024, 1, 17, 0, 512, 1000, 64, 333 });

    ASSERT_TRUE (allFinite (output));
    // Exact equality: splitting the blocks differently must not change a single sample.
    EXPECT_EQ (output, expected);
}

TEST_F (Vst3Processing, AppliesTheLastAutomationPointOfEachBlock)
{
    ASSERT_TRUE (instance->start (48000.0, 512));
    const auto feedbackId = juceParameterId ("feedback");
    const AudioChannels silence (2, std::vector<float> (512));
    AudioChannels output = silence;

    // Tails at 375 ms: one delay time without feedback, ten repeats at 0.5.
    ParameterChanges toNone;
    // Three points in one block end at 0.0, and a tail of 18000 samples shows that only that last
    // one took effect.
    toNone.add (feedbackId, 0, 0.9).add (feedbackId, 100, 0.5).add (feedbackId, 300, 0.0);
    ASSERT_EQ (instance->process (silence, output, 0, 512, &toNone), kResultOk);
    EXPECT_EQ (instance->getAudioProcessor().getTailSamples(), 18000u);

    ParameterChanges toHalf;
    // The point at sample 511 is the last in the block, so 0.5 wins and the tail is ten repeats,
    // 180000 samples.
    toHalf.add (feedbackId, 0, 0.0).add (feedbackId, 511, 0.5);
    ASSERT_EQ (instance->process (silence, output, 0, 512, &toHalf), kResultOk);
    EXPECT_EQ (instance->getAudioProcessor().getTailSamples(), 180000u);
}

TEST_F (Vst3Processing, StaysFiniteUnderDenseAutomationOfEveryParameter)
{
    std::vector<Vst::ParamID> ids;

    for (const auto* stringId : parameterStringIds)
        ids.push_back (juceParameterId (stringId));

    std::mt19937 random (3);
    // choice picks 0, 1 or a value in between with equal odds, so an end of the range comes up two
    // times in three.
    std::uniform_int_distribution<int> choice (0, 2);
    std::uniform_real_distribution<double> anyValue (0.0, 1.0);

    // The lowest and highest rates are tried, each paired with the block size shown, and start is
    // called again for the second setup.
    for (const auto& [sampleRate, blockSize] : { std::pair { 44100.0, 64 }, std::pair { 192000.0, 1024 } })
    {
        ASSERT_TRUE (instance->start (sampleRate, blockSize));
        // Full-level noise is reused as the input of every block. output starts as a copy only so
        // that it has the right shape.
        const auto input = makeNoise (2, blockSize, 1.0f);
        AudioChannels output = input;

        for (int block = 0; block < 400; ++block)
        {
            // Extremes as often as anything in between, several points per block.
            ParameterChanges changes;

            for (auto id : ids)
                for (int point = 0; point < 3; ++point)
                {
                    const auto which = choice (random);
                    // Points sit at 0, one third and two thirds of the block, e.g. 0, 21 and 42
                    // for 64 samples.
                    changes.add (id, point * blockSize / 3, which == 0 ? 0.0 : which == 1 ? 1.0 : anyValue (random));
                }

            ASSERT_EQ (instance->process (input, output, 0, blockSize, &changes), kResultOk);
            // ASSERT stops at the first block with a non-finite sample and names that block.
            ASSERT_TRUE (allFinite (output)) << "block " << block;
        }
    }
}

TEST_F (Vst3Processing, PassesAudioUnchangedWhenTheHostBypasses)
{
    ASSERT_TRUE (instance->start (48000.0, 480));
    // 1.0 switches bypass on, as the parsing cases show with "On".
    sendToProcessor ({ { juceParameterId ("bypass"), 1.0 } });

    // After the 5 ms crossfade the input comes out bit for bit, repeats and all underneath.
    const auto input = makeNoise (2, 48000, 0.5f);
    const auto output = instance->processSignal (input, { 480 });
    // 4800 samples is 100 ms at 48 kHz, well past the 240 samples that 5 ms takes.
    const auto settled = 4800;

    // std::equal compares each channel exactly from the settled point to its end.
    for (size_t channel = 0; channel < 2; ++channel)
        EXPECT_TRUE (std::equal (input[channel].begin() + settled, input[channel].end(), output[channel].begin() + settled))
            << "channel " << channel;
}

} // namespace
} // namespace virelo::test
