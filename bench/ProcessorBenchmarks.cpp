// The whole processor's processBlock against DelayEngine::process alone, both at the default
// settings, stereo, 48 kHz, blocks of 512, on the same white noise, new in every block. The
// closing report gives the processor's cost as a ratio of the engine's: what the processor adds
// around the engine.

#include "bench/BenchmarkSupport.h"
#include "processor/VireloDelayAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    using namespace virelo::bench;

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

    void processorDefaults (benchmark::State& state)
    {
        VireloDelayAudioProcessor processor;
        SteadyTempoPlayHead playHead;
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        NoiseFeed feed;

        for (auto _ : state)
        {
            feed.nextBlock (buffer);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setFrameCounters (state);
    }

    void engineDefaults (benchmark::State& state)
    {
        DelayEngine engine;
        engine.prepare (sampleRate, blockSize, 2);
        engine.setParameters (EngineParameters(), true);

        juce::AudioBuffer<float> buffer (2, blockSize);
        NoiseFeed feed;

        // The processor runs the engine with denormals flushed and hands it a snapshot before
        // every block; so does this measurement.
        const juce::ScopedNoDenormals noDenormals;

        for (auto _ : state)
        {
            feed.nextBlock (buffer);
            engine.setParameters (EngineParameters(), false);
            engine.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        setFrameCounters (state);
    }
}

BENCHMARK (processorDefaults);
BENCHMARK (engineDefaults);

int main (int argc, char** argv)
{
    // The processor's parameter state runs a timer, which needs JUCE's message system.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (! chooseInstructionSet (argc, argv))
        return 1;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    GoalReporter reporter ({ { "processBlock / engine", "processorDefaults", "engineDefaults", 1.05 } });
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
