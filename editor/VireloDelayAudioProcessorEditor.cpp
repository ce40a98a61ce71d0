/*
 * The plugin editor. The constructor builds every control, attaches the knobs and switches to the
 * processor's parameters, and lays the controls out from a fixed 1280 by 797 design scaled to the
 * window width. A 30 Hz timer polls the sync, routing and character parameters, rearranges the
 * time controls when sync or routing change, mirrors the selectors, and repaints the meters,
 * readouts and value bands. paint draws the static artwork and the value text in design units.
 * Factory presets and the A/B comparison are also handled here; the A/B slots are stored parameter
 * trees swapped into the processor's state.
 */
#include "editor/VireloDelayAudioProcessorEditor.h"

#include "editor/ABSelector.h"
#include "editor/AdvancedButton.h"
#include "editor/AdvancedPanel.h"
#include "editor/BypassButton.h"
#include "editor/FactoryPresetMenu.h"
#include "editor/LevelMeter.h"
#include "editor/Palette.h"
#include "editor/PresetSelector.h"
#include "editor/RotarySlider.h"
#include "editor/SegmentedControl.h"
#include "editor/SyncButton.h"
#include "editor/TimeReadout.h"
#include "editor/VireloLookAndFeel.h"
#include "processor/ParameterLayout.h"
#include "processor/VireloDelayAudioProcessor.h"

#include <cmath>
#include <initializer_list>

namespace
{

namespace ids = virelo::parameterIDs;
namespace palette = virelo::palette;

/** The width of the fixed design that the editor scales to its window. */
constexpr float designWidth = 1280.0f;

/** Alpha of the character-amount knob while "Clean", which has no amount, is selected. */
constexpr float disabledAmountAlpha = 0.62f;

// A missing parameter reads as 0, so the helpers below then see sync off and choice 0.
float rawValue (const juce::AudioProcessorValueTreeState& state, const char* parameterID)
{
    if (const auto* value = state.getRawParameterValue (parameterID))
        return value->load();

    return 0.0f;
}

bool isSyncOn (const juce::AudioProcessorValueTreeState& state)
{
    return rawValue (state, ids::sync) >= 0.5f;
}

int choiceIndex (const juce::AudioProcessorValueTreeState& state, const char* parameterID)
{
    // A choice parameter's raw value is its index as a float, so it is rounded to an int.
    return juce::roundToInt (rawValue (state, parameterID));
}

juce::String copyButtonText (int activeSlot)
{
    // Slot 0 is A.
    return activeSlot == 0 ? "COPY A > B" : "COPY B > A";
}

juce::String percentText (double value)
{
    // 0.426 shows as "43 %".
    return juce::String (juce::roundToInt (value * 100.0)) + " %";
}

juce::String frequencyText (double hertz)
{
    // 2500 shows as "2.5 kHz", and 12000 as "12 kHz" with no decimal. 999.6 stays below the
    // threshold and rounds to "1000 Hz".
    if (hertz >= 1000.0)
        return juce::String (hertz / 1000.0, hertz < 10000.0 ? 1 : 0) + " kHz";

    return juce::String (juce::roundToInt (hertz)) + " Hz";
}

juce::String rateText (double hertz)
{
    // Always two decimals, so 0.5 shows as "0.50 Hz".
    return juce::String (hertz, 2) + " Hz";
}

void styleTextButton (juce::TextButton& button, const char* name, const char* tooltip,
                      juce::Colour onColour, juce::Colour textColour,
                      VireloDelayAudioProcessorEditor::VireloLookAndFeel& lookAndFeel)
{
    button.setName (name);
    button.setTitle (name);
    button.setTooltip (tooltip);
    button.setWantsKeyboardFocus (true);
    button.setColour (juce::TextButton::buttonColourId, palette::surface);
    button.setColour (juce::TextButton::buttonOnColourId, onColour);
    button.setColour (juce::TextButton::textColourOffId, textColour);
    button.setColour (juce::TextButton::textColourOnId, textColour);
    // The destructor clears this look-and-feel again for the two buttons styled here.
    button.setLookAndFeel (&lookAndFeel);
}

} // namespace

