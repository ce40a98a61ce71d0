#pragma once

#include "engine/DelayEngine.h"

/** Lets the engine tests look at the engine's private state. */
struct DelayEngineTestAccess
{
    static const std::vector<float>& line (const DelayEngine& engine, int side)   { return engine.delayLines[side]; }
    static double sampleRate (const DelayEngine& engine)                          { return engine.sampleRate; }
    static const EngineParameters& parameters (const DelayEngine& engine)         { return engine.params; }
    static int writePosition (const DelayEngine& engine)                          { return engine.writePosition; }
    static double lfoPhase (const DelayEngine& engine)                            { return engine.lfoPhase; }
    static double currentDelay (const DelayEngine& engine, int side)              { return engine.currentDelaySamples[side]; }
    static double targetDelay (const DelayEngine& engine, int side)               { return engine.targetDelaySamples[side]; }
    static double velocity (const DelayEngine& engine, int side)                  { return engine.delayVelocity[side]; }
    static bool highPassOn (const DelayEngine& engine)                            { return engine.highPassActive == 1.0f; }
    static bool lowPassOn (const DelayEngine& engine)                             { return engine.lowPassActive == 1.0f; }
    static const DelayEngine::Smoother& mix (const DelayEngine& engine)           { return engine.smoothedMix; }

    static bool anySmoothing (const DelayEngine& engine)
    {
        for (auto* smoother : { &engine.smoothedFeedback, &engine.smoothedMix, &engine.smoothedWidth,
                                &engine.smoothedOutputGain, &engine.bypassMix, &engine.smoothedCharacterAmount,
                                &engine.smoothedModRate, &engine.smoothedModDepth, &engine.smoothedDuck,
                                &engine.smoothedHighPassCoefficient, &engine.smoothedLowPassCoefficient,
                                &engine.smoothedHighPassActive, &engine.smoothedLowPassActive })
            if (smoother->isSmoothing())
                return true;

        return false;
    }
};
