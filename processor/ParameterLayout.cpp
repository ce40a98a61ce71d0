/*
 * Builds the plug-in's parameter list of eighteen parameters, each with its range, default and
 * text conversion, and returns it from createParameterLayout. Small helpers produce the ranges and
 * display attributes. The two switches use a subclass whose normalised value is only ever exactly
 * 0 or 1, and the choices share one list of division names.
 */
#include "processor/VireloDelayAudioProcessor.h"

#include "processor/ParameterLayout.h"

namespace
{

// The order must match divisionBeats in the header, which is indexed like these names: a stored
// index of 5 is "1/8 D", which divisionBeats gives as 0.75 quarter notes.
const juce::StringArray divisionNames { "1/32", "1/16 T", "1/16", "1/8 T", "1/8", "1/8 D",
                                        "1/4 T", "1/4", "1/4 D", "1/2", "1/2 D", "1/1" };

/** A switch whose normalised value always reads exactly 0 or 1, whatever a host stored. */
class CanonicalBoolParameter : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;
    ~CanonicalBoolParameter() override = default;

    // Overriding getValue means hosts and saved states see 0 or 1 even when a host stored
    // something in between, such as 0.7, which reads as 1.
    float getValue() const override
    {
        return get() ? 1.0f : 0.0f; // get() is "stored value >= 0.5", so NaN reads as off
    }
};

juce::AudioParameterFloatAttributes percentageAttributes()
{
    // Values are stored as 0..1 but shown as whole percents: 0.38 shows "38", and typing "38"
    // gives 0.38. Width runs to 2, so 1.25 shows "125".
    return juce::AudioParameterFloatAttributes()
        .withLabel ("%")
        .withStringFromValueFunction ([] (float value, int) { return juce::String (juce::roundToInt (value * 100.0f)); })
        .withValueFromStringFunction ([] (const juce::String& text) { return text.getFloatValue() * 0.01f; });
}

juce::AudioParameterFloatAttributes labelled (const char* label)
{
    return juce::AudioParameterFloatAttributes().withLabel (label);
}

juce::NormalisableRange<float> range (float start, float end, float interval)
{
    return { start, end, interval };
}

juce::NormalisableRange<float> rangeWithCentre (float start, float end, float interval, float centre)
{
    juce::NormalisableRange<float> result { start, end, interval };
    // The skew puts the centre value halfway along the control: for the delay times, with a range
    // of 1 to 2000 ms and a centre of 250, the midpoint reads 250 ms rather than about 1000.
    result.setSkewForCentre (centre);
    return result;
}

} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VireloDelayAudioProcessor::createParameterLayout()
{
    namespace ids = virelo::parameterIDs;
    using Float = juce::AudioParameterFloat;
    using Choice = juce::AudioParameterChoice;

    // Every ID carries version hint 1; the ID strings are the names the saved state uses.
    const auto id = [] (const char* name) { return juce::ParameterID { name, 1 }; };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<CanonicalBoolParameter> (id (ids::sync), "Sync", true));
    layout.add (std::make_unique<Float> (id (ids::delayMs), "Delay Time", rangeWithCentre (1.0f, 2000.0f, 0.1f, 250.0f), 375.0f, labelled ("ms")));
    // Default index 5 selects "1/8 D"; the right channel's default of 7 selects "1/4".
    layout.add (std::make_unique<Choice> (id (ids::division), "Note Division", divisionNames, 5));
    layout.add (std::make_unique<Float> (id (ids::rightDelayMs), "Right Delay Time", rangeWithCentre (1.0f, 2000.0f, 0.1f, 250.0f), 500.0f, labelled ("ms")));
    layout.add (std::make_unique<Choice> (id (ids::rightDivision), "Right Note Division", divisionNames, 7));
    layout.add (std::make_unique<Float> (id (ids::feedback), "Feedback", range (0.0f, 1.0f, 0.001f), 0.38f, percentageAttributes()));
    layout.add (std::make_unique<Float> (id (ids::mix), "Mix", range (0.0f, 1.0f, 0.001f), 0.42f, percentageAttributes()));
    layout.add (std::make_unique<Float> (id (ids::highPass), "High-Pass", rangeWithCentre (20.0f, 2000.0f, 1.0f, 200.0f), 120.0f, labelled ("Hz")));
    layout.add (std::make_unique<Float> (id (ids::lowPass), "Low-Pass", rangeWithCentre (1000.0f, 20000.0f, 1.0f, 7000.0f), 8000.0f, labelled ("Hz")));
    layout.add (std::make_unique<Float> (id (ids::modRate), "Modulation Rate", rangeWithCentre (0.05f, 10.0f, 0.01f, 1.0f), 0.35f, labelled ("Hz")));
    layout.add (std::make_unique<Float> (id (ids::modDepth), "Modulation Depth", range (0.0f, 1.0f, 0.001f), 0.24f, percentageAttributes()));
    layout.add (std::make_unique<Float> (id (ids::duck), "Duck", range (0.0f, 1.0f, 0.001f), 0.32f, percentageAttributes()));
    layout.add (std::make_unique<Choice> (id (ids::character), "Character", juce::StringArray { "Clean", "Tape", "LoFi" }, 1));
    layout.add (std::make_unique<Float> (id (ids::characterAmount), "Character Amount", range (0.0f, 1.0f, 0.001f), 0.5f, percentageAttributes()));
    layout.add (std::make_unique<Choice> (id (ids::routing), "Routing", juce::StringArray { "Stereo", "Dual", "Ping-Pong" }, 0));
    layout.add (std::make_unique<Float> (id (ids::width), "Stereo Width", range (0.0f, 2.0f, 0.001f), 1.0f, percentageAttributes()));
    layout.add (std::make_unique<Float> (id (ids::outputGain), "Output Gain", range (-18.0f, 12.0f, 0.1f), 0.0f, labelled ("dB")));
    // Bypass is added last and, like sync, uses the two-valued switch class.
    layout.add (std::make_unique<CanonicalBoolParameter> (id (ids::bypass), "Bypass", false));

    return layout;
}
