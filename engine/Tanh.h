#pragma once

/*  The Tape character's tanh (engine/Tanh-inl.h), for code that is not built for each instruction
    set: the engine's tests and its per-sample model. Both give exactly the bits that the engine's
    lanes give, on every instruction set. */
namespace virelo
{
    /** tanh of one float, within one unit in the last place of the correctly rounded result. */
    float tanhOf (float x) noexcept;

    /** output[i] = tanhOf (input[i]) for i in [0, count), with the widest lanes that the processor
        has (or that a test allows); the arrays may be the same. */
    void tanhOfEach (const float* input, float* output, int count) noexcept;
}
