#include "EditorTestHelpers.h"

#include "HostErrorHandling.h"

#include "editor/PresetSelector.h"

namespace virelo::test
{

juce::Image renderComponent (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, false);
    return image;
}

juce::Colour pixelAt (const juce::Image& image, float x, float y, float scale)
{
    return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}

testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto a = actual.getPixelARGB();
    const auto e = expected.getPixelARGB();
    const auto difference = juce::jmax (std::abs ((int) a.getAlpha() - (int) e.getAlpha()),
                                        std::abs ((int) a.getRed() - (int) e.getRed()),
                                        std::abs ((int) a.getGreen() - (int) e.getGreen()),
                                        std::abs ((int) a.getBlue() - (int) e.getBlue()));

    if (difference <= tolerance)
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "colour " << actual.toDisplayString (true)
                                       << " differs from " << expected.toDisplayString (true)
                                       << " by " << difference;
}

juce::Colour over (juce::Colour base, juce::Colour top)
{
    return base.overlaidWith (top);
}

void click (juce::Component& root, juce::Point<int> position)
{
    // Mouse clicks reach only what is on screen, where a control may take the keyboard focus;
    // a control or editor under test has no window of its own, so it gets one for the click.
    root.setVisible (true);
    const auto addedToDesktop = ! root.isShowing();

    if (addedToDesktop)
    {
        installHostErrorHandling();
        root.addToDesktop (0);
    }

    auto* target = root.getComponentAt (position);
    ASSERT_NE (target, nullptr);

    const auto local = target->getLocalPoint (&root, position).toFloat();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();

    const auto event = [&] (juce::ModifierKeys modifiers)
    {
        return juce::MouseEvent (source, local, modifiers, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                 target, target, now, local, now, 1, false);
    };

    target->mouseDown (event (juce::ModifierKeys::leftButtonModifier));
    target->mouseUp (event ({}));

    if (addedToDesktop)
        root.removeFromDesktop();
}

testing::AssertionResult showsPresetName (juce::Component& presetSelector, const juce::String& name)
{
    VireloDelayAudioProcessorEditor::VireloLookAndFeel lookAndFeel;
    VireloDelayAudioProcessorEditor::PresetSelector reference (lookAndFeel);
    reference.setSize (presetSelector.getWidth(), presetSelector.getHeight());
    reference.setPresetName (name);

    const auto actual = renderComponent (presetSelector);
    const auto expected = renderComponent (reference);

    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            if (actual.getPixelAt (x, y) != expected.getPixelAt (x, y))
                return testing::AssertionFailure() << "it does not show " << name << ": pixel ("
                                                   << x << ", " << y << ") differs";

    return testing::AssertionSuccess();
}

void hostWrite (VireloDelayAudioProcessor& processor, const char* parameterID, float value)
{
    auto* parameter = processor.parameters.getParameter (parameterID);
    ASSERT_NE (parameter, nullptr) << parameterID;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

//==============================================================================
EditRecorder::EditRecorder (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
{
    processor.addListener (this);
}

EditRecorder::~EditRecorder()
{
    processor.removeListener (this);
}

void EditRecorder::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    events.add ("value " + juce::String (index) + " " + juce::String (value));
}

void EditRecorder::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    events.add ("begin " + juce::String (index));
}

void EditRecorder::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    events.add ("end " + juce::String (index));
}

int EditRecorder::getNumGestures() const
{
    int count = 0;

    for (const auto& event : events)
        if (event.startsWith ("begin "))
            ++count;

    return count;
}

//==============================================================================
EditorTest::EditorTest()
{
    openEditor();
}

EditorTest::~EditorTest()
{
    closeEditor();
}

void EditorTest::openEditor()
{
    editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
}

void EditorTest::closeEditor()
{
    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());

    editor.reset();
}

juce::Component& EditorTest::child (const juce::String& name) const
{
    for (auto* component : editor->getChildren())
        if (component->getName() == name)
            return *component;

    ADD_FAILURE() << "the editor has no child named " << name;
    return *editor;
}

void EditorTest::hostWrite (const char* parameterID, float value)
{
    virelo::test::hostWrite (processor, parameterID, value);
}

float EditorTest::rawValue (const char* parameterID) const
{
    return processor.parameters.getRawParameterValue (parameterID)->load();
}

} // namespace virelo::test
