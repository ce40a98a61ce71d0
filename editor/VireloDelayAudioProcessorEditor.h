#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class VireloDelayAudioProcessor;

/** The plug-in's editor window: a fixed 1280 by 797 design scaled uniformly to the window.
    Knobs and the bypass and sync switches are attached to their parameters; the character
    and routing selectors write their parameters themselves and, like the time controls and
    the displays, follow the parameters through a 30 Hz timer. Its preset index and its A/B
    comparison slots belong to this window alone and start afresh each time it opens. */
class VireloDelayAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::Timer
{
public:
    /** The processor must outlive the editor. */
    explicit VireloDelayAudioProcessorEditor (VireloDelayAudioProcessor& processorToEdit);
    ~VireloDelayAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    //==============================================================================
    /** Shows the delay-time knobs and read-outs that fit the current "sync" and "routing",
        remembers both, lays the editor out again and repaints it. */
    void updateTimeControls();

    /** Enables the character-amount knob, or greys it out for "Clean", which has no amount. */
    void updateCharacterAmountState();

    /** Swaps the lower section for the advanced panel (true) and back. */
    void setAdvancedVisible (bool shouldShowAdvanced);

    /** Writes "character" or "routing" as one host-notified gesture, then updates the
        controls that depend on it at once. */
    void setCharacterMode (int index);
    void setRoutingMode (int index);

    /** Applies the previous (-1) or next (+1) factory preset, wrapping round at either end. */
    void stepPreset (int delta);

    /** Makes slot 0 (A) or 1 (B) the live state, keeping the live state in the slot left. */
    void selectABSlot (int slot);

    /** Stores the live state in both comparison slots. */
    void copyActiveSlotToOther();

    //==============================================================================
    class VireloLookAndFeel;
    class RotarySlider;
    class LevelMeter;
    class TimeReadout;
    class SegmentedControl;
    class ABSelector;
    class PresetSelector;
    class BypassButton;
    class SyncButton;
    class AdvancedButton;
    class AdvancedPanel;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void configureSlider (RotarySlider& slider, const juce::String& parameterID,
                          const juce::String& name, const juce::String& tooltip);
    void writeChoice (const char* parameterID, int index);
    void showPresetMenu();
    void applyPresetFromMenu (int menuResult);
    juce::Rectangle<int> scaled (juce::Rectangle<int> designArea) const noexcept;

    //==============================================================================
    // The order of these members is the order of construction; destruction runs backwards,
    // so the look and feel outlives every component, each attachment goes before its control,
    // and the advanced panel goes before the two knobs it shows.
    VireloDelayAudioProcessor& processorRef;
    std::unique_ptr<VireloLookAndFeel> lookAndFeel;

    std::unique_ptr<RotarySlider> feedbackSlider, delayMsSlider, divisionSlider, rightDelayMsSlider,
                                  rightDivisionSlider, mixSlider, highPassSlider, lowPassSlider,
                                  modRateSlider, modDepthSlider, duckSlider, characterAmountSlider,
                                  widthSlider, outputGainSlider;

    std::unique_ptr<SliderAttachment> feedbackAttachment, delayMsAttachment, divisionAttachment,
                                      rightDelayMsAttachment, rightDivisionAttachment, mixAttachment,
                                      highPassAttachment, lowPassAttachment, modRateAttachment,
                                      modDepthAttachment, duckAttachment, characterAmountAttachment,
                                      widthAttachment, outputGainAttachment;

    std::unique_ptr<LevelMeter> inputMeter, outputMeter;
    std::unique_ptr<SegmentedControl> characterSelector, routingSelector;
    std::unique_ptr<PresetSelector> presetSelector;
    std::unique_ptr<ABSelector> abSelector;
    std::unique_ptr<BypassButton> bypassButton;
    std::unique_ptr<SyncButton> syncButton;
    std::unique_ptr<AdvancedButton> advancedButton;
    std::unique_ptr<AdvancedPanel> advancedPanel;
    std::unique_ptr<juce::TextButton> tapButton;
    std::unique_ptr<juce::TextButton> copyButton;
    std::unique_ptr<TimeReadout> leftTimeReadout, rightTimeReadout;
    std::unique_ptr<ButtonAttachment> bypassAttachment, syncAttachment;

    juce::StringArray presetNames;
    int currentPresetIndex = 0;
    int activeABSlot = 0;
    std::array<juce::ValueTree, 2> abStates;
    bool advancedVisible = false;
    bool syncEnabled = true;
    int routingIndex = 0;

    juce::TooltipWindow tooltipWindow { this, 650 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VireloDelayAudioProcessorEditor)
};
