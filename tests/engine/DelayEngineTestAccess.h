#pragma once

#include "engine/DelayEngine.h"

/** Lets the engine tests see what no output can show: the exact length of the delay lines. */
struct DelayEngineTestAccess
{
    static const std::vector<float>& line (const DelayEngine& engine, int side)   { return engine.state.delayLines[side]; }
};
