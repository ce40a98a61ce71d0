// libFuzzer entry point for the saved-state loader. Every input is loaded into one processor;
// an input it refuses must change nothing, and a state it takes must survive a save and a load
// into a second processor unchanged.
//
//   cmake -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//         -DVIRELO_BUILD_TESTS=ON -DVIRELO_BUILD_FUZZER=ON
//   cmake --build build/fuzz --target StateFuzzer
//   build/fuzz/tests/processor/StateFuzzer -max_len=4096 -dict=tests/processor/StateFuzzer.dict corpus/
//
// The dictionary holds the markup tokens of the regular fuzzing test (StateFuzzTests.cpp).

#include "processor/VireloDelayAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

namespace
{

std::vector<float> plainValues (VireloDelayAudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (ranged->convertFrom0to1 (ranged->getValue()));

    return values;
}

void check (bool condition)
{
    if (! condition)
        std::abort();
}

struct FuzzTarget
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    VireloDelayAudioProcessor processor;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static FuzzTarget target;
    auto& processor = target.processor;

    const auto valuesBefore = plainValues (processor);
    const auto programBefore = processor.getCurrentProgram();
    const auto leftBefore = processor.getLeftDelayTimeMs();
    const auto rightBefore = processor.getRightDelayTimeMs();
    const auto liveTree = processor.parameters.state;

    processor.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    if (processor.parameters.state == liveTree)
    {
        check (plainValues (processor) == valuesBefore);
        check (processor.getCurrentProgram() == programBefore);
        check (processor.getLeftDelayTimeMs() == leftBefore && processor.getRightDelayTimeMs() == rightBefore);
        return 0;
    }

    for (auto value : plainValues (processor))
        check (std::isfinite (value));

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    VireloDelayAudioProcessor copy;
    copy.setStateInformation (saved.getData(), (int) saved.getSize());
    check (plainValues (copy) == plainValues (processor));
    check (copy.getCurrentProgram() == processor.getCurrentProgram());
    return 0;
}
