/*
 * Drives one plug-in instance the way a host does. The constructor finds the audio component
 * class, creates and initialises the component and its controller, connects them, hands the
 * controller the component's state and activates the default buses; valid is set only if every
 * step succeeds, and otherwise error names the failed step. The destructor undoes these steps in
 * reverse, guided by flags recording how far construction got. start sets up processing and
 * per-channel scratch buffers through which process copies audio, and it must come before any
 * process call. Changes the plug-in reports accumulate in pendingOutputChanges until
 * passOutputChangesToController delivers the last value of each one.
 */
#include "helpers/Vst3Instance.h"

#include <pluginterfaces/vst/vstspeaker.h>
#include <public.sdk/source/common/memorystream.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace virelo::test
{

using namespace Steinberg;

namespace
{
    // The factory returns the object already holding one reference, so owned adopts it without
    // adding another; on failure the result is an empty pointer.
    template <typename Interface>
    IPtr<Interface> createFromFactory (IPluginFactory& factory, const TUID classId)
    {
        Interface* result = nullptr;

        if (factory.createInstance (classId, Interface::iid, (void**) &result) == kResultOk)
            return owned (result);

        return {};
    }

    // Takes the first class whose category matches, copied into std::array because a TUID is a
    // plain char array that cannot be returned by value.
    std::optional<std::array<char, sizeof (TUID)>> findClassId (IPluginFactory& factory, const char* category)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};

            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, category) == 0)
            {
                std::array<char, sizeof (TUID)> classId {};
                std::memcpy (classId.data(), info.cid, sizeof (TUID));
                return classId;
            }
        }

        return std::nullopt;
    }

    // Counts the channels of bus 0 only; a failed query counts as zero channels.
    int channelCountOfBus (Vst::IAudioProcessor& processor, Vst::BusDirection direction)
    {
        Vst::SpeakerArrangement arrangement = Vst::SpeakerArr::kEmpty;

        if (processor.getBusArrangement (direction, 0, arrangement) != kResultOk)
            return 0;

        return Vst::SpeakerArr::getChannelCount (arrangement);
    }

    IPtr<MemoryStream> makeStream (const std::vector<char>& bytes)
    {
        auto stream = owned (new MemoryStream());
        // The copy supplies the non-const buffer that write takes; the seek afterwards rewinds, so
        // the reader starts at the first byte instead of at the end.
        auto data = bytes;
        stream->write (data.data(), (int32) data.size(), nullptr);
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        return stream;
    }
} // namespace

//==============================================================================
Vst3Instance::Vst3Instance (IPluginFactory& factory, Vst::IHostApplication& hostContext)
{
    const auto componentClass = findClassId (factory, kVstAudioEffectClass);

    if (! componentClass.has_value())
    {
        error = "the factory has no audio component class";
        return;
    }

    // From here on, each failure sets error and returns early with valid still false; the
    // initialised flags tell the destructor what it must terminate.
    component = createFromFactory<Vst::IComponent> (factory, componentClass->data());

    if (component == nullptr || component->initialize (&hostContext) != kResultOk)
    {
        error = "the audio component could not be created and initialised";
        return;
    }

    // Set as soon as initialize succeeds, so the destructor terminates the component even when a
    // later step fails.
    componentInitialised = true;
    audioProcessor = FUnknownPtr<Vst::IAudioProcessor> (component);

    TUID controllerClass {};

    if (audioProcessor == nullptr || component->getControllerClassId (controllerClass) != kResultOk)
    {
        error = "the component has no IAudioProcessor or names no controller class";
        return;
    }

    // The controller class is the one the component names, not one found by category.
    controller = createFromFactory<Vst::IEditController> (factory, controllerClass);

    if (controller == nullptr || controller->initialize (&hostContext) != kResultOk)
    {
        error = "the edit controller could not be created and initialised";
        return;
    }

    controllerInitialised = true;
    // Both directions have to connect for connected to be set; without that the constructor stops
    // here.
    connect();

    if (! connected)
    {
        error = "the component and the controller could not be connected";
        return;
    }

    // The handler is a member of this instance; the destructor clears it from the controller
    // before terminating.
    controller->setComponentHandler (&componentHandler);
    unitInfo = FUnknownPtr<Vst::IUnitInfo> (controller);
    // The controller takes the component's state before the buses are activated and before any
    // processing starts.
    synchroniseController();
    activateDefaultBuses();
    valid = true;
}

Vst3Instance::~Vst3Instance()
{
    // Stops processing and deactivates first, so disconnect and terminate never happen while the
    // component is active.
    stop();

    if (connected)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }

    // Interface pointers obtained by query are released before the objects are terminated.
    unitInfo = nullptr;
    componentConnection = nullptr;
    controllerConnection = nullptr;

    if (controllerInitialised)
    {
        // The handler is detached before terminate, so the controller cannot call back into it
        // during shutdown.
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }

    if (componentInitialised)
        component->terminate();

    // Released only after terminate, controller first and component last.
    controller = nullptr;
    audioProcessor = nullptr;
    component = nullptr;
}

