#include "processor/VireloDelayAudioProcessor.h"

// Temporary: no saved state until the state format lands.
void VireloDelayAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void VireloDelayAudioProcessor::setStateInformation (const void*, int) {}
