#include "editor/VireloDelayAudioProcessorEditor.h"

#include "processor/VireloDelayAudioProcessor.h"

VireloDelayAudioProcessorEditor::VireloDelayAudioProcessorEditor (VireloDelayAudioProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit)
{
    setSize (1280, 797);
}

VireloDelayAudioProcessorEditor::~VireloDelayAudioProcessorEditor() = default;

void VireloDelayAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
