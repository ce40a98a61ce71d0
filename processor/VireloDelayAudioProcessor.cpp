/*
 * Runs the plug-in's audio path around the delay engine. The constructor looks up each parameter's
 * raw value once. Each block reads those values without ordering, packs them into an
 * EngineParameters snapshot with synced divisions resolved at the host tempo, and hands it to the
 * engine. Peak meters in decibels are updated before and after the engine processes the buffer in
 * place. The delay times last sent are kept in atomics, so the editor and the tail-length query
 * read what the engine was given. prepareToPlay sends a snapshot with the immediate flag set,
 * while each block sends one with it cleared.
 */
#include "processor/VireloDelayAudioProcessor.h"

#include "editor/VireloDelayAudioProcessorEditor.h"
#include "processor/ParameterLayout.h"

#include <cmath>

namespace
{

// Floor of every meter, in decibels; a silent or zero peak reads exactly this, and decay never
// goes below it.
constexpr float silenceDb = -100.0f;

// A missing pointer reads as 0 instead of being dereferenced, so an ID that getRawParameterValue
// did not find gives 0 everywhere below.
float load (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
}

bool isOn (const std::atomic<float>* value) noexcept
{
    // Boolean parameters hold 0 or 1, so 0.5 splits them.
    return load (value) >= 0.5f;
}

int choiceIndex (const std::atomic<float>* value, int numChoices) noexcept
{
    // Rounds, then clamps into 0..numChoices-1: with 3 choices, 2.6 rounds to 3 and clamps to 2,
    // and -0.7 gives 0.
    return juce::jlimit (0, numChoices - 1, juce::roundToInt (load (value)));
}

void setAll (std::initializer_list<std::atomic<float>*> levels, float value) noexcept
{
    // Each pointer must be non-null; the stores use no ordering, like the reads on the other
    // threads.
    for (auto* level : levels)
        level->store (value, std::memory_order_relaxed);
}

/** Free delay time in milliseconds; a value that is not a number gives the shortest time
    rather than reaching the engine, where it would become a read position. */
double freeDelayMs (const std::atomic<float>* value) noexcept
{
    const auto ms = (double) load (value);
    // Past the NaN check, out-of-range values clamp: 2500 gives 2000, and 0.2 gives 1.
    return std::isnan (ms) ? 1.0 : juce::jlimit (1.0, 2000.0, ms);
}

double syncedDelayMs (const std::atomic<float>* division, double bpm) noexcept
{
    // The division index is clamped to the table's size, so it always indexes divisionBeats in
    // bounds.
    const auto index = choiceIndex (division, (int) virelo::divisionBeats.size());
    // A missing, non-finite or non-positive tempo falls back to 120 bpm.
    const auto tempo = std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0;
    // One beat lasts 60000 / bpm ms: at 120 bpm a 1-beat division gives 500 ms, and 4 beats at 20
    // bpm give 12000. The result is clamped to 1..16000 ms.
    return juce::jlimit (1.0, 16000.0, 60000.0 / tempo * virelo::divisionBeats[(size_t) index]);
}

double delayMsFor (bool synced, const std::atomic<float>* division, const std::atomic<float>* freeTime, double bpm) noexcept
{
    return synced ? syncedDelayMs (division, bpm) : freeDelayMs (freeTime);
}

/** Makes each raw value, and its copy in the state tree, exactly its parameter's own value,
    which after construction is the default. JUCE 8's value tree state starts a raw value at the
    default taken to 0..1 and back through the range without snapping it to the interval
    (375.00003 for the 375 ms default of the skewed delay time), and from then on takes a value
    within float rounding of it as no change, so a loaded state could not move it to the exact
    default; JUCE 7 makes it exact itself, and this then changes nothing. The value-changed
    message reaches only the value tree state: no host listens yet, and no gesture is sent. */
void startAtExactValues (juce::AudioProcessorValueTreeState& parameterState,
                         const juce::Array<juce::AudioProcessorParameter*>& allParameters)
{
    for (auto* parameter : allParameters)
    {
        // Only parameters with an ID have a raw value and a tree child to correct.
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            parameter->setValueNotifyingHost (parameter->getValue());

            // Reads back the value just snapped and writes it into the tree child whose id
            // matches, so the tree and the raw value hold the same number.
            const auto exact = parameterState.getRawParameterValue (withID->paramID)->load();
            parameterState.state.getChildWithProperty ("id", withID->paramID).setProperty ("value", exact, nullptr);
        }
    }
}

} // namespace

