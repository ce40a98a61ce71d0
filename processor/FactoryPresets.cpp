#include "processor/VireloDelayAudioProcessor.h"

#include "processor/ParameterLayout.h"

#include <chrono>
#include <iterator>

namespace
{

namespace ids = virelo::parameterIDs;

/** The stored values of one factory preset, in real units, in the order of presetColumns. */
struct FactoryPreset
{
    float values[17];
};

/** The parameters a preset stores, in the order they are written; "bypass" is not stored
    but switched off between "outputGain" and "rightDelayMs". */
constexpr const char* presetColumns[] { ids::sync, ids::delayMs, ids::division, ids::feedback, ids::mix,
                                        ids::highPass, ids::lowPass, ids::modRate, ids::modDepth, ids::duck,
                                        ids::character, ids::characterAmount, ids::routing, ids::width,
                                        ids::outputGain, ids::rightDelayMs, ids::rightDivision };

constexpr int columnsBeforeBypass = 15;

constexpr FactoryPreset factoryPresets[] {
    //  sync  delay    div  fdbk   mix    HP      LP        rate   depth  duck   char  amt    route  width  gain  right    rdiv
    { { 1.0f, 375.0f, 5.0f, 0.38f, 0.42f, 120.0f, 8000.0f,  0.35f, 0.24f, 0.32f, 1.0f, 0.50f, 0.0f, 1.00f, 0.0f, 500.0f, 7.0f } }, // Studio Default
    { { 1.0f, 500.0f, 7.0f, 0.28f, 0.30f, 80.0f,  16000.0f, 0.20f, 0.05f, 0.15f, 0.0f, 0.00f, 0.0f, 1.00f, 0.0f, 750.0f, 8.0f } }, // Clean Quarter
    { { 0.0f, 110.0f, 7.0f, 0.18f, 0.28f, 140.0f, 6500.0f,  1.20f, 0.12f, 0.08f, 1.0f, 0.65f, 0.0f, 0.80f, 0.0f, 165.0f, 7.0f } }, // Tape Slap
    { { 1.0f, 250.0f, 4.0f, 0.46f, 0.46f, 250.0f, 4800.0f,  0.55f, 0.38f, 0.22f, 2.0f, 0.70f, 1.0f, 1.25f, 0.0f, 375.0f, 5.0f } }, // Lo-Fi Drift
    { { 1.0f, 750.0f, 8.0f, 0.64f, 0.52f, 180.0f, 7200.0f,  0.18f, 0.18f, 0.45f, 1.0f, 0.45f, 2.0f, 1.40f, 0.0f, 750.0f, 8.0f } }, // Ping-Pong Wash
};

constexpr const char* factoryPresetNames[] { "Studio Default", "Clean Quarter", "Tape Slap", "Lo-Fi Drift", "Ping-Pong Wash" };

static_assert (std::size (factoryPresets) == std::size (factoryPresetNames));
static_assert (std::size (FactoryPreset {}.values) == std::size (presetColumns));

constexpr double shortestTapMs = 80.0;
constexpr double longestTapMs = 2000.0;

std::int64_t steadyClockNanoseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds> (now).count();
}

} // namespace

//==============================================================================
void VireloDelayAudioProcessor::setParameterValue (const char* parameterID, float value)
{
    if (auto* parameter = parameters.getParameter (parameterID))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

void VireloDelayAudioProcessor::setTapClock (std::function<std::int64_t()> clock)
{
    tapClock = std::move (clock);
}

void VireloDelayAudioProcessor::tapTempo()
{
    const auto now = tapClock != nullptr ? tapClock() : steadyClockNanoseconds();

    // Every tap becomes the reference for the next one, whether it is accepted or not.
    const auto previous = lastTapTimeNs.exchange (now);

    if (previous <= 0 || previous >= now)
        return;

    const auto intervalMs = (double) (now - previous) / 1.0e6;

    if (intervalMs < shortestTapMs || intervalMs > longestTapMs)
        return;

    const auto tappedMs = (float) intervalMs;
    setParameterValue (ids::sync, 0.0f);
    setParameterValue (ids::delayMs, tappedMs);

    // The read-outs show the tapped time at once; the next audio block recomputes it.
    currentLeftDelayMs.store ((double) tappedMs, std::memory_order_relaxed);
}

//==============================================================================
void VireloDelayAudioProcessor::applyFactoryPreset (int index)
{
    if ((size_t) index >= std::size (factoryPresets))
        return;

    const auto& preset = factoryPresets[(size_t) index];

    for (size_t column = 0; column < std::size (presetColumns); ++column)
    {
        if (column == columnsBeforeBypass)
            setParameterValue (ids::bypass, 0.0f);

        setParameterValue (presetColumns[column], preset.values[column]);
    }

    currentProgram = index;
    updateEffectiveDelayTimes();
}

juce::StringArray VireloDelayAudioProcessor::getFactoryPresetNames() const
{
    return juce::StringArray (factoryPresetNames, (int) std::size (factoryPresetNames));
}

//==============================================================================
int VireloDelayAudioProcessor::getNumPrograms()
{
    return (int) std::size (factoryPresetNames);
}

int VireloDelayAudioProcessor::getCurrentProgram()
{
    return currentProgram;
}

void VireloDelayAudioProcessor::setCurrentProgram (int index)
{
    applyFactoryPreset (index);
}

const juce::String VireloDelayAudioProcessor::getProgramName (int index)
{
    return (unsigned int) index < std::size (factoryPresetNames) ? juce::String (factoryPresetNames[index]) : juce::String();
}

void VireloDelayAudioProcessor::changeProgramName (int, const juce::String&)
{
    // The factory presets' names are fixed.
}