//==============================================================================
VireloDelayAudioProcessorEditor::VireloDelayAudioProcessorEditor (VireloDelayAudioProcessor& processorToEdit)
    : AudioProcessorEditor (&processorToEdit),
      processorRef (processorToEdit),
      lookAndFeel (std::make_unique<VireloLookAndFeel>())
{
    // paint fills the whole area, so nothing behind the editor needs drawing.
    setOpaque (true);

    // Each row holds pointers to members, so one table drives the creation, setup, visibility and
    // attachment of every knob.
    struct Knob
    {
        std::unique_ptr<RotarySlider> VireloDelayAudioProcessorEditor::* slider;
        std::unique_ptr<SliderAttachment> VireloDelayAudioProcessorEditor::* attachment;
        const char* parameterID;
        const char* name;
        const char* tooltip;
        juce::Colour accent;
        bool isHero;
        bool inAdvancedPanel;
    };

    using Editor = VireloDelayAudioProcessorEditor;

    const Knob knobs[] {
        { &Editor::feedbackSlider, &Editor::feedbackAttachment, ids::feedback, "Feedback",
          "Amount of delayed signal returned to the delay input", palette::accentOrange, false, false },
        { &Editor::delayMsSlider, &Editor::delayMsAttachment, ids::delayMs, "Delay time",
          "Free-running delay time in milliseconds", palette::accentOrange, true, false },
        { &Editor::divisionSlider, &Editor::divisionAttachment, ids::division, "Delay division",
          "Tempo-synchronised rhythmic delay division", palette::accentOrange, true, false },
        { &Editor::rightDelayMsSlider, &Editor::rightDelayMsAttachment, ids::rightDelayMs, "Right delay time",
          "Independent right-channel delay time in Dual mode", palette::accentBlue, true, false },
        { &Editor::rightDivisionSlider, &Editor::rightDivisionAttachment, ids::rightDivision, "Right delay division",
          "Independent right-channel rhythmic division in Dual mode", palette::accentBlue, true, false },
        { &Editor::mixSlider, &Editor::mixAttachment, ids::mix, "Dry wet mix",
          "Blend between the dry and delayed signals", palette::accentBlue, false, false },
        { &Editor::highPassSlider, &Editor::highPassAttachment, ids::highPass, "High-pass filter",
          "Remove low frequencies from delay repeats", palette::accentBlue, false, false },
        { &Editor::lowPassSlider, &Editor::lowPassAttachment, ids::lowPass, "Low-pass filter",
          "Remove high frequencies from delay repeats", palette::accentBlue, false, false },
        { &Editor::modRateSlider, &Editor::modRateAttachment, ids::modRate, "Modulation rate",
          "Delay-time modulation speed", palette::accentBlue, false, false },
        { &Editor::modDepthSlider, &Editor::modDepthAttachment, ids::modDepth, "Modulation depth",
          "Delay-time modulation amount", palette::accentBlue, false, false },
        { &Editor::duckSlider, &Editor::duckAttachment, ids::duck, "Ducking",
          "Reduce repeats while the input signal is present", palette::accentBlue, false, false },
        { &Editor::characterAmountSlider, &Editor::characterAmountAttachment, ids::characterAmount, "Character amount",
          "Intensity of Tape saturation or LoFi degradation", palette::accentOrange, false, false },
        { &Editor::widthSlider, &Editor::widthAttachment, ids::width, "Stereo width",
          "Width of the delayed stereo signal", palette::accentBlue, false, true },
        { &Editor::outputGainSlider, &Editor::outputGainAttachment, ids::outputGain, "Output gain",
          "Final output trim in decibels", palette::accentBlue, false, true },
    };

    // All sliders exist before any is configured or attached, and the advanced panel later uses
    // two of them.
    for (const auto& knob : knobs)
        this->*knob.slider = std::make_unique<RotarySlider> (*lookAndFeel, knob.isHero, knob.accent);

    // Names, tooltips, range and skew are set before the attachments are made further down.
    for (const auto& knob : knobs)
        configureSlider (*(this->*knob.slider), knob.parameterID, knob.name, knob.tooltip);

    // The width and output knobs are shown by the advanced panel, made further down.
    for (const auto& knob : knobs)
        if (! knob.inAdvancedPanel)
            addAndMakeVisible (*(this->*knob.slider));

    // The attachments come last, once every slider is set up; from then on each knob follows its
    // parameter.
    for (const auto& knob : knobs)
        this->*knob.attachment = std::make_unique<SliderAttachment> (processorRef.parameters, knob.parameterID,
                                                                      *(this->*knob.slider));

    // The meters keep pointers to the level atomics inside the processor.
    inputMeter = std::make_unique<LevelMeter> (*lookAndFeel, processorRef.inputLevelLeftDb,
                                               processorRef.inputLevelRightDb, true);
    outputMeter = std::make_unique<LevelMeter> (*lookAndFeel, processorRef.outputLevelLeftDb,
                                                processorRef.outputLevelRightDb, false);
    addAndMakeVisible (*inputMeter);
    addAndMakeVisible (*outputMeter);

    characterSelector = std::make_unique<SegmentedControl> (*lookAndFeel, juce::StringArray { "CLEAN", "TAPE", "LOFI" },
                                                            palette::characterAccent, "Character mode");
    // onChange fires only for user changes, so these writes never echo values mirrored from the
    // parameters.
    characterSelector->onChange = [this] (int index) { setCharacterMode (index); };
    addAndMakeVisible (*characterSelector);

    routingSelector = std::make_unique<SegmentedControl> (*lookAndFeel, juce::StringArray { "STEREO", "DUAL", "PING-PONG" },
                                                          palette::routingAccent, "Delay routing");
    routingSelector->onChange = [this] (int index) { setRoutingMode (index); };
    addAndMakeVisible (*routingSelector);

    // The selectors start at the parameters' values. setSelectedIndex calls no onChange, so
    // nothing is written back.
    characterSelector->setSelectedIndex (choiceIndex (processorRef.parameters, ids::character));
    updateCharacterAmountState();
    routingSelector->setSelectedIndex (choiceIndex (processorRef.parameters, ids::routing));

    leftTimeReadout = std::make_unique<TimeReadout> (*lookAndFeel, processorRef, false);
    addAndMakeVisible (*leftTimeReadout);
    rightTimeReadout = std::make_unique<TimeReadout> (*lookAndFeel, processorRef, true);
    addAndMakeVisible (*rightTimeReadout);

    presetNames = processorRef.getFactoryPresetNames();

    // The list is never left empty, so indexing it with currentPresetIndex stays in range.
    if (presetNames.isEmpty())
        presetNames.add ("Studio Default");

    // indexOf gives -1 when the name is absent, which jmax turns into the first preset.
    currentPresetIndex = juce::jmax (0, presetNames.indexOf ("Studio Default"));

    presetSelector = std::make_unique<PresetSelector> (*lookAndFeel);
    presetSelector->setPresetName (presetNames[currentPresetIndex]);
    // Stepping wraps at both ends; see stepPreset.
    presetSelector->onPrevious = [this] { stepPreset (-1); };
    presetSelector->onNext = [this] { stepPreset (+1); };
    presetSelector->onOpenMenu = [this] { showPresetMenu(); };
    addAndMakeVisible (*presetSelector);

    abSelector = std::make_unique<ABSelector> (*lookAndFeel);
    abSelector->onChange = [this] (int slot) { selectABSlot (slot); };
    addAndMakeVisible (*abSelector);

    copyButton = std::make_unique<juce::TextButton> (copyButtonText (0));
    styleTextButton (*copyButton, "Copy A/B state", "Copy the active comparison state into the other slot",
                     palette::surface.brighter (0.06f), palette::ink, *lookAndFeel);
    copyButton->onClick = [this] { copyActiveSlotToOther(); };
    addAndMakeVisible (*copyButton);

    bypassButton = std::make_unique<BypassButton> (*lookAndFeel);
    addAndMakeVisible (*bypassButton);
    // The attachment keeps the bypass button and its parameter in step both ways, as it does for
    // the sync switch below.
    bypassAttachment = std::make_unique<ButtonAttachment> (processorRef.parameters, ids::bypass, *bypassButton);

    syncButton = std::make_unique<SyncButton>();
    syncAttachment = std::make_unique<ButtonAttachment> (processorRef.parameters, ids::sync, *syncButton);
    addAndMakeVisible (*syncButton);

    advancedButton = std::make_unique<AdvancedButton> (*lookAndFeel);
    // Each click flips the advanced view on or off.
    advancedButton->onClick = [this] { setAdvancedVisible (! advancedVisible); };
    addAndMakeVisible (*advancedButton);

    tapButton = std::make_unique<juce::TextButton> ("TAP");
    styleTextButton (*tapButton, "Tap delay time", "Tap twice to set a free-running delay time",
                     palette::surface, palette::accentOrange, *lookAndFeel);
    // The tap button only forwards to the processor; the editor keeps no tap state.
    tapButton->onClick = [this] { processorRef.tapTempo(); };
    addAndMakeVisible (*tapButton);

    // The panel receives the width and output knobs, which were never added to the editor itself.
    // addChildComponent leaves the panel hidden until it is turned on.
    advancedPanel = std::make_unique<AdvancedPanel> (*lookAndFeel, *widthSlider, *outputGainSlider);
    addChildComponent (*advancedPanel);

    // Both slots start from the current state. Slot B is its own copy, so the two trees never
    // share nodes.
    abStates[0] = processorRef.parameters.copyState();
    abStates[1] = abStates[0].createCopy();

    // These cached values are what timerCallback compares against to notice changes.
    syncEnabled = isSyncOn (processorRef.parameters);
    routingIndex = choiceIndex (processorRef.parameters, ids::routing);

    // This sets which time controls are visible. The layout it triggers happens at zero size, and
    // setSize below lays everything out again at the real size.
    updateTimeControls();

    setResizable (true, true);
    // Both limits keep close to the 1280:797 ratio: 1024 by 638 and 1600 by 996.
    setResizeLimits (1024, 638, 1600, 996);

    if (auto* sizeConstrainer = getConstrainer())
        sizeConstrainer->setFixedAspectRatio (1280.0f / 797.0f);

    setSize (1280, 797);
    // The timer starts only once every member it touches exists.
    startTimerHz (30);
}

