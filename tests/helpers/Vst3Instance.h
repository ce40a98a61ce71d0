#pragma once

#include "helpers/Vst3HostObjects.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <optional>
#include <string>
#include <vector>

namespace virelo::test
{

/** Audio as the tests hold it: one vector of samples per channel. */
using AudioChannels = std::vector<std::vector<float>>;

/** One plug-in instance as a VST3 host holds it: the audio component and its edit controller,
    created from the factory, initialised with the host context and connected to each other,
    with a component handler on the controller and the default buses activated.

    The host side of processing lives here too: bus arrangements, setupProcessing, activation,
    process calls with audio buses, parameter changes and a process context carrying the tempo.
    Changes the plug-in reports through outputParameterChanges are collected and passed on to the
    controller on request, as hosts do. Everything is torn down in the host's order on destruction. */
class Vst3Instance
{
public:
    Vst3Instance (Steinberg::IPluginFactory& factory, Steinberg::Vst::IHostApplication& hostContext);
    ~Vst3Instance();

    Vst3Instance (const Vst3Instance&) = delete;
    Vst3Instance& operator= (const Vst3Instance&) = delete;

    /** True when both parts were created, initialised and connected (see getError otherwise). */
    bool isValid() const noexcept { return valid; }
    const std::string& getError() const noexcept { return error; }

    Steinberg::Vst::IComponent& getComponent() const { return *component; }
    Steinberg::Vst::IAudioProcessor& getAudioProcessor() const { return *audioProcessor; }
    Steinberg::Vst::IEditController& getController() const { return *controller; }
    Steinberg::Vst::IUnitInfo* getUnitInfo() const { return unitInfo; }
    RecordingComponentHandler& getComponentHandler() noexcept { return componentHandler; }

    //==============================================================================
    /** IAudioProcessor::setBusArrangements with one input and one output bus. */
    bool setBusArrangements (Steinberg::Vst::SpeakerArrangement input, Steinberg::Vst::SpeakerArrangement output);

    /** setupProcessing (32-bit, realtime), setActive (true) and setProcessing (true). */
    bool start (double sampleRate, int maxBlockSize);

    /** setProcessing (false) and setActive (false); does nothing when not started. */
    void stop();

    int getNumInputChannels() const noexcept { return numInputChannels; }
    int getNumOutputChannels() const noexcept { return numOutputChannels; }

    /** The tempo the process context reports from the next call on; nullopt reports none. */
    void setTempo (std::optional<double> bpm) noexcept { tempo = bpm; }

    //==============================================================================
    /** One process call over samples [start, start + numSamples) of input, written to the same
        range of output; both must have the bus's channel count. The host's input buffers are
        separate from its output buffers, as in most hosts. */
    Steinberg::tresult process (const AudioChannels& input, AudioChannels& output, int startSample, int numSamples,
                                ParameterChanges* inputChanges = nullptr);

    /** Streams a whole signal through in blocks of the given sizes, used in turn; the changes, if
        any, go with the first block. */
    AudioChannels processSignal (const AudioChannels& input, const std::vector<int>& blockSizes,
                                 ParameterChanges* firstBlockChanges = nullptr);

    /** A process call without samples or buses: the host only hands over parameter changes. */
    Steinberg::tresult flushParameters (ParameterChanges& changes);

    /** Hands what the plug-in has reported through outputParameterChanges since the last call to
        the controller (the last value of each parameter), as a host does on its UI thread.
        Process calls may run on another thread; this one belongs to the host's. */
    void passOutputChangesToController();

    //==============================================================================
    /** The controller's parameter count, infos and values, as a host reads them. */
    std::vector<Steinberg::Vst::ParameterInfo> getParameterInfos() const;
    Steinberg::Vst::ParamValue getParameter (Steinberg::Vst::ParamID id) const;

    /** IEditController::setParamNormalized, as a host calls it for a change made on its side. */
    void setParameter (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue normalisedValue);

    std::string getParameterText (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue normalisedValue) const;
    std::optional<Steinberg::Vst::ParamValue> getParameterValueForText (Steinberg::Vst::ParamID id,
                                                                        const std::string& text) const;

    //==============================================================================
    /** IComponent::getState into a memory stream. */
    std::vector<char> getState() const;

    /** IComponent::setState, then IEditController::setComponentState with the same bytes, as a
        host restores a project; false when the component refuses the block. */
    bool setState (const std::vector<char>& block);

private:
    void connect();
    void synchroniseController();
    void activateDefaultBuses();

    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> audioProcessor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IUnitInfo> unitInfo;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection, controllerConnection;
    bool componentInitialised = false, controllerInitialised = false, connected = false;
    bool valid = false;
    std::string error;

    RecordingComponentHandler componentHandler;
    ParameterChanges pendingOutputChanges;

    bool started = false;
    int numInputChannels = 0, numOutputChannels = 0;
    int maxSamplesPerBlock = 0;
    double sampleRate = 0.0;
    std::optional<double> tempo;
    Steinberg::int64 samplePosition = 0;
    AudioChannels inputScratch, outputScratch;
    std::vector<float*> inputPointers, outputPointers;
};

} // namespace virelo::test
