#pragma once

#include "editor/VireloDelayAudioProcessorEditor.h"

#include <atomic>

/** A pair of peak level bars (left and right) with a dB scale from 0 to -48 dB, drawn in a
    90 by 193 unit space stretched to the control's size. The input meter has its bars on
    the right and the scale on the left; the output meter the other way round. */
class VireloDelayAudioProcessorEditor::LevelMeter : public juce::Component
{
public:
    /** The levels (dBFS) are read at each paint and must outlive the meter. */
    LevelMeter (VireloLookAndFeel& lookAndFeelToUse,
                const std::atomic<float>& leftLevelDbToShow,
                const std::atomic<float>& rightLevelDbToShow,
                bool isInputMeter);

    void paint (juce::Graphics& g) override;

    /** Draws one bar of eighteen segments with its left edge at x, in design units. */
    static void drawMeterBar (juce::Graphics& g, float x, float levelDb);

private:
    VireloLookAndFeel& lookAndFeelRef;
    const std::atomic<float>* leftLevelDb;
    const std::atomic<float>* rightLevelDb;
    bool isInput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