VireloDelayAudioProcessorEditor::~VireloDelayAudioProcessorEditor()
{
    // No tick may reach a half-destroyed editor; the members then go in reverse order.
    stopTimer();

    if (tapButton != nullptr)
        tapButton->setLookAndFeel (nullptr);

    if (copyButton != nullptr)
        copyButton->setLookAndFeel (nullptr);
}

void VireloDelayAudioProcessorEditor::configureSlider (RotarySlider& slider, const juce::String& parameterID,
                                                       const juce::String& name, const juce::String& tooltip)
{
    slider.setName (name);
    slider.setTitle (name);
    slider.setTooltip (tooltip);

    // A missing parameter leaves the slider with its names but with the default range.
    auto* parameter = processorRef.parameters.getParameter (parameterID);

    if (parameter == nullptr)
        return;

    // The ends of the range come from the normalised values 0 and 1.
    const auto minimum = (double) parameter->convertFrom0to1 (0.0f);
    const auto maximum = (double) parameter->convertFrom0to1 (1.0f);
    const auto steps = parameter->getNumSteps();
    // A stepped parameter gets a matching interval, for example 5 steps over 0..4 gives an
    // interval of 1. A step count of 1 or 0, or one above 9999, leaves the slider continuous.
    const auto interval = (steps >= 2 && steps <= 9999) ? (maximum - minimum) / (double) (steps - 1) : 0.0;

    slider.setRange (minimum, maximum, interval);

    const auto mid = (double) parameter->convertFrom0to1 (0.5f);

    // A skew is set only when the parameter's normalised midpoint is off the linear centre. For a
    // range of 20 to 20000 with 632 at the midpoint, the slider gets a skew; a linear range gets
    // none.
    if (minimum < mid && mid < maximum && std::abs (mid - (maximum + minimum) * 0.5) > 0.0001)
        slider.setSkewFactorFromMidPoint (mid);

    // A double-click, or a click with Alt held, returns the knob to the parameter's default value.
    slider.setDoubleClickReturnValue (true, (double) parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                      juce::ModifierKeys::altModifier);
}

