#include "processor/VireloDelayAudioProcessor.h"

#include "editor/VireloDelayAudioProcessorEditor.h"

VireloDelayAudioProcessor::VireloDelayAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

VireloDelayAudioProcessor::~VireloDelayAudioProcessor() = default;

const juce::String VireloDelayAudioProcessor::getName() const { return "Virelo Delay"; }
void VireloDelayAudioProcessor::prepareToPlay (double, int) {}
void VireloDelayAudioProcessor::releaseResources() {}

void VireloDelayAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    midi.clear();
}

double VireloDelayAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VireloDelayAudioProcessor::acceptsMidi() const { return false; }
bool VireloDelayAudioProcessor::producesMidi() const { return false; }
bool VireloDelayAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VireloDelayAudioProcessor::createEditor()
{
    return new VireloDelayAudioProcessorEditor (*this);
}

bool VireloDelayAudioProcessor::hasEditor() const { return true; }
int VireloDelayAudioProcessor::getNumPrograms() { return 1; }
int VireloDelayAudioProcessor::getCurrentProgram() { return 0; }
void VireloDelayAudioProcessor::setCurrentProgram (int) {}
const juce::String VireloDelayAudioProcessor::getProgramName (int) { return "Studio Default"; }
void VireloDelayAudioProcessor::changeProgramName (int, const juce::String&) {}
void VireloDelayAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void VireloDelayAudioProcessor::setStateInformation (const void*, int) {}

bool VireloDelayAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo())
        && layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VireloDelayAudioProcessor();
}
