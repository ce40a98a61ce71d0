#pragma once

/*  The engine's double-precision sine, one value or an array at a time, for code outside the
    engine's per-target code (which includes engine/Sine-inl.h and calls its sineOf on its own
    lanes). Every way gives the same bits for the same phase.

    For every phase in [0, 8), which holds all the phases the modulation makes, the result is
    within one unit in the last place of the exact sine: the correctly rounded sine or the double
    next to it. Outside [0, 8) only this is promised: nothing undefined and no crash, NaN for a
    phase that is not a number or infinite, and a finite value or NaN for any finite phase. */
namespace virelo
{
    /** sin(phase) for a single phase: the bits that sinesOf() and every target's lanes give. */
    double sineOf (double phase) noexcept;

    /** sines[i] = sineOf (phases[i]) for i in [0, count), whole vectors of the widest lanes the
        processor has while they fit and the rest one at a time; the arrays may be the same. */
    void sinesOf (const double* phases, double* sines, int count) noexcept;
}