//==============================================================================
juce::Rectangle<int> VireloDelayAudioProcessorEditor::scaled (juce::Rectangle<int> designArea) const noexcept
{
    // Each component is rounded on its own, so an edge may differ by a pixel from the
    // rounded scaled edge; this keeps every size exactly proportional.
    const auto scale = (float) getWidth() / designWidth;

    // At a width of 1024 the scale is 0.8, so {444, 19, 393, 50} becomes {355, 15, 314, 40}.
    return { juce::roundToInt (scale * (float) designArea.getX()),
             juce::roundToInt (scale * (float) designArea.getY()),
             juce::roundToInt (scale * (float) designArea.getWidth()),
             juce::roundToInt (scale * (float) designArea.getHeight()) };
}

void VireloDelayAudioProcessorEditor::resized()
{
    presetSelector->setBounds (scaled ({ 444, 19, 393, 50 }));
    abSelector->setBounds (scaled ({ 922, 21, 101, 47 }));
    copyButton->setBounds (scaled ({ 1034, 24, 105, 40 }));
    bypassButton->setBounds (scaled ({ 1150, 24, 93, 38 }));
    inputMeter->setBounds (scaled ({ 28, 190, 90, 193 }));
    outputMeter->setBounds (scaled ({ 1162, 190, 90, 193 }));
    feedbackSlider->setBounds (scaled ({ 190, 198, 174, 174 }));

    // The free-time knob and the division knob of a channel share one place; only one
    // of them is visible at a time.
    if (choiceIndex (processorRef.parameters, ids::routing) == 1)
    {
        delayMsSlider->setBounds (scaled ({ 474, 165, 178, 178 }));
        divisionSlider->setBounds (delayMsSlider->getBounds());
        rightDelayMsSlider->setBounds (scaled ({ 628, 165, 178, 178 }));
        rightDivisionSlider->setBounds (rightDelayMsSlider->getBounds());
        // Each readout is centred horizontally inside its 178-wide knob: 474 + (178 - 112) / 2 =
        // 507.
        leftTimeReadout->setBounds (scaled ({ 507, 198, 112, 112 }));
        rightTimeReadout->setBounds (scaled ({ 661, 198, 112, 112 }));
    }
    else
    {
        delayMsSlider->setBounds (scaled ({ 501, 143, 278, 270 }));
        divisionSlider->setBounds (delayMsSlider->getBounds());
        // Empty bounds keep the hidden right-channel controls out of the way in the single-channel
        // layouts.
        rightDelayMsSlider->setBounds ({});
        rightDivisionSlider->setBounds ({});
        // The single readout sits inside the hero knob: 501 + (278 - 172) / 2 = 554.
        leftTimeReadout->setBounds (scaled ({ 554, 194, 172, 172 }));
        rightTimeReadout->setBounds ({});
    }

    mixSlider->setBounds (scaled ({ 910, 198, 174, 174 }));
    highPassSlider->setBounds (scaled ({ 328, 556, 88, 88 }));
    lowPassSlider->setBounds (scaled ({ 460, 556, 88, 88 }));
    modRateSlider->setBounds (scaled ({ 606, 556, 88, 88 }));
    modDepthSlider->setBounds (scaled ({ 735, 556, 88, 88 }));
    duckSlider->setBounds (scaled ({ 885, 556, 88, 88 }));
    characterAmountSlider->setBounds (scaled ({ 112, 546, 78, 78 }));
    characterSelector->setBounds (scaled ({ 39, 651, 227, 40 }));
    routingSelector->setBounds (scaled ({ 1025, 598, 215, 48 }));
    tapButton->setBounds (scaled ({ 589, 422, 101, 42 }));
    syncButton->setBounds (scaled ({ 705, 435, 84, 29 }));
    advancedButton->setBounds (scaled ({ 563, 739, 137, 42 }));
    // The advanced panel covers the lower section, from 504 down to 719.
    advancedPanel->setBounds (scaled ({ 20, 504, 1240, 215 }));
}

