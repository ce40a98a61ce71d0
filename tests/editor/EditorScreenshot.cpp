#include "editor/VireloDelayAudioProcessorEditor.h"
#include "processor/VireloDelayAudioProcessor.h"

#include <iostream>

// Writes a picture of the editor at its design size to the PNG file named on the command line:
// the editor as it opens on a fresh instance, after a second of a sine tone has passed through
// it so that the meters show a level. Drawn with JUCE's software renderer, as the tests draw it.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: EditorScreenshot output.png\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    VireloDelayAudioProcessor processor;
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 480;
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < 100; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i,
                                  0.25f * std::sin (juce::MathConstants<float>::twoPi * 220.0f
                                                    * (float) (block * blockSize + i) / (float) sampleRate));

        processor.processBlock (buffer, midi);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
    }

    processor.editorBeingDeleted (editor.get());
    editor.reset();

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
