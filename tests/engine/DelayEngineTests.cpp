/*
 * Runs one stereo block through an unprepared engine and asserts nothing.
 */
#include "engine/DelayEngine.h"

#include <gtest/gtest.h>

TEST (DelayEngine, Placeholder)
{
    DelayEngine engine;
    juce::AudioBuffer<float> buffer (2, 16);
    engine.process (buffer);
}
