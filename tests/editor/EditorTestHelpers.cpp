/*
 * Shared helpers for the editor tests: rendering components to software images, comparing colours,
 * clicking, writing parameters as a host, and reading painted text back. EditorTest opens an
 * editor on its processor in its constructor and closes it in its destructor, and tests may close
 * and reopen it in between. paintTexts paints through GlyphRecordingRenderer, which captures each
 * glyph with its font, clip and transform. readTexts then maps glyph numbers back to characters
 * through a GlyphTable built per font from printable ASCII, and joins neighbouring glyphs into
 * strings. RepaintRecorder installs a cached-image hook to log invalidated areas, and EditRecorder
 * listens to the processor for value changes and gestures.
 */
#include "EditorTestHelpers.h"

#include "HostErrorHandling.h"

#include "editor/PresetSelector.h"

#include <map>
#include <optional>

namespace virelo::test
{

namespace
{

/** One glyph as a renderer was asked to draw it. */
struct DrawnGlyph
{
    // Glyph index in its font, mapped back to a character by GlyphTable.
    int number;
    // The font in effect when the glyph was drawn; readTexts keys its tables on it and joins
    // glyphs only if their fonts are equal.
    juce::Font font;
    juce::Point<float> position;        // the glyph's origin, in the drawing's own coordinates
    juce::Rectangle<int> clip;          // what the drawing could reach, in the same coordinates
    juce::AffineTransform toComponent;  // from the drawing's coordinates to the component's pixels
    int call;                           // the glyphs of one drawing call share this
};

/** A character's glyph in a font, and how far it advances. */
struct GlyphOfCharacter
{
    int number;
    // Horizontal advance; readTexts uses it for box widths and for turning gaps into spaces.
    float advance;
};

// The only code here that differs between JUCE versions: how a font's glyph for a character is
// found, and how a renderer is handed glyphs (JUCE 8: those of one drawing call together,
// spaces included; JUCE 7: one at a time, without spaces).
#if JUCE_MAJOR_VERSION >= 8
std::optional<GlyphOfCharacter> findGlyph (const juce::Font& font, juce::juce_wchar character)
{
    // Lays out the one character and accepts it only if it gives exactly one glyph; any other
    // count leaves the character out of the table.
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, juce::String::charToString (character), 0.0f, 0.0f);

    if (arrangement.getNumGlyphs() != 1)
        return {};

    const auto& glyph = arrangement.getGlyph (0);
    // The advance is taken as the width between the glyph's left and right edges.
    return GlyphOfCharacter { glyph.getGlyphIndex(), glyph.getRight() - glyph.getLeft() };
}
#else
std::optional<GlyphOfCharacter> findGlyph (const juce::Font& font, juce::juce_wchar character)
{
    juce::Array<int> numbers;
    juce::Array<float> offsets;
    font.getGlyphPositions (juce::String::charToString (character), numbers, offsets);

    if (numbers.size() != 1)
        return {};

    // getGlyphPositions returns one more offset than glyphs, so the second offset minus the first
    // is the advance.
    return GlyphOfCharacter { numbers[0], offsets[1] - offsets[0] };
}
#endif

/** A software renderer that also keeps every glyph it draws. */
class GlyphRecordingRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit GlyphRecordingRenderer (const juce::Image& image) : LowLevelGraphicsSoftwareRenderer (image) {}

   #if JUCE_MAJOR_VERSION >= 8
    void drawGlyphs (juce::Span<const uint16_t> glyphNumbers, juce::Span<const juce::Point<float>> positions,
                     const juce::AffineTransform& transform) override
    {
        // Each position is mapped by the call's transform into the renderer's coordinates, before
        // the renderer's own transform stack.
        for (size_t i = 0; i < glyphNumbers.size(); ++i)
            record ((int) glyphNumbers[i], positions[i].transformedBy (transform));

        // Raised after recording, so all glyphs of one call share a call number and the next call
        // gets a new one.
        ++numCalls;
        LowLevelGraphicsSoftwareRenderer::drawGlyphs (glyphNumbers, positions, transform);
    }
   #else
    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        // The glyph's origin moved by its transform gives its position. numCalls is not advanced
        // in this branch, so every glyph has call 0, and joining rests on font, transform,
        // baseline and gap.
        record (glyphNumber, juce::Point<float>().transformedBy (transform));
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }
   #endif

    // Every glyph drawn, in drawing order; readTexts depends on this order to join neighbours.
    std::vector<DrawnGlyph> glyphs;

private:
    void record (int glyphNumber, juce::Point<float> position)
    {
        // Captures the renderer's current transform and clip, so readTexts can clip the glyph box
        // and map it to component pixels.
        glyphs.push_back ({ glyphNumber, getFont(), position, getClipBounds(), stack->transform.getTransform(), numCalls });
    }

    int numCalls = 0;
};

/** What the glyphs of one font stand for: the character of each glyph number, and the advance
    of each character. */
