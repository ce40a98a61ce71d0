/*
 * Shared helpers for the VST3 tests. The fixture creates a host and one instance per test, and
 * fails at once when either cannot be made. Further helpers convert parameter texts, send values
 * in a process call, compute the client's parameter IDs, and build or inspect test audio.
 */
#include "Vst3TestSupport.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace virelo::test
{

using namespace Steinberg;

Vst::ParamID juceParameterId (const std::string& stringId)
{
    // Unsigned arithmetic wraps modulo 2^32, so long IDs overflow harmlessly. For example, "ab"
    // gives 0, then 97, then 31 × 97 + 98 = 3105.
    uint32 hash = 0;

    for (auto character : stringId)
        hash = 31u * hash + (uint32) (unsigned char) character;

    // Clearing the top bit keeps the ID within 31 bits.
    return hash & 0x7fffffffu;
}

// Layout order. Expected text tables in the tests index into this array, so its order must match
// them.
const std::array<const char*, 18> parameterStringIds { "sync", "delayMs", "division", "rightDelayMs", "rightDivision",
                                                       "feedback", "mix", "highPass", "lowPass", "modRate", "modDepth",
                                                       "duck", "character", "characterAmount", "routing", "width",
                                                       "outputGain", "bypass" };

//==============================================================================
void Vst3InstanceTest::SetUp()
{
    host = std::make_unique<Vst3Host>();
    ASSERT_TRUE (host->isLoaded()) << host->getError();

    instance = host->createInstance();
    ASSERT_TRUE (instance->isValid()) << instance->getError();
}

Vst::ParamValue Vst3InstanceTest::valueForText (const char* stringId, const std::string& text) const
{
    // Asks the controller to parse the text into a normalised value for that parameter.
    const auto value = instance->getParameterValueForText (juceParameterId (stringId), text);
    EXPECT_TRUE (value.has_value()) << stringId << " does not take the text " << text;
    // After recording the failure, 0.0 lets the test go on.
    return value.value_or (0.0);
}

std::string Vst3InstanceTest::currentText (Vst::ParamID id) const
{
    // Converts the controller's own current value, not the processor's.
    return instance->getParameterText (id, instance->getParameter (id));
}

void Vst3InstanceTest::sendToProcessor (const std::vector<std::pair<Vst::ParamID, Vst::ParamValue>>& values)
{
    ParameterChanges changes;

    for (const auto& [id, value] : values)
        changes.add (id, 0, value);

    EXPECT_EQ (instance->flushParameters (changes), kResultOk);
}

//==============================================================================
AudioChannels makeImpulse (int numChannels, int length, int position)
{
    // The position must be below length, since it is indexed without a check.
    AudioChannels audio ((size_t) numChannels, std::vector<float> ((size_t) length));

    for (auto& channel : audio)
        channel[(size_t) position] = 1.0f;

    return audio;
}

AudioChannels makeNoise (int numChannels, int length, float level, unsigned int seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-level, level);
    AudioChannels audio ((size_t) numChannels, std::vector<float> ((size_t) length));

    for (auto& channel : audio)
        for (auto& sample : channel)
            sample = distribution (generator);

    return audio;
}

int findPeak (const std::vector<float>& channel, int from, int to)
{
    const auto begin = channel.begin() + from;
    // Compares magnitudes, so a negative peak counts; ties give the first. When from equals to,
    // the result is to.
    const auto peak = std::max_element (begin, channel.begin() + to,
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    return (int) std::distance (channel.begin(), peak);
}

bool allFinite (const AudioChannels& audio)
{
    return std::all_of (audio.begin(), audio.end(), [] (const auto& channel)
    {
        // Any NaN or infinity in any channel makes the result false; empty audio gives true.
        return std::all_of (channel.begin(), channel.end(), [] (float sample) { return std::isfinite (sample); });
    });
}

} // namespace virelo::test
