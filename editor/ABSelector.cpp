/*
 * Turns clicks and arrow keys into slot requests through onChange, and paints whichever slot the
 * owner last set with setSelectedIndex. A request therefore changes nothing on screen until the
 * owner answers. The control takes keyboard focus and is exposed to accessibility clients under
 * one fixed name and title.
 */
#include "editor/ABSelector.h"

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"

VireloDelayAudioProcessorEditor::ABSelector::ABSelector (VireloLookAndFeel& lookAndFeelToUse)
    : lookAndFeelRef (lookAndFeelToUse)
{
    setName ("A/B comparison state");
    setTitle ("A/B comparison state");
    setWantsKeyboardFocus (true);
    setAccessible (true);
}

VireloDelayAudioProcessorEditor::ABSelector::~ABSelector() = default;

void VireloDelayAudioProcessorEditor::ABSelector::mouseDown (const juce::MouseEvent& event)
{
    // The split is at integer half width. On a 101-pixel control, x = 50 already counts as B, and
    // only x below 50 asks for A.
    const auto slot = event.x >= getWidth() / 2 ? 1 : 0;

    if (slot != selectedIndex && onChange != nullptr)
        onChange (slot);

    // Focus is taken after the request, so the arrow keys act on this control straight after a
    // click.
    grabKeyboardFocus();
}

bool VireloDelayAudioProcessorEditor::ABSelector::keyPressed (const juce::KeyPress& key)
{
    int slot;

    // Left and up mean A, and right and down mean B. Any other key returns false, so JUCE passes
    // it on to other handlers.
    if (key == juce::KeyPress::leftKey || key == juce::KeyPress::upKey)
        slot = 0;
    else if (key == juce::KeyPress::rightKey || key == juce::KeyPress::downKey)
        slot = 1;
    else
        return false;

    if (onChange != nullptr)
        onChange (slot);

    return true;
}

void VireloDelayAudioProcessorEditor::ABSelector::paint (juce::Graphics& g)
{
    namespace palette = virelo::palette;

    const auto r = getLocalBounds().toFloat().reduced (0.75f);
    const auto half = getWidth() / 2;

    g.setColour (palette::surface.withAlpha (0.7f));
    g.fillRoundedRectangle (r, 10.0f);

    g.setColour (palette::rule);
    g.drawRoundedRectangle (r, 10.0f, 1.0f);
    // The divider stops 7 pixels short of the top and the bottom, so it stays inside the rounded
    // border.
    g.drawVerticalLine (half, 7.0f, (float) (getHeight() - 7));

    g.setFont (lookAndFeelRef.getSemiBoldFont (15.0f));

    g.setColour (selectedIndex == 0 ? palette::accentOrange : palette::mutedText);
    g.drawText ("A", 0, 0, half, getHeight(), juce::Justification::centred, true);

    g.setColour (selectedIndex == 1 ? palette::accentOrange : palette::mutedText);
    g.drawText ("B", half, 0, getWidth() - half, getHeight(), juce::Justification::centred, true);
}