void Vst3Instance::connect()
{
    componentConnection = FUnknownPtr<Vst::IConnectionPoint> (component);
    controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controller);

    if (componentConnection == nullptr || controllerConnection == nullptr)
        return;

    connected = componentConnection->connect (controllerConnection) == kResultOk
             && controllerConnection->connect (componentConnection) == kResultOk;
}

void Vst3Instance::synchroniseController()
{
    // A host hands the component's state to a new controller so that both start out alike.
    auto stream = makeStream (getState());
    // When getState fails it yields no bytes, so the controller is given an empty stream.
    controller->setComponentState (stream);
}

void Vst3Instance::activateDefaultBuses()
{
    // Hosts switch on the buses they use; the plug-in hands over no audio from inactive ones.
    for (auto direction : { Vst::kInput, Vst::kOutput })
    {
        for (int32 bus = 0; bus < component->getBusCount (Vst::kAudio, direction); ++bus)
        {
            Vst::BusInfo info {};

            // Only buses flagged kDefaultActive are switched on; the rest stay inactive.
            if (component->getBusInfo (Vst::kAudio, direction, bus, info) == kResultOk
                && (info.flags & Vst::BusInfo::kDefaultActive) != 0)
                component->activateBus (Vst::kAudio, direction, bus, true);
        }
    }
}

//==============================================================================
bool Vst3Instance::setBusArrangements (Vst::SpeakerArrangement input, Vst::SpeakerArrangement output)
{
    // One input bus and one output bus; only kResultTrue counts as success.
    return audioProcessor->setBusArrangements (&input, 1, &output, 1) == kResultTrue;
}

bool Vst3Instance::start (double newSampleRate, int maxBlockSize)
{
    // Stopping first makes setupProcessing happen while the component is inactive, even on a
    // second start.
    stop();

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, newSampleRate };

    if (audioProcessor->setupProcessing (setup) != kResultOk)
        return false;

    sampleRate = newSampleRate;
    maxSamplesPerBlock = maxBlockSize;
    // Channel counts are read after setup, so they reflect the arrangement the plug-in accepted.
    numInputChannels = channelCountOfBus (*audioProcessor, Vst::kInput);
    numOutputChannels = channelCountOfBus (*audioProcessor, Vst::kOutput);

    inputScratch.assign ((size_t) numInputChannels, std::vector<float> ((size_t) maxBlockSize));
    outputScratch.assign ((size_t) numOutputChannels, std::vector<float> ((size_t) maxBlockSize));
    // The pointer arrays are rebuilt after assign, which replaces the scratch vectors and their
    // storage.
    inputPointers.clear();
    outputPointers.clear();

    for (auto& channel : inputScratch)
        inputPointers.push_back (channel.data());

    for (auto& channel : outputScratch)
        outputPointers.push_back (channel.data());

    // On failure started stays false, so stop does nothing; if setProcessing fails instead,
    // started is already true and stop will still deactivate.
    if (component->setActive (true) != kResultOk)
        return false;

    started = true;
    // Time restarts at zero with every start.
    samplePosition = 0;
    return audioProcessor->setProcessing (true) == kResultOk;
}

void Vst3Instance::stop()
{
    if (! started)
        return;

    audioProcessor->setProcessing (false);
    component->setActive (false);
    started = false;
}

//==============================================================================
tresult Vst3Instance::process (const AudioChannels& input, AudioChannels& output, int startSample, int numSamples,
                               ParameterChanges* inputChanges)
{
    // startSample is not checked: the caller must make startSample plus numSamples fit in every
    // channel passed. Extra input or output channels beyond the bus's count are ignored.
    if (! started || numSamples < 0 || numSamples > maxSamplesPerBlock
        || (int) input.size() < numInputChannels || (int) output.size() < numOutputChannels)
        return kInvalidArgument;

    // The plug-in reads and writes only the scratch buffers; the caller's vectors are touched only
    // in these copies.
    for (size_t channel = 0; channel < inputScratch.size(); ++channel)
        std::copy_n (input[channel].begin() + startSample, numSamples, inputScratch[channel].begin());

    Vst::AudioBusBuffers inputBus {};
    inputBus.numChannels = numInputChannels;
    inputBus.channelBuffers32 = inputPointers.data();

    Vst::AudioBusBuffers outputBus {};
    outputBus.numChannels = numOutputChannels;
    outputBus.channelBuffers32 = outputPointers.data();

    Vst::ProcessContext context {};
    context.sampleRate = sampleRate;
    // Project and continuous time both equal the samples processed since start; tempo is flagged
    // valid only when it has been set.
    context.projectTimeSamples = samplePosition;
    context.continousTimeSamples = samplePosition;
    context.state = Vst::ProcessContext::kContTimeValid;

    if (tempo.has_value())
    {
        context.tempo = *tempo;
        context.state |= Vst::ProcessContext::kTempoValid;
    }

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = inputChanges;
    // Reported changes pile up across calls until passOutputChangesToController takes them.
    data.outputParameterChanges = &pendingOutputChanges;
    data.processContext = &context;

    const auto result = audioProcessor->process (data);

    // Output is copied back and the position advanced even when process failed.
    for (size_t channel = 0; channel < outputScratch.size(); ++channel)
        std::copy_n (outputScratch[channel].begin(), numSamples, output[channel].begin() + startSample);

    samplePosition += numSamples;
    return result;
}

