#include "engine/DelayEngine.h"

// Temporary stubs so the plug-in links while the engine is being written.
void DelayEngine::prepare (double, int, int) {}
void DelayEngine::reset() noexcept {}
void DelayEngine::setParameters (const EngineParameters& newParameters, bool) noexcept { params = newParameters; }
void DelayEngine::process (juce::AudioBuffer<float>&) noexcept {}
float softClip (float x) noexcept { return x; }