VireloDelayAudioProcessor::VireloDelayAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, virelo::stateType, createParameterLayout())
{
    namespace ids = virelo::parameterIDs;

    // getRawParameterValue returns null for an unknown ID; these pointers live as long as the
    // value tree state and are read with load() above.
    syncValue = parameters.getRawParameterValue (ids::sync);
    delayMsValue = parameters.getRawParameterValue (ids::delayMs);
    divisionValue = parameters.getRawParameterValue (ids::division);
    rightDelayMsValue = parameters.getRawParameterValue (ids::rightDelayMs);
    rightDivisionValue = parameters.getRawParameterValue (ids::rightDivision);
    feedbackValue = parameters.getRawParameterValue (ids::feedback);
    mixValue = parameters.getRawParameterValue (ids::mix);
    highPassValue = parameters.getRawParameterValue (ids::highPass);
    lowPassValue = parameters.getRawParameterValue (ids::lowPass);
    modRateValue = parameters.getRawParameterValue (ids::modRate);
    modDepthValue = parameters.getRawParameterValue (ids::modDepth);
    duckValue = parameters.getRawParameterValue (ids::duck);
    characterValue = parameters.getRawParameterValue (ids::character);
    characterAmountValue = parameters.getRawParameterValue (ids::characterAmount);
    routingValue = parameters.getRawParameterValue (ids::routing);
    widthValue = parameters.getRawParameterValue (ids::width);
    outputGainValue = parameters.getRawParameterValue (ids::outputGain);
    bypassValue = parameters.getRawParameterValue (ids::bypass);

    // Looked up once here: JUCE's client asks for it in every audio block.
    bypassParameter = parameters.getParameter (ids::bypass);

    // Runs while messageThreadHold still blocks timer callbacks, so none of them sees a parameter
    // between its old and its exact value.
    startAtExactValues (parameters, getParameters());

    // The tree stands, with every parameter's exact value in it: timer callbacks may read it.
    messageThreadHold.release();
}

VireloDelayAudioProcessor::~VireloDelayAudioProcessor() = default;

//==============================================================================
const juce::String VireloDelayAudioProcessor::getName() const { return "Virelo Delay"; }
bool VireloDelayAudioProcessor::acceptsMidi() const { return false; }
bool VireloDelayAudioProcessor::producesMidi() const { return false; }
bool VireloDelayAudioProcessor::isMidiEffect() const { return false; }
bool VireloDelayAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* VireloDelayAudioProcessor::createEditor()
{
    return new VireloDelayAudioProcessorEditor (*this);
}

juce::AudioProcessorParameter* VireloDelayAudioProcessor::getBypassParameter() const
{
    return bypassParameter;
}

bool VireloDelayAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Accepts mono or stereo only when input and output match, so mono in with stereo out, or a
    // disabled bus, is refused.
    const auto out = layouts.getMainOutputChannelSet();

    return (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo())
        && layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void VireloDelayAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The engine is sized for the output channel count and gets a snapshot with the immediate flag
    // set before the first block.
    engine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    sendParametersToEngine (true);
    // Clears readings left from an earlier session.
    resetLevelMeters();
}

void VireloDelayAudioProcessor::releaseResources()
{
    // Meters are left as they are here; reset() clears them too.
    engine.reset();
}

void VireloDelayAudioProcessor::reset()
{
    engine.reset();
    resetLevelMeters();
}

void VireloDelayAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    midi.clear();

    // JUCE's client hands over a buffer with a channel for every input and output; the
    // counts are still limited by the buffer so that a smaller one is never overrun.
    const auto numChannels = buffer.getNumChannels();
    const auto ins = juce::jmin (getTotalNumInputChannels(), numChannels);
    const auto outs = juce::jmin (getTotalNumOutputChannels(), numChannels);
    const auto numSamples = buffer.getNumSamples();

    // Output channels with no matching input are cleared, so the engine never reads whatever the
    // host left in them.
    for (auto channel = ins; channel < outs; ++channel)
        buffer.clear (channel, 0, numSamples);

    // An empty block returns before metering and before parameters are sent, so the engine sees
    // nothing for it.
    if (numSamples <= 0 || outs <= 0)
        return;

    const auto peakOf = [&buffer, numSamples] (int channel) { return buffer.getMagnitude (channel, 0, numSamples); };

    // A single input channel is shown on both meters.
    const auto inputLeft = peakOf (0);
    updateLevelMeter (inputLevelLeftDb, inputLeft, numSamples);
    updateLevelMeter (inputLevelRightDb, ins >= 2 ? peakOf (1) : inputLeft, numSamples);

    // Sent after input metering and before processing, with the immediate flag cleared.
    sendParametersToEngine (false);
    engine.process (buffer);

    // The buffer now holds the engine's output, processed in place.
    const auto outputLeft = peakOf (0);
    updateLevelMeter (outputLevelLeftDb, outputLeft, numSamples);
    updateLevelMeter (outputLevelRightDb, outs >= 2 ? peakOf (1) : outputLeft, numSamples);
}

void VireloDelayAudioProcessor::sendParametersToEngine (bool immediate) noexcept
{
    // updateHostBpm also stores the tempo, which updateEffectiveDelayTimes reuses later.
    const auto snapshot = buildEngineParameters (updateHostBpm());
    currentLeftDelayMs.store (snapshot.leftDelayMs, std::memory_order_relaxed);
    currentRightDelayMs.store (snapshot.rightDelayMs, std::memory_order_relaxed);
    engine.setParameters (snapshot, immediate);
}

void VireloDelayAudioProcessor::updateEffectiveDelayTimes() noexcept
{
    // Uses the tempo the audio thread last stored, not the play head, which is read only in
    // sendParametersToEngine.
    const auto bpm = currentBpm.load (std::memory_order_relaxed);
    currentLeftDelayMs.store (computeLeftDelayMs (bpm), std::memory_order_relaxed);
    currentRightDelayMs.store (computeRightDelayMs (bpm), std::memory_order_relaxed);
}

void VireloDelayAudioProcessor::resetLevelMeters() noexcept
{
    setAll ({ &inputLevelLeftDb, &inputLevelRightDb, &outputLevelLeftDb, &outputLevelRightDb }, silenceDb);
}

//==============================================================================
double VireloDelayAudioProcessor::updateHostBpm() noexcept
{
    // 120 bpm stands unless the host reports a finite positive tempo; a reported tempo is clamped
    // to 20..999, so 1500 gives 999.
    auto bpm = 120.0;

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto hostBpm = position->getBpm())
                if (std::isfinite (*hostBpm) && *hostBpm > 0.0)
                    bpm = juce::jlimit (20.0, 999.0, *hostBpm);

    currentBpm.store (bpm, std::memory_order_relaxed);
    return bpm;
}

double VireloDelayAudioProcessor::computeLeftDelayMs (double bpm) const noexcept
{
    // Each of these reads the sync switch on its own; buildEngineParameters reads it once for both
    // sides.
    return delayMsFor (isOn (syncValue), divisionValue, delayMsValue, bpm);
}

double VireloDelayAudioProcessor::computeRightDelayMs (double bpm) const noexcept
{
    return delayMsFor (isOn (syncValue), rightDivisionValue, rightDelayMsValue, bpm);
}

double VireloDelayAudioProcessor::getLeftDelayTimeMs() const noexcept
{
    return currentLeftDelayMs.load (std::memory_order_relaxed);
}

