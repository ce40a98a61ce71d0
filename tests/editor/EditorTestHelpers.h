#pragma once

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"
#include "processor/ParameterLayout.h"
#include "processor/VireloDelayAudioProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace virelo::test
{

namespace ids = virelo::parameterIDs;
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

/** Succeeds when a preset selector looks exactly like a fresh one of its size showing this name. */
testing::AssertionResult showsPresetName (juce::Component& presetSelector, const juce::String& name);

/** Sets a parameter, given in its own unit, the way JUCE's VST3 client applies a host's edit. */
void hostWrite (VireloDelayAudioProcessor& processor, const char* parameterID, float value);

/** A text as a component painted it: its characters, read back from the glyphs drawn, and the
    box its glyphs fill as far as the painting's clip lets them, in pixels of the component at
    scale 1. */
struct PaintedText
{
    juce::String text;
    juce::Rectangle<float> area;
};

/** Paints a component with its children, as renderComponent does, and returns the texts drawn,
    in the order drawn. The glyphs of one drawText call on one line make one text; spaces are
    read from the gaps between glyphs. */
std::vector<PaintedText> paintTexts (juce::Component& component);

/** The texts drawn with their middle inside an area of the component. */
juce::StringArray textsWithin (const std::vector<PaintedText>& texts, juce::Rectangle<int> area);

/** Collects the repaint requests that reach a visible component from itself and its children,
    without a window: JUCE hands each request to the component's cached image, which this
    replaces while it lives. Requests of hidden components stop before they get here. */
class RepaintRecorder
{
public:
    explicit RepaintRecorder (juce::Component& componentToWatch);
    ~RepaintRecorder();

    void clear();

    /** Every area asked for since the last clear, in the component's coordinates. */
    juce::RectangleList<int> areas;

    /** How often the whole component was asked to repaint itself. */
    int numWholeRepaints = 0;

private:
    class CachedImageHook;

    juce::Component::SafePointer<juce::Component> component;
};

/** A fixture owning the editor's look and feel, which the controls under test use. */
class EditorControlTest : public testing::Test
{
protected:
    VireloDelayAudioProcessorEditor::VireloLookAndFeel lookAndFeel;
};

/** A processor with its editor opened as a host opens it, at the design size of 1280 by 797. */
class EditorTest : public testing::Test
{
protected:
    EditorTest();
    ~EditorTest() override;

    /** Opens and closes the editor as JUCE's plug-in clients do: the processor hands out its
        editor, and is told before the editor is deleted. */
    void openEditor();
    void closeEditor();

    /** The editor's direct child with this name (knobs, selectors and buttons all have one). */
    juce::Component& child (const juce::String& name) const;

    template <typename ComponentType>
    ComponentType& child (const juce::String& name) const
    {
        return dynamic_cast<ComponentType&> (child (name));
    }

    /** The editor's direct children of one type, in the order they were added. */
    template <typename ComponentType>
    std::vector<ComponentType*> childrenOfType() const
    {
        std::vector<ComponentType*> found;

        for (auto* component : editor->getChildren())
            if (auto* typed = dynamic_cast<ComponentType*> (component))
                found.push_back (typed);

        return found;
    }

    /** Sets a parameter of the fixture's processor, given in its own unit, as a host's edit. */
    void hostWrite (const char* parameterID, float value);

    /** The parameter's raw value, in its own unit. */
    float rawValue (const char* parameterID) const;

    VireloDelayAudioProcessor processor;
    std::unique_ptr<Editor> editor;
};

/** Records the parameter notifications a host receives, in order: "begin i", "value i v" and
    "end i" for the parameter at index i. */
class EditRecorder : public juce::AudioProcessorListener
{
public:
    explicit EditRecorder (juce::AudioProcessor& processorToWatch);
    ~EditRecorder() override;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    /** How many gestures have begun. */
    int getNumGestures() const;

    juce::StringArray events;

private:
    juce::AudioProcessor& processor;
};

/** Calls counted on top of whatever a control's callback already does. */
template <typename... Args>
void countCalls (std::function<void (Args...)>& callback, int& counter)
{
    callback = [original = callback, &counter] (Args... args)
    {
        ++counter;

        if (original != nullptr)
            original (args...);
    };
}

} // namespace virelo::test
