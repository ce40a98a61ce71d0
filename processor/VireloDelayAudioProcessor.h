#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/DelayEngine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

/** The plug-in's audio processor: parameters, the audio path around the delay engine,
    tempo-synced delay times, level meters, factory presets, tap tempo and saved state. */
class VireloDelayAudioProcessor : public juce::AudioProcessor
{
public:
    VireloDelayAudioProcessor();
    ~VireloDelayAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The eighteen parameters, in host order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The effective delay times in milliseconds: synced divisions resolved at the last host tempo. */
    double getLeftDelayTimeMs() const noexcept;
    double getRightDelayTimeMs() const noexcept;

    /** One side's delay time in milliseconds at the given tempo, from the current parameter values. */
    double computeLeftDelayMs (double bpm) const noexcept;
    double computeRightDelayMs (double bpm) const noexcept;

    /** A snapshot of all current parameter values for the engine, synced times resolved at bpm. */
    EngineParameters buildEngineParameters (double bpm) const noexcept;

    /** Writes one parameter in its real unit as a complete host-notified gesture; unknown IDs are ignored. */
    void setParameterValue (const char* parameterID, float value);

    /** One tap: two taps 80 to 2000 ms apart set the free delay time and switch tempo sync off. */
    void tapTempo();

    /** Applies one of the five factory presets; other indices are ignored. */
    void applyFactoryPreset (int index);
    juce::StringArray getFactoryPresetNames() const;

    /** Replaces the clock that tapTempo reads (nanoseconds); the plug-in uses the steady clock. */
    void setTapClock (std::function<std::int64_t()> clock);

    //==============================================================================
private:
    /** Keeps JUCE's message thread from running its callbacks from construction until release(),
        where the plug-in is built on another thread. The value tree state starts its timer before
        its parameters and its tree are in place; on Linux, JUCE runs a message thread of its own
        beside the host's threads until an editor is shown, and a timer callback there during a
        slow construction would write parameters into trees not made yet and read the table of
        parameters while it is being filled. JUCE's VST3 client takes the same lock where it
        builds and releases things on the host's threads there, so holding it here adds no
        ordering of locks that the client does not already have. On the other platforms the
        message thread is the host's own, and the plug-in is built on it. */
    class MessageThreadHold
    {
    public:
        MessageThreadHold()
        {
           #if JUCE_LINUX || JUCE_BSD
            if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
                lock.emplace();
           #endif
        }

        void release() noexcept  { lock.reset(); }

    private:
        std::optional<juce::MessageManagerLock> lock;
    };

    // Built before the value tree state, released once it stands.
    MessageThreadHold messageThreadHold;

public:
    juce::AudioProcessorValueTreeState parameters;

    std::atomic<float> inputLevelLeftDb { -100.0f };
    std::atomic<float> inputLevelRightDb { -100.0f };
    std::atomic<float> outputLevelLeftDb { -100.0f };
    std::atomic<float> outputLevelRightDb { -100.0f };

private:
    double updateHostBpm() noexcept;
    void updateLevelMeter (std::atomic<float>& level, float peak, int numSamples) noexcept;

    /** Hands the engine a snapshot at the host's tempo and keeps the delay times it holds. */
    void sendParametersToEngine (bool immediate) noexcept;

    /** Works the shown delay times out again after the parameters change off the audio thread. */
    void updateEffectiveDelayTimes() noexcept;

    void resetLevelMeters() noexcept;

    std::atomic<float>* syncValue = nullptr;
    std::atomic<float>* delayMsValue = nullptr;
    std::atomic<float>* divisionValue = nullptr;
    std::atomic<float>* rightDelayMsValue = nullptr;
    std::atomic<float>* rightDivisionValue = nullptr;
    std::atomic<float>* feedbackValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* highPassValue = nullptr;
    std::atomic<float>* lowPassValue = nullptr;
    std::atomic<float>* modRateValue = nullptr;
    std::atomic<float>* modDepthValue = nullptr;
    std::atomic<float>* duckValue = nullptr;
    std::atomic<float>* characterValue = nullptr;
    std::atomic<float>* characterAmountValue = nullptr;
    std::atomic<float>* routingValue = nullptr;
    std::atomic<float>* widthValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    DelayEngine engine;

    std::atomic<double> currentLeftDelayMs { 375.0 };
    std::atomic<double> currentRightDelayMs { 500.0 };
    std::atomic<double> currentBpm { 120.0 };
    int currentProgram = 0;
    std::atomic<std::int64_t> lastTapTimeNs { 0 };
    std::function<std::int64_t()> tapClock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VireloDelayAudioProcessor)
};
