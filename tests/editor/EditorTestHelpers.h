#pragma once

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"

#include <gtest/gtest.h>

namespace virelo::test
{

namespace palette = virelo::palette;
using Editor = VireloDelayAudioProcessorEditor;

/** Paints a component with its children into a transparent software image, magnified by
    scale so that thin lines cover whole pixels. */
juce::Image renderComponent (juce::Component& component, float scale = 1.0f);

/** The colour of the image pixel at a point given in the component's own coordinates. */
juce::Colour pixelAt (const juce::Image& image, float x, float y, float scale = 1.0f);

/** Succeeds when two colours differ by at most tolerance in every premultiplied channel. */
testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 3);

/** What a translucent colour looks like drawn over an opaque one. */
juce::Colour over (juce::Colour base, juce::Colour top);

/** Presses and releases the left mouse button at a point of root, delivered to the component
    that JUCE's hit test finds there, as the mouse input source would. */
void click (juce::Component& root, juce::Point<int> position);

/** A fixture owning the editor's look and feel, which the controls under test use. */
class EditorControlTest : public testing::Test
{
protected:
    VireloDelayAudioProcessorEditor::VireloLookAndFeel lookAndFeel;
};

} // namespace virelo::test
