#pragma once

#include "engine/DelayEngine.h"

/** Lets the engine tests see what no output can show: the exact length of the delay lines; and
    run the engine with its narrowest lanes on a processor that has wider ones. */
struct DelayEngineTestAccess
{
    static const std::vector<float>& line (const DelayEngine& engine, int side)   { return engine.delayLines[side]; }

    /** Until the next prepare(), the engine works four floats at a time whatever the processor. */
    static void useNarrowLanes (DelayEngine& engine)                              { engine.wideLanes = false; }
};