double VireloDelayAudioProcessor::getRightDelayTimeMs() const noexcept
{
    return currentRightDelayMs.load (std::memory_order_relaxed);
}

EngineParameters VireloDelayAudioProcessor::buildEngineParameters (double bpm) const noexcept
{
    // One reading of the switch serves both sides, so they never disagree about sync.
    const auto synced = isOn (syncValue);

    EngineParameters snapshot;
    snapshot.leftDelayMs = delayMsFor (synced, divisionValue, delayMsValue, bpm);
    snapshot.rightDelayMs = delayMsFor (synced, rightDivisionValue, rightDelayMsValue, bpm);
    // Continuous values pass as read, with no clamping here.
    snapshot.feedback = load (feedbackValue);
    snapshot.mix = load (mixValue);
    snapshot.highPassHz = load (highPassValue);
    snapshot.lowPassHz = load (lowPassValue);
    snapshot.modRateHz = load (modRateValue);
    snapshot.modDepth = load (modDepthValue);
    snapshot.duck = load (duckValue);
    snapshot.characterAmount = load (characterAmountValue);
    snapshot.width = load (widthValue);
    snapshot.outputGainDb = load (outputGainValue);
    // Character and routing each have three choices.
    snapshot.character = choiceIndex (characterValue, 3);
    snapshot.routing = choiceIndex (routingValue, 3);
    snapshot.bypass = isOn (bypassValue);
    return snapshot;
}

void VireloDelayAudioProcessor::updateLevelMeter (std::atomic<float>& level, float peak, int numSamples) noexcept
{
    auto sampleRate = getSampleRate();

    if (! (sampleRate > 0.0))
        sampleRate = 48000.0;

    // Meters fall 18 dB per second of audio: a 512-sample block at 48 kHz lasts 0.0107 s, so they
    // drop 0.19 dB. The rate falls back to 48 kHz before prepareToPlay.
    const auto fall = 18.0f * (float) ((double) numSamples / sampleRate);
    const auto decayed = juce::jmax (silenceDb, level.load (std::memory_order_relaxed) - fall);

    auto fresh = silenceDb;

    // A zero, negative or non-finite peak counts as silence; a peak of 0.5 gives -6.02 dB.
    if (std::isfinite (peak) && peak > 0.0f)
        fresh = juce::jmax (silenceDb, 20.0f * std::log10 (peak));

    // A louder peak shows at once, and a quieter one only as the old reading decays past it.
    level.store (juce::jmax (fresh, decayed), std::memory_order_relaxed);
}

double VireloDelayAudioProcessor::getTailLengthSeconds() const
{
    const auto rawFeedback = load (feedbackValue);
    // Feedback is clamped to 0..1, and NaN counts as none.
    const auto feedback = std::isfinite (rawFeedback) ? (double) juce::jlimit (0.0f, 1.0f, rawFeedback) : 0.0;

    auto seconds = currentLeftDelayMs.load (std::memory_order_relaxed);

    // Only routing choice 1 lets the right side's delay lengthen the tail.
    if (choiceIndex (routingValue, 3) == 1)
        seconds = juce::jmax (seconds, currentRightDelayMs.load (std::memory_order_relaxed));

    seconds *= 0.001;

    // With no feedback the tail is one delay.
    if (feedback <= 0.0001)
        return seconds;

    // Near unity the repeats barely fade, so a fixed 600 s is reported.
    if (feedback >= 0.9995)
        return 600.0;

    // Counts repeats until the echo falls to 0.001 (-60 dB): feedback 0.5 gives ceil(9.97) = 10,
    // and with 375 ms that is 3.75 s. The total is kept between one delay and 60 s.
    const auto repeats = std::ceil (std::log (0.001) / std::log (feedback));
    return juce::jlimit (seconds, 60.0, repeats * seconds);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plug-in client calls this for each instance and owns what it returns.
    return new VireloDelayAudioProcessor();
}
