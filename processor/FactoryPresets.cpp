#include "processor/VireloDelayAudioProcessor.h"

// Temporary: a single program until the factory presets, tap tempo and parameter writes land.
void VireloDelayAudioProcessor::setParameterValue (const char*, float) {}
void VireloDelayAudioProcessor::tapTempo() {}
void VireloDelayAudioProcessor::applyFactoryPreset (int) {}
juce::StringArray VireloDelayAudioProcessor::getFactoryPresetNames() const { return { "Studio Default" }; }
void VireloDelayAudioProcessor::setTapClock (std::function<std::int64_t()> clock) { tapClock = std::move (clock); }
int VireloDelayAudioProcessor::getNumPrograms() { return 1; }
int VireloDelayAudioProcessor::getCurrentProgram() { return 0; }
void VireloDelayAudioProcessor::setCurrentProgram (int) {}
const juce::String VireloDelayAudioProcessor::getProgramName (int index) { return index == 0 ? "Studio Default" : ""; }
void VireloDelayAudioProcessor::changeProgramName (int, const juce::String&) {}