void VireloDelayAudioProcessorEditor::updateTimeControls()
{
    const auto syncOn = isSyncOn (processorRef.parameters);
    const auto routing = choiceIndex (processorRef.parameters, ids::routing);
    const auto dual = routing == 1;

    // Sync chooses between the division knob and the free-time knob. The right-channel pair exists
    // only in Dual, and the left readout always stays visible.
    divisionSlider->setVisible (syncOn);
    delayMsSlider->setVisible (! syncOn);
    rightDivisionSlider->setVisible (dual && syncOn);
    rightDelayMsSlider->setVisible (dual && ! syncOn);
    rightTimeReadout->setVisible (dual);

    // Updating the cache here lets timerCallback skip the next tick, even when the change came
    // from the editor itself.
    syncEnabled = syncOn;
    routingIndex = routing;

    // Dual moves and resizes the time knobs and readouts, so the layout must run again.
    resized();
    repaint();
}

void VireloDelayAudioProcessorEditor::updateCharacterAmountState()
{
    // Index 0 is the first label, "CLEAN".
    const auto usesAmount = choiceIndex (processorRef.parameters, ids::character) != 0;

    characterAmountSlider->setEnabled (usesAmount);
    characterAmountSlider->setAlpha (usesAmount ? 1.0f : disabledAmountAlpha);
}

void VireloDelayAudioProcessorEditor::setAdvancedVisible (bool shouldShowAdvanced)
{
    advancedVisible = shouldShowAdvanced;

    // These are the lower-section controls that the advanced panel covers while it is shown.
    const std::initializer_list<juce::Component*> lowerSection { highPassSlider.get(), lowPassSlider.get(),
                                                                 modRateSlider.get(), modDepthSlider.get(),
                                                                 duckSlider.get(), characterAmountSlider.get(),
                                                                 characterSelector.get(), routingSelector.get() };

    for (auto* control : lowerSection)
        control->setVisible (! advancedVisible);

    advancedPanel->setVisible (advancedVisible);

    // The button draws from its active flag, so it needs a repaint once the flag is set.
    advancedButton->active = advancedVisible;
    advancedButton->repaint();

    // false brings the panel to the front without moving keyboard focus.
    if (advancedVisible)
        advancedPanel->toFront (false);

    repaint();
}

