/*
 * Builds the preset pill. A step button fills 50 units at each end, and an invisible button covers
 * the middle. paint draws the pill, the current name and a small down-pointing triangle. Clicks on
 * the buttons, releases over the middle, and Return or Space are all turned into the callbacks
 * onPrevious, onNext and onOpenMenu, any of which may be left unset. setPresetName only stores the
 * text that paint draws.
 */
#include "editor/PresetSelector.h"

#include "editor/Palette.h"
#include "editor/VireloLookAndFeel.h"

namespace
{

constexpr int stepButtonWidth = 50;

// Calling an empty std::function throws, so this check turns an unset callback into a no-op.
void callIfSet (const std::function<void()>& callback)
{
    if (callback != nullptr)
        callback();
}

} // namespace

VireloDelayAudioProcessorEditor::PresetSelector::PresetSelector (VireloLookAndFeel& lookAndFeelToUse)
    : lookAndFeelRef (lookAndFeelToUse),
      previousButton (0, virelo::palette::surface, virelo::palette::accentBlue),
      nextButton (1, virelo::palette::surface, virelo::palette::accentBlue)
{
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);

    previousButton.setTooltip ("Load previous factory preset");
    nextButton.setTooltip ("Load next factory preset");

    // The lambdas capture this. The buttons are members of the selector, so they cannot call back
    // after it is gone.
    previousButton.onClick = [this] { callIfSet (onPrevious); };
    nextButton.onClick = [this] { callIfSet (onNext); };

    menuButton.setName ("Open preset menu");
    menuButton.setTitle ("Open factory preset menu");
    menuButton.setTooltip ("Choose a factory preset");
    menuButton.setWantsKeyboardFocus (true);
    // A click on the middle button, a stray mouse release over the middle, and Return or Space all
    // lead to the same onOpenMenu.
    menuButton.onClick = [this] { callIfSet (onOpenMenu); };
    addAndMakeVisible (menuButton);

    setName ("Factory preset selector");
    setTitle ("Factory preset selector");
    setAccessible (true);
    setWantsKeyboardFocus (true);
}

VireloDelayAudioProcessorEditor::PresetSelector::~PresetSelector() = default;

void VireloDelayAudioProcessorEditor::PresetSelector::setPresetName (const juce::String& name)
{
    // Setting the same name again causes no repaint.
    if (name == presetName)
        return;

    presetName = name;
    repaint();
}

void VireloDelayAudioProcessorEditor::PresetSelector::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    previousButton.setBounds (0, 0, stepButtonWidth, height);
    nextButton.setBounds (width - stepButtonWidth, 0, stepButtonWidth, height);
    // jmax keeps the middle width from going negative when the selector is under 100 wide; in that
    // case the step buttons overlap.
    menuButton.setBounds (stepButtonWidth, 0, juce::jmax (width - 2 * stepButtonWidth, 0), height);
}

void VireloDelayAudioProcessorEditor::PresetSelector::mouseUp (const juce::MouseEvent& event)
{
    // Reached only for a release that none of the buttons took.
    if (event.x >= stepButtonWidth && event.x < getWidth() - stepButtonWidth)
        callIfSet (onOpenMenu);
}

bool VireloDelayAudioProcessorEditor::PresetSelector::keyPressed (const juce::KeyPress& key)
{
    // Other keys return false, so they can reach a parent.
    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        callIfSet (onOpenMenu);
        return true;
    }

    return false;
}

void VireloDelayAudioProcessorEditor::PresetSelector::paint (juce::Graphics& g)
{
    namespace palette = virelo::palette;

    const auto width = getWidth();
    const auto height = getHeight();
    // The pill is inset 2 at the sides and 1 at top and bottom. A corner size of half the height
    // gives it fully round ends.
    const juce::Rectangle<float> r (2.0f, 1.0f, (float) juce::jmax (width - 4, 0), (float) juce::jmax (height - 2, 0));
    const auto cornerSize = r.getHeight() * 0.5f;

    g.setColour (juce::Colours::black.withAlpha (0.14f));
    // The shadow is the same pill moved 2 units down, drawn before the body so the body covers all
    // but its lower edge.
    g.fillRoundedRectangle (r.translated (0.0f, 2.0f), cornerSize);

    g.setGradientFill (juce::ColourGradient (juce::Colour (49, 50, 49), r.getX(), r.getY(),
                                             juce::Colour (24, 26, 25), r.getX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, cornerSize);

    g.setColour (juce::Colours::white.withAlpha (0.13f));
    g.drawRoundedRectangle (r, cornerSize, 1.0f);
    // The dividers at x 48 and width - 49 sit just inside the 50-wide step buttons.
    g.drawVerticalLine (48, 8.0f, (float) (height - 8));
    g.drawVerticalLine (width - 49, 8.0f, (float) (height - 8));

    g.setFont (lookAndFeelRef.getRegularFont (18.0f));
    g.setColour (palette::surface);
    // The name gets the space between 54 and width - 54 on a single line. It may be squeezed to
    // 80% width before it is shortened.
    g.drawFittedText (presetName, 54, 0, width - 108, height, juce::Justification::centred, 1, 0.8f);

    // The triangle points down, 67 from the right edge, just inside the right divider. It uses the
    // surface colour set for the name.
    const auto markX = (float) (width - 67);
    const auto markY = (float) height * 0.48f;
    juce::Path mark;
    mark.addTriangle (markX - 4.0f, markY - 2.0f, markX + 4.0f, markY - 2.0f, markX, markY + 3.0f);
    g.fillPath (mark);
}
