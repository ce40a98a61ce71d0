#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace virelo::ui
{

/** A chevron button that steps to the previous (direction 0) or next preset. It draws
    itself completely: a light wash when hovered or pressed, the chevron, and a ring while
    it has keyboard focus. */
class PresetStepButton : public juce::Button
{
public:
    PresetStepButton (int stepDirection, juce::Colour chevronColour, juce::Colour focusRingColour);
    ~PresetStepButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    int direction;
    juce::Colour arrowColour;
    juce::Colour focusColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetStepButton)
};

} // namespace virelo::ui
