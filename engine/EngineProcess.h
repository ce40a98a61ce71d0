#pragma once

#include "engine/EngineState.h"

namespace virelo
{
    /** Processes numSamples samples of one channel (left and right the same) or two in place,
        advancing the engine's state as the delay engine describes. */
    using ProcessFunction = void (*) (EngineState& state, float* left, float* right, int numSamples, bool stereo);

    /** The processing built for the best instruction set that this processor has, chosen now:
        a test can restrict the choice with hwy::SetSupportedTargetsForTest(). */
    ProcessFunction chooseProcessFunction() noexcept;

    /** The name of the instruction set that chooseProcessFunction() chooses now, such as "AVX2". */
    const char* chosenInstructionSetName() noexcept;
}
