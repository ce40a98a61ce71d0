// The whole processor's processBlock against DelayEngine::process alone, both at the default
// settings, stereo, 48 kHz, 512 samples. After the runs the processor's CPU time per block is
// printed as a ratio of the engine's: what the processor adds around the engine.

#include "processor/VireloDelayAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numChannels = 2;

/** A host transport at a steady 120 bpm, so every block makes its tempo query. */
class SteadyTempoPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        return info;
    }
};

juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::Random random (1234);

    for (auto channel = 0; channel < numChannels; ++channel)
        for (auto i = 0; i < blockSize; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 0.5f - 0.25f);

    return buffer;
}

void processorDefaults (benchmark::State& state)
{
    VireloDelayAudioProcessor processor;
    SteadyTempoPlayHead playHead;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto buffer = noiseBlock();
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void engineDefaults (benchmark::State& state)
{
    DelayEngine engine;
    engine.prepare (sampleRate, blockSize, numChannels);
    engine.setParameters (EngineParameters(), true);

    auto buffer = noiseBlock();

    // The processor runs the engine with denormals flushed; so does this measurement.
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        engine.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (processorDefaults);
BENCHMARK (engineDefaults);

/** The console report, remembering each benchmark's CPU time per iteration: the median when
    repetitions are aggregated, otherwise the single run. */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const auto isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";

            if (run.run_type == Run::RT_Iteration || isMedian)
            {
                auto& entry = cpuTimes[run.run_name.function_name];

                if (isMedian || ! entry.fromMedian)
                    entry = { run.GetAdjustedCPUTime(), isMedian };
            }
        }
    }

    void printRatio() const
    {
        const auto processor = cpuTimes.find ("processorDefaults");
        const auto engine = cpuTimes.find ("engineDefaults");

        if (processor == cpuTimes.end() || engine == cpuTimes.end())
            return;

        std::cout << "\nprocessor / engine CPU time per block: ";

        if (engine->second.time > 0.0)
            std::cout << juce::String (processor->second.time / engine->second.time, 3) << " (target <= 1.05)\n";
        else
            std::cout << "n/a (the engine took no measurable time)\n";
    }

private:
    struct Entry
    {
        double time = 0.0;
        bool fromMedian = false;
    };

    std::map<std::string, Entry> cpuTimes;
};

} // namespace

int main (int argc, char** argv)
{
    // The processor's parameter state runs a timer, which needs JUCE's message system.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
