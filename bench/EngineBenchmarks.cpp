#include "bench/BenchmarkSupport.h"
#include "engine/DelayEngine.h"

#include <functional>
#include <string>
#include <vector>

// Measures DelayEngine::process at 48 kHz in blocks of 512 frames, the way the processor drives
// it (a snapshot handed over before every block, denormals flushed), on white noise that is new
// in every block, next to the floor: a bare stereo feedback delay line with a linear read, fed
// the same way. Run with --benchmark_repetitions=5 or more and
// --benchmark_enable_random_interleaving=true on a shared machine; the closing report gives
// each goal as a ratio of medians of the same run. Besides ns_per_frame, each row shows
// audio_s, seconds of audio processed per second: the real-time multiple. The engine runs the
// best instruction set this processor has, or the one --instruction_set=NAME names (AVX2, say).
namespace
{
    using namespace virelo::bench;

    const char* const floorName = "Floor/BareFeedbackLine";
    const char* const defaultsName = "Engine/Defaults";

    using ChangePerBlock = std::function<void (EngineParameters&, int block)>;

    void runEngine (benchmark::State& state, EngineParameters parameters, int numChannels, const ChangePerBlock& changePerBlock)
    {
        const juce::ScopedNoDenormals noDenormals;

        DelayEngine engine;
        engine.prepare (sampleRate, blockSize, numChannels);
        engine.setParameters (parameters, true);

        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        NoiseFeed feed;
        int block = 0;

        const auto processNextBlock = [&]
        {
            feed.nextBlock (buffer);

            if (changePerBlock != nullptr)
                changePerBlock (parameters, block);

            engine.setParameters (parameters, false);
            engine.process (buffer);
            ++block;
        };

        // About two seconds first, so that the repeats carry signal and the loop has settled.
        for (int i = 0; i < 200; ++i)
            processNextBlock();

        for (auto _ : state)
        {
            processNextBlock();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setFrameCounters (state);
    }

    void registerEngine (const std::string& name, std::function<void (EngineParameters&)> setUp,
                         int numChannels = 2, ChangePerBlock changePerBlock = nullptr)
    {
        benchmark::RegisterBenchmark (name.c_str(), [=] (benchmark::State& state)
        {
            EngineParameters parameters;
            setUp (parameters);
            runEngine (state, parameters, numChannels, changePerBlock);
        });
    }

    /** Automation of everything at once: every block brings a new value of every continuous
        setting, so each of their smoothers ramps throughout; the high-pass and the low-pass
        switch on or off with every block, so their switch weights ramp too; and the delay time
        jumps every 32 blocks, so the delay glides most of the time. Only bypass stays off: a
        bypass switched every block would be heard as the dry signal, not as automation. */
    void automateEverything (EngineParameters& p, int block)
    {
        const auto phase = (float) (block % 64) / 64.0f;
        const auto odd = block % 2 != 0;

        p.feedback = 0.3f + 0.3f * phase;
        p.mix = 0.3f + 0.4f * phase;
        p.width = 0.5f + phase;
        p.outputGainDb = -6.0f + 6.0f * phase;
        p.characterAmount = 0.2f + 0.6f * phase;
        p.modRateHz = 0.2f + 2.0f * phase;
        p.modDepth = 0.1f + 0.4f * phase;
        p.duck = 0.1f + 0.5f * phase;
        p.highPassHz = odd ? 20.0f : 60.0f + 200.0f * phase;
        p.lowPassHz = odd ? 3000.0f + 6000.0f * phase : 20000.0f;
        p.leftDelayMs = (block / 32) % 2 == 0 ? 375.0 : 400.0;
    }

    /** The floor: what any stereo feedback delay must do per frame at the least. Each side
        reads its line 375.005 ms (18000.25 samples) behind the write index, working the read
        position out per sample as any delay whose time may change must, interpolates linearly
        and writes the input plus half of what it read; the read is the output. The lines are
        as long as the engine's, and the noise arrives the same way. */
    void bareFeedbackLine (benchmark::State& state)
    {
        const juce::ScopedNoDenormals noDenormals;

        const auto lineLength = (int) std::ceil (sampleRate * 16.1);
        std::vector<float> lines[2] { std::vector<float> ((size_t) lineLength), std::vector<float> ((size_t) lineLength) };
        // Read through volatiles, so that the compiler cannot fold them into the loop. (The
        // library's DoNotOptimize() on these doubles and floats gave the loop a delay that was
        // not a number now and then, with GCC 12 and Debian's Google Benchmark 1.7.1.)
        const volatile double delaySource = 18000.25;
        const volatile float feedbackSource = 0.5f;
        const double delaySamples = delaySource;
        const float feedback = feedbackSource;

        juce::AudioBuffer<float> buffer (2, blockSize);
        NoiseFeed feed;
        int write = 0;

        const auto step = [&] (float* line, float input)
        {
            auto position = write - delaySamples;

            if (position < 0.0)
                position += lineLength;

            const auto slot = (int) position;
            const auto fraction = (float) (position - slot);
            const auto next = slot + 1 < lineLength ? slot + 1 : 0;
            const auto read = line[slot] + (line[next] - line[slot]) * fraction;
            line[write] = input + read * feedback;
            return read;
        };

        for (auto _ : state)
        {
            feed.nextBlock (buffer);
            auto* left = buffer.getWritePointer (0);
            auto* right = buffer.getWritePointer (1);

            for (int i = 0; i < blockSize; ++i)
            {
                left[i] = step (lines[0].data(), left[i]);
                right[i] = step (lines[1].data(), right[i]);
                write = write + 1 < lineLength ? write + 1 : 0;
            }

            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setFrameCounters (state);
    }
}

int main (int argc, char** argv)
{
    if (! chooseInstructionSet (argc, argv))
        return 1;

    benchmark::RegisterBenchmark (floorName, bareFeedbackLine);
    registerEngine (defaultsName, [] (EngineParameters&) {});

    const char* const characterNames[] { "Clean", "Tape", "LoFi" };

    for (int character = 0; character < 3; ++character)
        registerEngine (std::string ("Engine/Character/") + characterNames[character],
                        [character] (EngineParameters& p) { p.character = character; });

    registerEngine ("Engine/ModulationDepth0", [] (EngineParameters& p) { p.modDepth = 0.0f; });

    for (const auto delayMs : { 1.0, 3.0, 375.0 })
        registerEngine ("Engine/Delay/" + std::to_string ((int) delayMs) + "ms",
                        [delayMs] (EngineParameters& p) { p.leftDelayMs = delayMs; });

    const char* const routingNames[] { "Stereo", "Dual", "PingPong" };

    for (int routing = 0; routing < 3; ++routing)
        registerEngine (std::string ("Engine/Routing/") + routingNames[routing],
                        [routing] (EngineParameters& p) { p.routing = routing; });

    registerEngine ("Engine/Mono", [] (EngineParameters&) {}, 1);
    registerEngine ("Engine/Bypassed", [] (EngineParameters& p) { p.bypass = true; });
    registerEngine ("Engine/Automated", [] (EngineParameters&) {}, 2, automateEverything);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    GoalReporter reporter ({ { "defaults / floor", defaultsName, floorName, 6.0 },
                             { "Tape / Clean", "Engine/Character/Tape", "Engine/Character/Clean", 1.15 },
                             { "LoFi / Clean", "Engine/Character/LoFi", "Engine/Character/Clean", 1.15 },
                             { "1 ms / 375 ms delay", "Engine/Delay/1ms", "Engine/Delay/375ms", 1.3 },
                             { "automation / defaults", "Engine/Automated", defaultsName, 1.5 } });
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