AudioChannels Vst3Instance::processSignal (const AudioChannels& input, const std::vector<int>& blockSizes,
                                           ParameterChanges* firstBlockChanges)
{
    // The first channel's length is taken for every channel; empty input gives output channels of
    // length zero.
    const auto length = input.empty() ? 0 : (int) input.front().size();
    AudioChannels output ((size_t) numOutputChannels, std::vector<float> ((size_t) length));

    for (int position = 0, block = 0; position < length; ++block)
    {
        // Block sizes repeat in turn: sizes {64, 100} over 300 samples give blocks of 64, 100, 64
        // and 72. blockSizes must not be empty.
        const auto size = std::min (blockSizes[(size_t) block % blockSizes.size()], length - position);

        // Changes go with the first block only; after a failed block the loop stops and the rest
        // of the output stays zero.
        if (process (input, output, position, size, block == 0 ? firstBlockChanges : nullptr) != kResultOk)
            break;

        position += size;
    }

    return output;
}

tresult Vst3Instance::flushParameters (ParameterChanges& changes)
{
    // A default-constructed ProcessData carries zero samples and no buses, so the call hands the
    // plug-in parameter changes and no audio.
    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.inputParameterChanges = &changes;
    data.outputParameterChanges = &pendingOutputChanges;
    return audioProcessor->process (data);
}

void Vst3Instance::passOutputChangesToController()
{
    // The list is moved out and then replaced with a fresh one, so new changes never land in the
    // moved-from object and the new list gets its reserved room again.
    auto delivered = std::move (pendingOutputChanges);
    pendingOutputChanges = ParameterChanges();

    for (int32 i = 0; i < delivered.getParameterCount(); ++i)
    {
        auto* queue = delivered.getParameterData (i);
        int32 offset = 0;
        Vst::ParamValue value = 0.0;

        // Only the last point of each parameter reaches the controller; a queue with no points
        // asks for index -1, fails and is skipped.
        if (queue->getPoint (queue->getPointCount() - 1, offset, value) == kResultTrue)
            controller->setParamNormalized (queue->getParameterId(), value);
    }
}

//==============================================================================
std::vector<Vst::ParameterInfo> Vst3Instance::getParameterInfos() const
{
    // A negative count is clamped to zero; results of getParameterInfo are ignored, so an entry
    // that fails stays value-initialised.
    std::vector<Vst::ParameterInfo> infos ((size_t) std::max (0, (int) controller->getParameterCount()));

    for (size_t i = 0; i < infos.size(); ++i)
        controller->getParameterInfo ((int32) i, infos[i]);

    return infos;
}

Vst::ParamValue Vst3Instance::getParameter (Vst::ParamID id) const
{
    return controller->getParamNormalized (id);
}

void Vst3Instance::setParameter (Vst::ParamID id, Vst::ParamValue normalisedValue)
{
    controller->setParamNormalized (id, normalisedValue);
}

std::string Vst3Instance::getParameterText (Vst::ParamID id, Vst::ParamValue normalisedValue) const
{
    Vst::String128 text {};

    // Failure gives the text "<no text>" rather than an empty string.
    if (controller->getParamStringByValue (id, normalisedValue, text) != kResultOk)
        return "<no text>";

    return toStdString (text);
}

std::optional<Vst::ParamValue> Vst3Instance::getParameterValueForText (Vst::ParamID id, const std::string& text) const
{
    Vst::String128 vstText {};
    // Text longer than 127 characters is cut off before the controller sees it.
    toString128 (text, vstText);
    Vst::ParamValue value = 0.0;

    if (controller->getParamValueByString (id, vstText, value) != kResultOk)
        return std::nullopt;

    return value;
}

//==============================================================================
std::vector<char> Vst3Instance::getState() const
{
    auto stream = owned (new MemoryStream());

    // Failure gives an empty vector, which looks the same as an empty state.
    if (component->getState (stream) != kResultOk)
        return {};

    return { stream->getData(), stream->getData() + stream->getSize() };
}

bool Vst3Instance::setState (const std::vector<char>& block)
{
    auto stream = makeStream (block);

    if (component->setState (stream) != kResultOk)
        return false;

    // Controllers may answer kNotImplemented here (JUCE's does, after taking the values), so the
    // result says nothing and hosts ignore it.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    // Rewound so the controller reads the same bytes from their start.
    controller->setComponentState (stream);
    return true;
}

} // namespace virelo::test
