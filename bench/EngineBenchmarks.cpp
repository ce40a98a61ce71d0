#include "engine/DelayEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <string>

// Measures DelayEngine::process on 48 kHz audio in blocks of 512 frames, the way the
// processor drives it (a snapshot handed over before every block, denormals flushed), next
// to a "naive floor": a loop doing only the transcendental calls that a straightforward
// implementation makes per stereo frame. Run with --benchmark_repetitions=5 or more on a
// shared machine (--benchmark_enable_random_interleaving=true spreads the load evenly); the
// ratio printed at the end uses the medians of the same run. Besides ns_per_frame, each row
// shows audio_s: seconds of audio processed per second, the real-time multiple.
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int sourceBlocks = 94; // about one second of source audio, cycled

    const char* const defaultsName = "Engine/Defaults";
    const char* const floorName = "NaiveFloor";

    /** About a second of stereo test signal: two detuned tones under noise, peaking near 0.6. */
    juce::AudioBuffer<float> makeSource()
    {
        juce::AudioBuffer<float> source (2, blockSize * sourceBlocks);
        juce::Random random (0x5eed);

        for (int channel = 0; channel < 2; ++channel)
        {
            auto* samples = source.getWritePointer (channel);

            for (int i = 0; i < source.getNumSamples(); ++i)
            {
                const auto time = i / sampleRate;
                samples[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 3.0 * channel) * time)
                           + 0.15f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * time)
                           + 0.15f * (random.nextFloat() * 2.0f - 1.0f);
            }
        }

        return source;
    }

    void setFrameCounters (benchmark::State& state)
    {
        const auto frames = (double) blockSize;
        state.SetItemsProcessed (state.iterations() * blockSize);
        state.counters["ns_per_frame"] = benchmark::Counter (frames, // frames per second, inverted
                                                             benchmark::Counter::kIsIterationInvariantRate
                                                                 | benchmark::Counter::kInvert);
        state.counters["audio_s"] = benchmark::Counter (frames / sampleRate,
                                                           benchmark::Counter::kIsIterationInvariantRate);
    }

    void runEngine (benchmark::State& state, EngineParameters parameters, int numChannels,
                    const std::function<void (EngineParameters&, int)>& changePerBlock)
    {
        const juce::ScopedNoDenormals noDenormals;
        static const auto source = makeSource();

        DelayEngine engine;
        engine.prepare (sampleRate, blockSize, numChannels);
        engine.setParameters (parameters, true);

        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        int block = 0;

        const auto processNextBlock = [&]
        {
            for (int channel = 0; channel < numChannels; ++channel)
                buffer.copyFrom (channel, 0, source, channel, (block % sourceBlocks) * blockSize, blockSize);

            if (changePerBlock != nullptr)
                changePerBlock (parameters, block);

            engine.setParameters (parameters, false);
            engine.process (buffer);
            ++block;
        };

        // Fill the lines first so that the repeats carry signal.
        for (int i = 0; i < 2 * sourceBlocks; ++i)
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
                         int numChannels = 2,
                         std::function<void (EngineParameters&, int)> changePerBlock = nullptr)
    {
        benchmark::RegisterBenchmark (name.c_str(), [=] (benchmark::State& state)
        {
            EngineParameters parameters;
            setUp (parameters);
            runEngine (state, parameters, numChannels, changePerBlock);
        });
    }

    /** Only the transcendental calls of a straightforward engine, per stereo frame: two
        double-precision sines for the modulated read positions, a single-precision sine and
        cosine for the equal-power mix and four tanhf for Tape (shaper and normaliser, per side). */
    void naiveFloor (benchmark::State& state)
    {
        static const auto source = makeSource();
        double phase = 0.0;
        const auto phaseIncrement = 0.35 * 6.283185307179586 / sampleRate;
        int block = 0;

        for (auto _ : state)
        {
            const auto* left = source.getReadPointer (0, (block % sourceBlocks) * blockSize);
            const auto* right = source.getReadPointer (1, (block % sourceBlocks) * blockSize);
            ++block;
            double sum = 0.0;

            for (int i = 0; i < blockSize; ++i)
            {
                auto mix = 0.42f;
                auto k = 1.75f;
                benchmark::DoNotOptimize (mix);
                benchmark::DoNotOptimize (k);

                sum += std::sin (phase) + std::sin (phase + 1.5707963267948966);
                sum += std::cos (mix * 1.5707964f) + std::sin (mix * 1.5707964f);
                sum += std::tanh (k * left[i]) / std::tanh (k) + std::tanh (k * right[i]) / std::tanh (k);

                phase += phaseIncrement;

                if (phase >= 6.283185307179586)
                    phase -= 6.283185307179586;
            }

            benchmark::DoNotOptimize (sum);
        }

        setFrameCounters (state);
    }

    /** The console report, plus the engine's cost at defaults as a multiple of the naive floor. */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
            {
                // The median when repeated, else the single run.
                if (run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median")
                    nanosecondsPerFrame[run.run_name.function_name] = run.GetAdjustedCPUTime()
                                                                        * nanosecondsPerUnit (run.time_unit) / blockSize;
            }

            ConsoleReporter::ReportRuns (runs);
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();

            const auto engine = nanosecondsPerFrame.find (defaultsName);
            const auto floor = nanosecondsPerFrame.find (floorName);

            if (engine == nanosecondsPerFrame.end() || floor == nanosecondsPerFrame.end())
                return;

            GetOutputStream() << "\nEngine at defaults: " << engine->second << " ns/frame ("
                              << 1.0e9 / (engine->second * sampleRate) << " x real time); naive floor: "
                              << floor->second << " ns/frame; ratio engine/floor: "
                              << engine->second / floor->second << std::endl;
        }

    private:
        static double nanosecondsPerUnit (benchmark::TimeUnit unit)
        {
            switch (unit)
            {
                case benchmark::kSecond:      return 1.0e9;
                case benchmark::kMillisecond: return 1.0e6;
                case benchmark::kMicrosecond: return 1.0e3;
                case benchmark::kNanosecond:
                default:                      return 1.0;
            }
        }

        std::map<std::string, double> nanosecondsPerFrame;
    };
}

int main (int argc, char** argv)
{
    registerEngine (defaultsName, [] (EngineParameters&) {});

    const char* const characterNames[] { "Clean", "Tape", "LoFi" };

    for (int character = 0; character < 3; ++character)
        registerEngine (std::string ("Engine/Character/") + characterNames[character],
                        [character] (EngineParameters& p) { p.character = character; });

    const char* const routingNames[] { "Stereo", "Dual", "PingPong" };

    for (int routing = 0; routing < 3; ++routing)
        registerEngine (std::string ("Engine/Routing/") + routingNames[routing],
                        [routing] (EngineParameters& p) { p.routing = routing; });

    registerEngine ("Engine/Mono", [] (EngineParameters&) {}, 1);
    registerEngine ("Engine/Bypassed", [] (EngineParameters& p) { p.bypass = true; });

    // Every block brings new settings, so the smoothers ramp and the delay time glides throughout.
    registerEngine ("Engine/Automated", [] (EngineParameters&) {}, 2, [] (EngineParameters& p, int block)
    {
        const auto phase = (float) (block % 64) / 64.0f;
        p.mix = 0.3f + 0.4f * phase;
        p.characterAmount = 0.2f + 0.6f * phase;
        p.feedback = 0.3f + 0.3f * phase;
        p.leftDelayMs = (block / 64) % 2 == 0 ? 375.0 : 400.0;
    });

    benchmark::RegisterBenchmark (floorName, naiveFloor);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
