#pragma once

// What both benchmark programs share: the input they feed, the per-frame counters and a
// console report that ends with each goal as a ratio of two medians of the same run.

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/EngineProcess.h"

#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace virelo::bench
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** Stereo white noise in [-0.5, 0.5] from a fixed seed, about 11 seconds of it, made once. */
    inline const juce::AudioBuffer<float>& whiteNoise()
    {
        static const auto noise = []
        {
            juce::AudioBuffer<float> buffer (2, 1 << 19);
            juce::Random random (0x5eed);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (channel, i, random.nextFloat() - 0.5f);

            return buffer;
        }();

        return noise;
    }

    /** Hands out the white noise a block at a time, each block from a new place, as a host hands
        over new audio every block. Copying a block is part of the timed work of every benchmark
        alike, the floor's included. */
    class NoiseFeed
    {
    public:
        /** Copies the next block of noise into the first one or two channels of the buffer. */
        void nextBlock (juce::AudioBuffer<float>& buffer) noexcept
        {
            const auto& noise = whiteNoise();
            const auto numSamples = std::min (buffer.getNumSamples(), blockSize);

            for (int channel = 0; channel < std::min (2, buffer.getNumChannels()); ++channel)
                buffer.copyFrom (channel, 0, noise, channel, offset, numSamples);

            // A step that is not a whole number of blocks, so that the noise does not come back
            // in step with the blocks for seconds.
            offset = (offset + blockSize + 37) % (noise.getNumSamples() - blockSize);
        }

    private:
        int offset = 0;
    };

    /** Takes --instruction_set=NAME (such as AVX2) out of the arguments and, when it is there, lets
        the engine run only that one of the instruction sets it is built for; then names the one it
        runs in the report's context. False when this processor does not have the one named. */
    inline bool chooseInstructionSet (int& argc, char** argv)
    {
        const std::string option = "--instruction_set=";

        for (int i = 1; i < argc; ++i)
        {
            if (std::strncmp (argv[i], option.c_str(), option.size()) != 0)
                continue;

            const std::string name = argv[i] + option.size();
            std::copy (argv + i + 1, argv + argc, argv + i);
            --argc;

            const auto targets = hwy::SupportedAndGeneratedTargets();
            const auto chosen = std::find_if (targets.begin(), targets.end(),
                                              [&name] (int64_t target) { return name == hwy::TargetName (target); });

            if (chosen == targets.end())
            {
                std::cerr << "This processor does not run the engine with " << name << "\n";
                return false;
            }

            hwy::SetSupportedTargetsForTest (*chosen);
            break;
        }

        benchmark::AddCustomContext ("instruction_set", virelo::chosenInstructionSetName());
        return true;
    }

    /** ns_per_frame: CPU nanoseconds per frame; audio_s: seconds of audio per second. */
    inline void setFrameCounters (benchmark::State& state)
    {
        const auto frames = (double) blockSize;
        state.SetItemsProcessed (state.iterations() * blockSize);
        state.counters["ns_per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsIterationInvariantRate
                                                                         | benchmark::Counter::kInvert);
        state.counters["audio_s"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
    }

    /** A goal: the median of one benchmark over the median of another, at most limit. */
    struct Goal
    {
        std::string description, numerator, denominator;
        double limit;
    };

    /** The console report, then each goal's ratio of CPU-time medians (or of the single runs,
        when not repeated) from this run. */
    class GoalReporter : public benchmark::ConsoleReporter
    {
    public:
        explicit GoalReporter (std::vector<Goal> goalsToReport) : goals (std::move (goalsToReport)) {}

        void ReportRuns (const std::vector<Run>& runs) override
        {
            for (const auto& run : runs)
            {
                const auto isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
                const auto isSingle = run.run_type == Run::RT_Iteration && run.repetitions <= 1;

                if (isMedian || isSingle)
                    nanosecondsPerFrame[run.run_name.function_name] = run.GetAdjustedCPUTime()
                                                                          * nanosecondsPer (run.time_unit) / blockSize;
            }

            ConsoleReporter::ReportRuns (runs);
        }

        void Finalize() override
        {
            ConsoleReporter::Finalize();
            auto& out = GetOutputStream();
            out << "\nMedian ns per stereo frame, and each goal as a ratio of medians of this run:\n";

            for (const auto& [name, nanoseconds] : nanosecondsPerFrame)
                out << "  " << std::left << std::setw (34) << name << std::right << std::fixed << std::setprecision (2)
                    << std::setw (9) << nanoseconds << " ns\n";

            for (const auto& goal : goals)
            {
                const auto numerator = nanosecondsPerFrame.find (goal.numerator);
                const auto denominator = nanosecondsPerFrame.find (goal.denominator);

                if (numerator == nanosecondsPerFrame.end() || denominator == nanosecondsPerFrame.end()
                    || ! (denominator->second > 0.0))
                    continue;

                const auto ratio = numerator->second / denominator->second;
                out << "  " << std::left << std::setw (34) << goal.description << std::right << std::fixed
                    << std::setprecision (3) << std::setw (9) << ratio << "  (goal <= " << std::setprecision (2)
                    << goal.limit << (ratio <= goal.limit ? ", met)\n" : ", NOT met)\n");
            }

            out << std::flush;
        }

    private:
        static double nanosecondsPer (benchmark::TimeUnit unit)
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

        std::vector<Goal> goals;
        std::map<std::string, double> nanosecondsPerFrame;
    };
}
