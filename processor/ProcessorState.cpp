#include "processor/VireloDelayAudioProcessor.h"

#include "processor/ParameterLayout.h"
#include "processor/StateXmlCheck.h"

#include <cmath>
#include <set>

namespace
{

const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier factoryPresetProperty { "factoryPreset" };

/** Makes the "value" of the two switches' children exactly 0 or 1 (a missing or unreadable
    value counts as off). Only direct children are visited. */
void canonicaliseBoolParameters (juce::ValueTree& state)
{
    for (auto child : state)
    {
        const auto id = child.getProperty (idProperty).toString();

        if (id == virelo::parameterIDs::sync || id == virelo::parameterIDs::bypass)
        {
            const auto value = (float) child.getProperty (valueProperty);
            child.setProperty (valueProperty, value >= 0.5f ? 1.0 : 0.0, nullptr);
        }
    }
}

/** Whether JUCE's value tree state sets a parameter from this direct child of its tree: it
    matches every direct child by its "id" alone, whatever the child's tag (a lower-case "param"
    or any other element too), and the last child naming a parameter wins. Deeper children are
    not read. */
bool namesParameter (const juce::ValueTree& child, const juce::AudioProcessorValueTreeState& parameterState)
{
    return parameterState.getParameter (child.getProperty (idProperty).toString()) != nullptr;
}

/** Turns a parameter's "value" that reads as not-a-number into 0 before JUCE hands it to the
    parameter, which would otherwise store the NaN (JUCE's range limits do not catch it). Like
    any other text that is no number, it then counts as 0, limited by the parameter's range. */
void replaceNotANumberValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameterState)
{
    for (auto child : state)
        if (namesParameter (child, parameterState) && std::isnan ((double) child.getProperty (valueProperty)))
            child.setProperty (valueProperty, 0.0, nullptr);
}

/** Gives each parameter that no child of the loaded tree names (by the rule of namesParameter)
    a "PARAM" child at the end, holding its current value, so that it keeps that value. Left to
    JUCE, the parameter would be reset to its default while its new child stayed without a value
    until the parameter next moved, and a state saved in between would lose it (a switch would be
    saved as off). */
void addMissingParameters (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameterState,
                           const juce::Array<juce::AudioProcessorParameter*>& allParameters)
{
    std::set<juce::String> present;

    for (const auto& child : state)
        if (namesParameter (child, parameterState))
            present.insert (child.getProperty (idProperty).toString());

    for (auto* parameter : allParameters)
    {
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            if (present.count (withID->paramID) == 0)
            {
                juce::ValueTree child (paramType);
                child.setProperty (idProperty, withID->paramID, nullptr);
                child.setProperty (valueProperty, parameterState.getRawParameterValue (withID->paramID)->load(), nullptr);
                state.appendChild (child, nullptr);
            }
        }
    }
}

/** The saved program index: the number's integer part (0 when there is none), limited to the presets. */
int programFromProperty (const juce::var& property, int numPrograms)
{
    // Read as a double rather than an int, so that absurdly long numbers saturate instead of wrapping.
    const auto value = property.toString().getDoubleValue();
    return std::isnan (value) ? 0 : (int) juce::jlimit (0.0, (double) (numPrograms - 1), value);
}

/** The XML element in JUCE's binary wrapper, read by juce::AudioProcessor::getXmlFromBinary
    once the text that it would parse (the declared length, at most what the block holds)
    has passed isAcceptableStateText. */
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    constexpr auto headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declaredLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + headerSize;

    if (! virelo::isAcceptableStateText (text, (size_t) juce::jmin (sizeInBytes - headerSize, declaredLength)))
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
}

/** Drops the text between elements that a state written by hand may hold: a value tree has no
    place for it, and JUCE, which would drop it too, takes it for a programming error. */
void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

} // namespace

//==============================================================================
void VireloDelayAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    canonicaliseBoolParameters (state);
    state.setProperty (factoryPresetProperty, currentProgram, nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VireloDelayAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlock (data, sizeInBytes);

    // The root's tag is compared ignoring case, as juce::XmlElement::hasTagName does, but
    // without its debug assertion that the case matches.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (virelo::stateType))
        return;

    removeTextElements (*xml);
    auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    const auto program = programFromProperty (state.getProperty (factoryPresetProperty), getNumPrograms());
    state.removeProperty (factoryPresetProperty, nullptr);
    canonicaliseBoolParameters (state);
    replaceNotANumberValues (state, parameters);
    addMissingParameters (state, parameters, getParameters());
    parameters.replaceState (state);

    currentProgram = program;
    updateEffectiveDelayTimes();
}