void VireloDelayAudioProcessorEditor::timerCallback()
{
    // These are polled each tick because the host, the processor's presets or an A/B swap can
    // change them without the editor's controls being involved.
    const auto syncOn = isSyncOn (processorRef.parameters);
    const auto routing = choiceIndex (processorRef.parameters, ids::routing);

    // The relayout runs only when sync or routing actually changed.
    if (syncOn != syncEnabled || routing != routingIndex)
        updateTimeControls();

    // Mirroring through setSelectedIndex calls no onChange, so nothing is written back.
    if (const auto* character = processorRef.parameters.getRawParameterValue (ids::character))
    {
        // The selector is mirrored on every tick, and the amount knob's state follows it.
        characterSelector->setSelectedIndex (juce::roundToInt (character->load()));
        updateCharacterAmountState();
    }

    if (const auto* routingValue = processorRef.parameters.getRawParameterValue (ids::routing))
        routingSelector->setSelectedIndex (juce::roundToInt (routingValue->load()));

    // The meters and readouts have no notification of their own, so they are repainted on every
    // tick.
    leftTimeReadout->repaint();
    rightTimeReadout->repaint();
    inputMeter->repaint();
    outputMeter->repaint();

    if (advancedVisible)
        advancedPanel->repaint();

    // The bands with the percentages and sync caption, and with the lower value read-outs.
    repaint (scaled ({ 170, 370, 930, 82 }));
    // This band holds the lower value readouts at 646 to 694 and the character amount text at 626.
    repaint (scaled ({ 20, 625, 980, 82 }));
}