struct GlyphTable
{
    explicit GlyphTable (const juce::Font& font)
    {
        // Only characters 32 to 126 are looked up, so a glyph of any other character reads as '?'.
        for (juce::juce_wchar c = 32; c < 127; ++c)
        {
            if (const auto glyph = findGlyph (font, c))
            {
                // emplace keeps the first entry for a glyph number, so if two characters share a
                // glyph the lower code wins.
                characters.emplace (glyph->number, c);
                advances[c] = glyph->advance;
            }
        }
    }

    float advanceOf (juce::juce_wchar c) const
    {
        const auto found = advances.find (c);
        // A character missing from the table has advance zero.
        return found != advances.end() ? found->second : 0.0f;
    }

    std::map<int, juce::juce_wchar> characters;
    std::map<juce::juce_wchar, float> advances;
};

/** Reads the drawn glyphs back as texts: glyphs that follow one another on one line in one
    font make one text, and a gap between two glyphs is read as the spaces that fill it. */
std::vector<PaintedText> readTexts (const std::vector<DrawnGlyph>& glyphs)
{
    // Tables are built lazily, one per distinct font, and found by a linear search using Font
    // equality.
    std::vector<std::pair<juce::Font, GlyphTable>> tables;

    const auto tableFor = [&tables] (const juce::Font& font) -> const GlyphTable&
    {
        for (const auto& [tableFont, table] : tables)
            if (tableFont == font)
                return table;

        // emplace_back may move earlier tables, but each returned reference is used only until the
        // next lookup.
        tables.emplace_back (font, GlyphTable (font));
        return tables.back().second;
    };

    std::vector<PaintedText> texts;
    const DrawnGlyph* previous = nullptr;
    float previousEnd = 0.0f;

    for (const auto& glyph : glyphs)
    {
        const auto& table = tableFor (glyph.font);
        const auto found = table.characters.find (glyph.number);
        // A glyph number not in the table reads as '?'.
        const auto character = found != table.characters.end() ? found->second : (juce::juce_wchar) '?';

        // Spaces are skipped; the gap they leave is turned back into spaces when the next glyph
        // joins the text.
        if (character == ' ')
            continue;

        const auto advance = table.advanceOf (character);
        // Measured from where the previous kept glyph ended, not from its origin.
        const auto gap = glyph.position.x - previousEnd;
        const auto ascent = glyph.font.getAscent();
        // The box runs from the ascent above the baseline to the descent below it, as wide as the
        // advance. It is cut to the clip and then mapped to component pixels, so a clipped-out
        // glyph gives an empty box.
        const auto box = juce::Rectangle<float> (glyph.position.x, glyph.position.y - ascent,
                                                 advance, ascent + glyph.font.getDescent())
                             .getIntersection (glyph.clip.toFloat())
                             .transformedBy (glyph.toComponent);

        // A new text starts on a new call, font, transform or baseline, on a step backwards, or on
        // a gap of one font height or more.
        const auto continuesPrevious = previous != nullptr
                                       && previous->call == glyph.call
                                       && previous->font == glyph.font
                                       && previous->toComponent == glyph.toComponent
                                       && juce::approximatelyEqual (previous->position.y, glyph.position.y)
                                       && glyph.position.x > previous->position.x
                                       && gap < glyph.font.getHeight();

        if (continuesPrevious)
        {
            const auto spaceWidth = table.advanceOf (' ');
            // With a space advance of 4, a gap of 8.3 gives 2 spaces; a slightly negative gap
            // rounds to 0 or below, and jmax then makes it 0.
            const auto numSpaces = spaceWidth > 0.0f ? juce::roundToInt (gap / spaceWidth) : 0;
            texts.back().text << juce::String::repeatedString (" ", juce::jmax (0, numSpaces))
                              << juce::String::charToString (character);
            // The text's area grows to the union of its glyph boxes.
            texts.back().area = texts.back().area.getUnion (box);
        }
        else
        {
            texts.push_back ({ juce::String::charToString (character), box });
        }

        previous = &glyph;
        previousEnd = glyph.position.x + advance;
    }

    return texts;
}

} // namespace

juce::Image renderComponent (juce::Component& component, float scale)
{
    // Size scaled and rounded; the transform then scales the painting itself, so component
    // coordinates land on the scaled pixels.
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // false keeps the component's own alpha applied while painting.
    component.paintEntireComponent (g, false);
    return image;
}

juce::Colour pixelAt (const juce::Image& image, float x, float y, float scale)
{
    // floor picks the pixel containing the scaled point, for example 150.5 at scale 2 gives pixel
    // 301.
    return image.getPixelAt ((int) std::floor (x * scale), (int) std::floor (y * scale));
}

testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto a = actual.getPixelARGB();
    const auto e = expected.getPixelARGB();
    // The largest difference over the four channels decides: channels off by 1, 3, 0 and 2 give 3.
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
    // Records whether this call put root on screen, so that only that case is undone at the end.
    const auto addedToDesktop = ! root.isShowing();

    if (addedToDesktop)
    {
        installHostErrorHandling();
        root.addToDesktop (0);
    }

    // The topmost child under the point, searched through nested children, in root's coordinates.
    auto* target = root.getComponentAt (position);
    ASSERT_NE (target, nullptr);

    const auto local = target->getLocalPoint (&root, position).toFloat();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();

    // Both events share position, time and a click count of one; only the modifiers differ, the
    // left button on down and none on up.
    const auto event = [&] (juce::ModifierKeys modifiers)
    {
        return juce::MouseEvent (source, local, modifiers, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                                 target, target, now, local, now, 1, false);
    };

    // Handlers are called directly rather than through the window, with down before up.
    target->mouseDown (event (juce::ModifierKeys::leftButtonModifier));
    target->mouseUp (event ({}));

    if (addedToDesktop)
        root.removeFromDesktop();
}

testing::AssertionResult showsPresetName (juce::Component& presetSelector, const juce::String& name)
{
    // Declared before the reference selector, so it outlives the selector that uses it.
    VireloDelayAudioProcessorEditor::VireloLookAndFeel lookAndFeel;
    VireloDelayAudioProcessorEditor::PresetSelector reference (lookAndFeel);
    reference.setSize (presetSelector.getWidth(), presetSelector.getHeight());
    reference.setPresetName (name);

    const auto actual = renderComponent (presetSelector);
    const auto expected = renderComponent (reference);

    // The presetSelector must match a fresh selector of the same size set to the name, pixel for
    // pixel; the first differing pixel is reported.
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
    // The value is given in the parameter's own range and converted to 0 to 1;
    // setValueNotifyingHost also notifies listeners such as EditRecorder.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

std::vector<PaintedText> paintTexts (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    // Draws into the image while recording glyphs; the Graphics is scoped so that painting has
    // finished before the glyphs are read.
    GlyphRecordingRenderer renderer (image);

    {
        juce::Graphics g (renderer);
        component.paintEntireComponent (g, false);
    }

    return readTexts (renderer.glyphs);
}

juce::StringArray textsWithin (const std::vector<PaintedText>& texts, juce::Rectangle<int> area)
{
    juce::StringArray found;

    for (const auto& text : texts)
        if (area.toFloat().contains (text.area.getCentre()))
            found.add (text.text);

    return found;
}

//==============================================================================
class RepaintRecorder::CachedImageHook final : public juce::CachedComponentImage
{
public:
    CachedImageHook (RepaintRecorder& recorderToTell, juce::Component& componentToPaint)
        : recorder (recorderToTell), component (componentToPaint)
    {
    }

    void paint (juce::Graphics& g) override
    {
        // Paints the component directly each time; no image is cached.
        component.paintEntireComponent (g, false);
    }

    bool invalidateAll() override
    {
        // A whole invalidation logs the full local bounds and is counted; returning true marks it
        // as handled.
        recorder.areas.add (component.getLocalBounds());
        ++recorder.numWholeRepaints;
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        // A partial invalidation logs only the area, in the component's local coordinates, without
        // counting.
        recorder.areas.add (area);
        return true;
    }

    void releaseResources() override {}

private:
    RepaintRecorder& recorder;
    juce::Component& component;
};

RepaintRecorder::RepaintRecorder (juce::Component& componentToWatch) : component (&componentToWatch)
{
    // The component owns its cached image and deletes it when it is replaced.
    componentToWatch.setCachedComponentImage (new CachedImageHook (*this, componentToWatch));
}

RepaintRecorder::~RepaintRecorder()
{
    // Setting no cached image makes the component delete the hook.
    if (component != nullptr)
        component->setCachedComponentImage (nullptr);
}

void RepaintRecorder::clear()
{
    areas.clear();
    numWholeRepaints = 0;
}

//==============================================================================
EditRecorder::EditRecorder (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
{
    // Added here and removed in the destructor, so events are recorded only while the recorder
    // exists.
    processor.addListener (this);
}

EditRecorder::~EditRecorder()
{
    processor.removeListener (this);
}

void EditRecorder::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    // Each event is kept as text, so that getNumGestures can pick out begins by their prefix.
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
    // Counts begins only, so a begin without a matching end still counts as a gesture.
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
    // createEditorIfNeeded builds the editor; the dynamic_cast gives null, and so fails the
    // assertion, if it is not an Editor.
    editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
}

void EditorTest::closeEditor()
{
    // The processor is told before the editor is destroyed, so that it stops referring to it.
    if (editor != nullptr)
        processor.editorBeingDeleted (editor.get());

    editor.reset();
}

juce::Component& EditorTest::child (const juce::String& name) const
{
    for (auto* component : editor->getChildren())
        if (component->getName() == name)
            return *component;

    // Returns the editor itself after recording the failure, so the test can continue with a valid
    // reference.
    ADD_FAILURE() << "the editor has no child named " << name;
    return *editor;
}

void EditorTest::hostWrite (const char* parameterID, float value)
{
    virelo::test::hostWrite (processor, parameterID, value);
}

float EditorTest::rawValue (const char* parameterID) const
{
    // The value in the parameter's own range, read from its atomic.
    return processor.parameters.getRawParameterValue (parameterID)->load();
}

} // namespace virelo::test
