#include "engine/DelayEngine.h"

#include <benchmark/benchmark.h>

static void engineDefaults (benchmark::State& state)
{
    DelayEngine engine;
    juce::AudioBuffer<float> buffer (2, 512);

    for (auto _ : state)
        engine.process (buffer);
}

BENCHMARK (engineDefaults);
BENCHMARK_MAIN();
