/*
 * A segmented selector that holds one index into a list of labels. Clicks and arrow keys go
 * through selectByUser, which clamps the index, repaints, and calls onChange only when the index
 * really changes. paint fills the selected segment in the accent colour, then draws the dividers,
 * the outline and the labels. The labels are white on the selected segment.
 */
#include "editor/SegmentedControl.h"

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"

VireloDelayAudioProcessorEditor::SegmentedControl::SegmentedControl (VireloLookAndFeel& lookAndFeelToUse,
                                                                     juce::StringArray optionLabels,
                                                                     juce::Colour accentColour,
                                                                     juce::String name)
    : lookAndFeelRef (lookAndFeelToUse),
      options (std::move (optionLabels)),
      accent (accentColour)
{
    setName (name);
    setTitle (name);
    setWantsKeyboardFocus (true);
    setAccessible (true);
}

VireloDelayAudioProcessorEditor::SegmentedControl::~SegmentedControl() = default;

void VireloDelayAudioProcessorEditor::SegmentedControl::selectByUser (int index)
{
    // Clamping means there is no wrap-around. A left key at index 0 asks for -1, which becomes 0,
    // matches the current index, and returns below.
    const auto limited = juce::jlimit (0, options.size() - 1, index);

    // Clicking the segment that is already selected calls no onChange, so nothing is written.
    if (limited == selectedIndex)
        return;

    selectedIndex = limited;
    repaint();

    if (onChange != nullptr)
        onChange (selectedIndex);
}

void VireloDelayAudioProcessorEditor::SegmentedControl::mouseDown (const juce::MouseEvent& event)
{
    // The whole width is divided into equal parts, whatever the outline's inset.
    selectByUser ((int) (event.position.x / (float) getWidth() * (float) options.size()));
    // Taking focus on a click lets the arrow keys act on this control straight away.
    grabKeyboardFocus();
}

bool VireloDelayAudioProcessorEditor::SegmentedControl::keyPressed (const juce::KeyPress& key)
{
    // Left and Up move back by one; Right and Down move forward by one. Any other key is left to
    // the parent.
    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::upKey)
        selectByUser (selectedIndex - 1);
    else if (key == juce::KeyPress::rightKey || key == juce::KeyPress::downKey)
        selectByUser (selectedIndex + 1);
    else
        return false;

    return true;
}

void VireloDelayAudioProcessorEditor::SegmentedControl::paint (juce::Graphics& g)
{
    namespace palette = virelo::palette;

    const auto numOptions = options.size();
    // The 0.75 inset keeps the 1-pixel outline from being clipped at the edges.
    const auto r = getLocalBounds().toFloat().reduced (0.75f);

    g.setColour (palette::surface.withAlpha (0.82f));
    g.fillRoundedRectangle (r, 12.0f);

    const auto segmentWidth = r.getWidth() / (float) numOptions;
    const juce::Rectangle<float> selected (r.getX() + (float) selectedIndex * segmentWidth, r.getY(),
                                           juce::jmax (0.0f, segmentWidth), r.getHeight());

    g.setColour (accent);

    // The first and last segments are rounded on their outer side only.
    if (selectedIndex == 0)
    {
        // The segment is drawn as a rounded rectangle. A square rectangle over its inner 45% then
        // hides the rounding on the side next to the other segments. With one option, this branch
        // also applies, so the lone segment is squared on its right.
        g.fillRoundedRectangle (selected, 10.0f);
        const auto innerX = selected.getX() + 0.55f * selected.getWidth();
        g.fillRect (innerX, selected.getY(), juce::jmax (0.0f, selected.getRight() - innerX), selected.getHeight());
    }
    else if (selectedIndex == numOptions - 1)
    {
        // This mirrors the first case: the square rectangle covers the left 45%.
        g.fillRoundedRectangle (selected, 10.0f);
        g.fillRect (selected.getX(), selected.getY(),
                    juce::jmax (0.0f, selected.getWidth() - 0.55f * selected.getWidth()), selected.getHeight());
    }
    else
    {
        g.fillRect (selected);
    }

    g.setColour (palette::rule);

    // Dividers sit between segments at i times the segment width, rounded to whole pixels, and
    // stop 5 short of the top and bottom.
    for (int i = 1; i < numOptions; ++i)
        g.drawVerticalLine (juce::roundToInt (r.getX() + (float) i * segmentWidth), r.getY() + 5.0f, r.getBottom() - 5.0f);

    // The outline is drawn after the accent fill so that the fill cannot cover it.
    g.drawRoundedRectangle (r, 12.0f, 1.0f);

    g.setFont (lookAndFeelRef.getSemiBoldFont (14.0f));

    for (int i = 0; i < numOptions; ++i)
    {
        g.setColour (i == selectedIndex ? juce::Colours::white : palette::ink);
        // A label may be squeezed to 75% width before it is shortened.
        g.drawFittedText (options[i],
                          juce::roundToInt (r.getX() + (float) i * segmentWidth), juce::roundToInt (r.getY()),
                          juce::roundToInt (segmentWidth), juce::roundToInt (r.getHeight()),
                          juce::Justification::centred, 1, 0.75f);
    }
}
