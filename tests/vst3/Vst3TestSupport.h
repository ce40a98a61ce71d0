#pragma once

#include "helpers/Vst3Host.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace virelo::test
{

/** The host parameter ID that JUCE's VST3 client gives a parameter: the string ID hashed with
    the multiplier 31 over its characters, kept to 31 bits. Hosts store these IDs in their
    projects' automation, so they must never change. */
Steinberg::Vst::ParamID juceParameterId (const std::string& stringId);

/** The client's program-change parameter ('prst'). */
constexpr Steinberg::Vst::ParamID programParameterId = 0x70727374;

/** The eighteen string IDs in layout order. */
extern const std::array<const char*, 18> parameterStringIds;

/** A loaded module and one instance of the plug-in, created, initialised and connected. */
class Vst3InstanceTest : public ::testing::Test
{
protected:
    void SetUp() override;

    /** The normalised value the controller gives for a typed text (fails the test if it gives none). */
    Steinberg::Vst::ParamValue valueForText (const char* stringId, const std::string& text) const;

    /** The controller's text for the parameter's current value, as a generic host editor shows it. */
    std::string currentText (Steinberg::Vst::ParamID id) const;

    /** Sends parameter values to the processor the way a host does, in a process call of its own. */
    void sendToProcessor (const std::vector<std::pair<Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue>>& values);

    std::unique_ptr<Vst3Host> host;
    std::unique_ptr<Vst3Instance> instance;
};

/** The same, for a test run once for each of a list of cases. */
template <typename Case>
class Vst3ParamTest : public Vst3InstanceTest,
                      public ::testing::WithParamInterface<Case>
{
};

//==============================================================================
/** numChannels channels of silence with a unit impulse at the given sample in each. */
AudioChannels makeImpulse (int numChannels, int length, int position);

/** numChannels channels of white noise at the given peak level, from a fixed seed. */
AudioChannels makeNoise (int numChannels, int length, float level, unsigned int seed = 1);

/** The index of the largest magnitude in [from, to) of a channel. */
int findPeak (const std::vector<float>& channel, int from, int to);

bool allFinite (const AudioChannels& audio);

} // namespace virelo::test