//==============================================================================
void VireloDelayAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The background is a vertical gradient from surface at the top to the shade at the bottom,
    // with the mid colour at 42% of the height.
    juce::ColourGradient background (palette::surface, 0.0f, 0.0f,
                                     palette::surfaceShade, 0.0f, (float) getHeight(), false);
    background.addColour (0.42, palette::backgroundMid);
    g.setGradientFill (background);
    g.fillAll();

    // From here on everything is drawn in design units.
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / designWidth));

    // Made once here: paint runs on every refresh of the meters and read-outs.
    const auto titleFont = lookAndFeel->getSemiBoldFont (18.0f).withExtraKerningFactor (0.06f);
    const auto readoutLabelFont = lookAndFeel->getSemiBoldFont (15.0f).withExtraKerningFactor (0.035f);
    const auto readoutValueFont = lookAndFeel->getRegularFont (16.0f);

    // Both helpers take design coordinates and set their own font and colour on each call.
    const auto drawSectionTitle = [&] (const juce::String& text, juce::Rectangle<int> area)
    {
        g.setFont (titleFont);
        g.setColour (palette::ink);
        g.drawFittedText (text, area, juce::Justification::centred, 1, 0.8f);
    };

    const auto drawValueReadout = [&] (const juce::String& label, const juce::String& value, int centreX)
    {
        g.setFont (readoutLabelFont);
        g.setColour (palette::ink);
        // Every readout uses the same rows: the label at y 646 and the value at y 671, both
        // centred on centreX.
        g.drawText (label, centreX - 55, 646, 110, 23, juce::Justification::centred, true);
        g.setFont (readoutValueFont);
        g.setColour (palette::accentBlue);
        g.drawText (value, centreX - 65, 671, 130, 23, juce::Justification::centred, true);
    };

    g.setColour (juce::Colours::white.withAlpha (0.34f));
    // Light bands sit behind the header (0 to 82) and the footer (722 to 797).
    g.fillRect (0, 0, 1280, 82);
    g.fillRect (0, 722, 1280, 75);

    g.setColour (palette::rule);

    for (auto y : { 82, 484, 722 })
        g.drawHorizontalLine (y, 0.0f, 1280.0f);

    g.setColour (juce::Colours::white.withAlpha (0.52f));
    g.drawHorizontalLine (83, 0.0f, 1280.0f);

    // The logo is optional; without one, the header just leaves that space empty.
    if (lookAndFeel->logo != nullptr)
        lookAndFeel->logo->drawWithin (g, { 42.0f, 18.0f, 166.0f, 46.0f },
                                       juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid
                                           | juce::RectanglePlacement::onlyReduceInSize,
                                       1.0f);

    g.setColour (palette::rule);
    g.drawVerticalLine (239, 32.0f, 57.0f);
    g.setFont (lookAndFeel->getSemiBoldFont (28.0f).withExtraKerningFactor (0.1f));
    g.setColour (palette::accentOrange);
    g.drawText ("DELAY", 270, 23, 115, 39, juce::Justification::centredLeft, true);

    g.setColour (palette::rule);
    g.drawVerticalLine (1104, 32.0f, 57.0f);

    drawSectionTitle ("FEEDBACK", { 199, 150, 157, 31 });
    // The title follows the cached routingIndex, which timerCallback and updateTimeControls keep
    // current.
    drawSectionTitle (routingIndex == 1 ? "DUAL TIME" : "TIME", { 555, 101, 170, 31 });
    drawSectionTitle ("MIX", { 926, 150, 142, 31 });

    // Connectors from the feedback knob through the channel marks to the mix knob.
    g.setColour (palette::mutedText.withAlpha (0.62f));
    g.drawLine (371.0f, 282.0f, 406.0f, 282.0f, 1.4f);
    g.drawLine (433.0f, 282.0f, 507.0f, 282.0f, 1.1f);
    g.drawLine (773.0f, 282.0f, 842.0f, 282.0f, 1.1f);
    g.drawLine (869.0f, 282.0f, 901.0f, 282.0f, 1.4f);

    g.setColour (palette::accentOrange);
    g.drawEllipse (410.0f, 273.0f, 18.0f, 18.0f, 2.2f);

    // Five dots, 14.5 apart, lead from the L mark towards the time knob; the blue set below
    // mirrors them on the right.
    for (int i = 0; i < 5; ++i)
        g.fillEllipse (440.0f + 14.5f * (float) i, 279.0f, 6.0f, 6.0f);

    g.setColour (palette::accentBlue);

    for (int i = 0; i < 5; ++i)
        g.fillEllipse (773.0f + 14.5f * (float) i, 279.0f, 6.0f, 6.0f);

    g.drawEllipse (847.0f, 273.0f, 18.0f, 18.0f, 2.2f);

    g.setFont (lookAndFeel->getSemiBoldFont (11.0f));
    g.setColour (palette::accentOrange);
    g.drawText ("L", 409, 249, 18, 16, juce::Justification::centred, true);
    g.setColour (palette::accentBlue);
    g.drawText ("R", 810, 249, 18, 16, juce::Justification::centred, true);

    juce::Path arrowhead;
    arrowhead.startNewSubPath (886.0f, 276.0f);
    arrowhead.lineTo (894.0f, 282.0f);
    arrowhead.lineTo (886.0f, 288.0f);
    g.setColour (palette::mutedText.withAlpha (0.66f));
    g.strokePath (arrowhead, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setFont (lookAndFeel->getRegularFont (21.0f));
    g.setColour (palette::ink);
    // The values are read from the sliders, so they appear here through the timer's repaint of
    // this band.
    g.drawText (percentText (feedbackSlider->getValue()), 217, 378, 120, 30, juce::Justification::centred, true);
    g.drawText (percentText (mixSlider->getValue()), 936, 378, 122, 30, juce::Justification::centred, true);

    g.setFont (lookAndFeel->getSemiBoldFont (12.0f).withExtraKerningFactor (0.05f));
    // syncEnabled is the cached value, refreshed by updateTimeControls.
    g.drawText (syncEnabled ? "SYNC: HOST" : "SYNC: FREE", 698, 413, 98, 18, juce::Justification::centred, true);

    // The advanced panel covers the lower section and brings its own titles and values.
    if (! advancedVisible)
    {
        g.setColour (palette::rule);

        // The dividers between the lower sections are drawn only when the advanced panel is
        // hidden.
        for (auto x : { 297, 578, 856, 1002 })
            g.drawVerticalLine (x, 519.0f, 693.0f);

        drawSectionTitle ("CHARACTER", { 55, 509, 194, 36 });
        drawSectionTitle ("TONE", { 371, 509, 129, 36 });
        drawSectionTitle ("MOD", { 644, 509, 144, 36 });
        drawSectionTitle ("DUCK", { 873, 509, 112, 36 });
        drawSectionTitle ("ROUTING", { 1044, 509, 180, 36 });

        g.setFont (lookAndFeel->getSemiBoldFont (13.0f).withExtraKerningFactor (0.04f));
        g.setColour (palette::accentOrange);
        g.drawText ("AMOUNT  " + percentText (characterAmountSlider->getValue()), 75, 626, 152, 20,
                    juce::Justification::centred, true);

        g.setColour (palette::accentBlue);
        g.fillEllipse (925.5f, 548.0f, 6.0f, 6.0f);

        g.setFont (lookAndFeel->getSemiBoldFont (10.0f));
        g.drawText ("L", 1028, 554, 14, 14, juce::Justification::centred, true);
        g.drawText ("R", 1028, 574, 14, 14, juce::Justification::centred, true);
        g.drawText ("L", 1218, 554, 14, 14, juce::Justification::centred, true);
        g.drawText ("R", 1218, 574, 14, 14, juce::Justification::centred, true);

        // Two straight paths for Stereo and Dual; Ping-Pong sends each side to the other.
        const auto crossed = choiceIndex (processorRef.parameters, ids::routing) == 2;
        g.setColour (palette::accentBlue.withAlpha (0.75f));
        g.drawLine (1043.0f, 560.0f, 1217.0f, crossed ? 580.0f : 560.0f, 1.4f);
        g.drawLine (1043.0f, 580.0f, 1217.0f, crossed ? 560.0f : 580.0f, 1.4f);

        drawValueReadout ("HPF", frequencyText (highPassSlider->getValue()), 372);
        drawValueReadout ("LPF", frequencyText (lowPassSlider->getValue()), 504);
        drawValueReadout ("RATE", rateText (modRateSlider->getValue()), 650);
        drawValueReadout ("DEPTH", percentText (modDepthSlider->getValue()), 779);
        // The duck readout has no label; the section title above it names it.
        drawValueReadout ({}, percentText (duckSlider->getValue()), 929);
    }

    g.setColour (palette::rule.withAlpha (0.85f));
    // A thin rounded outline is drawn around the whole design area last, over everything else.
    g.drawRoundedRectangle (0.5f, 0.5f, 1279.0f, 796.0f, 10.0f, 1.0f);
}

