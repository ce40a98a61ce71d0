#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/EngineParameters.h"

class DelayEngine
{
public:
    void process (juce::AudioBuffer<float>&) {}
};
