#pragma once

/** A plain snapshot of everything the delay engine needs for one block, in real units.
    The processor fills one per block from its parameters; the engine limits its own copy. */
struct EngineParameters
{
    double leftDelayMs = 375.0;
    double rightDelayMs = 500.0;
    float feedback = 0.38f;
    float mix = 0.42f;
    float highPassHz = 120.0f;
    float lowPassHz = 8000.0f;
    float modRateHz = 0.35f;
    float modDepth = 0.24f;
    float duck = 0.32f;
    float characterAmount = 0.5f;
    float width = 1.0f;
    float outputGainDb = 0.0f;
    int character = 1;
    int routing = 0;
    bool bypass = false;
};