//==============================================================================
void VireloDelayAudioProcessorEditor::setCharacterMode (int index)
{
    // The parameter is written first, so updateCharacterAmountState reads the new value.
    writeChoice (ids::character, index);
    updateCharacterAmountState();
}

void VireloDelayAudioProcessorEditor::setRoutingMode (int index)
{
    writeChoice (ids::routing, index);
    // The layout changes at once instead of on the next tick. Because updateTimeControls also
    // refreshes routingIndex, the timer then sees no change.
    updateTimeControls();
}

void VireloDelayAudioProcessorEditor::writeChoice (const char* parameterID, int index)
{
    if (auto* parameter = processorRef.parameters.getParameter (parameterID))
    {
        // The gesture brackets the write so the host records it as a single change.
        parameter->beginChangeGesture();
        // The index goes through the parameter's own range; with three choices, index 2 becomes
        // 1.0.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
        parameter->endChangeGesture();
    }
}

void VireloDelayAudioProcessorEditor::stepPreset (int delta)
{
    const auto numPresets = presetNames.size();

    if (numPresets == 0)
        return;

    // This wraps both ways: with 10 presets, index 0 plus -1 gives (-1 % 10 + 10) % 10 = 9.
    currentPresetIndex = ((currentPresetIndex + delta) % numPresets + numPresets) % numPresets;
    // The preset goes into the live state only. The stored A/B slots are left as they were.
    processorRef.applyFactoryPreset (currentPresetIndex);
    presetSelector->setPresetName (presetNames[currentPresetIndex]);
    repaint();
}

void VireloDelayAudioProcessorEditor::showPresetMenu()
{
    // The menu answers later; by then the host may have closed this editor.
    virelo::ui::showFactoryPresetMenu (*presetSelector, presetNames, currentPresetIndex,
                                       [safeThis = juce::Component::SafePointer<VireloDelayAudioProcessorEditor> (this)] (int result)
                                       {
                                           // The SafePointer is null once the editor has been
                                           // deleted, so a late answer does nothing.
                                           if (safeThis != nullptr)
                                               safeThis->applyPresetFromMenu (result);
                                       });
}

void VireloDelayAudioProcessorEditor::applyPresetFromMenu (int menuResult)
{
    // 0 means the menu was dismissed.
    if (menuResult <= 0)
        return;

    // Menu results count from 1, so result 3 picks index 2. The index is clamped to the list.
    currentPresetIndex = juce::jlimit (0, presetNames.size() - 1, menuResult - 1);
    processorRef.applyFactoryPreset (currentPresetIndex);
    presetSelector->setPresetName (presetNames[currentPresetIndex]);
}

void VireloDelayAudioProcessorEditor::selectABSlot (int slot)
{
    // Any value other than 0 or 1 is clamped, so the selector can only pick A or B.
    const auto chosen = juce::jlimit (0, 1, slot);

    if (chosen == activeABSlot)
        return;

    // The slot being left keeps the live state with every change made since it was entered.
    abStates[(size_t) activeABSlot] = processorRef.parameters.copyState();

    auto& chosenState = abStates[(size_t) chosen];

    // An empty slot takes the live state, so an invalid tree is never made live.
    if (! chosenState.isValid())
        chosenState = processorRef.parameters.copyState();

    // A copy goes live, so later edits do not reach the stored tree.
    processorRef.parameters.replaceState (chosenState.createCopy());

    activeABSlot = chosen;
    // The selector is set here too, which keeps it in step even though the change started from it.
    abSelector->setSelectedIndex (chosen);
    // The copy button's text always names the active slot as the source.
    copyButton->setButtonText (copyButtonText (activeABSlot));
    repaint();
}

void VireloDelayAudioProcessorEditor::copyActiveSlotToOther()
{
    // The live state is stored into the active slot first, then copied into the other. Both slots
    // end up equal, each with its own tree.
    abStates[(size_t) activeABSlot] = processorRef.parameters.copyState();
    abStates[(size_t) (1 - activeABSlot)] = abStates[(size_t) activeABSlot].createCopy();
}
