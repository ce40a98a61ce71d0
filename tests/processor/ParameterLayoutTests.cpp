/*
 * Checks the processor's parameter layout against tables of expected values: the IDs of
 * parameterOrder in host order and their flags, each float's name, label, range, skew and centre,
 * each choice's list and default, the two switches, and the text each parameter shows and parses.
 * The tables floatRows and choiceRows are walked row by row, with SCOPED_TRACE naming the ID so a
 * failure points at its row. Each test gets a fresh processor through the ParameterLayout fixture,
 * so no test sees another's writes. The two local helpers turn a plain value into text, and text
 * back into a plain value, through the parameter's normalised range.
 */
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace virelo::test;

namespace
{

// One expected float parameter: its ID, display name and unit label, the range start, end and
// step, the default, and the skew and centre that describe the range's curve.
struct FloatRow
{
    const char* id;
    const char* name;
    const char* label;
    // All four are in the parameter's own unit; the default is compared as a plain value, not a
    // normalised one.
    float start, end, interval, defaultValue;
    float skew;    // 1 for a linear range
    float centre;  // value at normalised 0.5
};

// Rows with skew 1 are linear, so their centre is the midpoint: Width's 0 to 2 gives 1, and Output
// Gain's -18 to 12 gives -3. The other rows' skews are checked to 0.00005 and their centres to
// 0.0001.
const FloatRow floatRows[] {
    { ids::delayMs,         "Delay Time",         "ms", 1.0f,    2000.0f,  0.1f,   375.0f,  0.3328f, 250.0f },
    { ids::rightDelayMs,    "Right Delay Time",   "ms", 1.0f,    2000.0f,  0.1f,   500.0f,  0.3328f, 250.0f },
    { ids::feedback,        "Feedback",           "%",  0.0f,    1.0f,     0.001f, 0.38f,   1.0f,    0.5f },
    { ids::mix,             "Mix",                "%",  0.0f,    1.0f,     0.001f, 0.42f,   1.0f,    0.5f },
    { ids::highPass,        "High-Pass",          "Hz", 20.0f,   2000.0f,  1.0f,   120.0f,  0.2891f, 200.0f },
    { ids::lowPass,         "Low-Pass",           "Hz", 1000.0f, 20000.0f, 1.0f,   8000.0f, 0.6013f, 7000.0f },
    { ids::modRate,         "Modulation Rate",    "Hz", 0.05f,   10.0f,    0.01f,  0.35f,   0.2951f, 1.0f },
    { ids::modDepth,        "Modulation Depth",   "%",  0.0f,    1.0f,     0.001f, 0.24f,   1.0f,    0.5f },
    { ids::duck,            "Duck",               "%",  0.0f,    1.0f,     0.001f, 0.32f,   1.0f,    0.5f },
    { ids::characterAmount, "Character Amount",   "%",  0.0f,    1.0f,     0.001f, 0.5f,    1.0f,    0.5f },
    { ids::width,           "Stereo Width",       "%",  0.0f,    2.0f,     0.001f, 1.0f,    1.0f,    1.0f },
    { ids::outputGain,      "Output Gain",        "dB", -18.0f,  12.0f,    0.1f,   0.0f,    1.0f,    -3.0f },
};

// One expected choice parameter: its list, its default as an index into that list, and the text
// that default must show.
struct ChoiceRow
{
    const char* id;
    const char* name;
    juce::StringArray choices;
    // defaultIndex and defaultText must agree: divisions[5] is "1/8 D" and divisions[7] is "1/4".
    int defaultIndex;
    const char* defaultText;
};

// Twelve note divisions shared by the left and right division parameters, in the order their
// indices count.
const juce::StringArray divisions { "1/32", "1/16 T", "1/16", "1/8 T", "1/8", "1/8 D",
                                    "1/4 T", "1/4", "1/4 D", "1/2", "1/2 D", "1/1" };

const ChoiceRow choiceRows[] {
    { ids::division,      "Note Division",       divisions,                                  5, "1/8 D" },
    { ids::rightDivision, "Right Note Division", divisions,                                  7, "1/4" },
    { ids::character,     "Character",           { "Clean", "Tape", "LoFi" },                1, "Tape" },
    { ids::routing,       "Routing",             { "Stereo", "Dual", "Ping-Pong" },          0, "Stereo" },
};

/** The text a parameter shows for a value in its own unit. */
juce::String textFor (juce::RangedAudioParameter& p, float value)
{
    // getText takes a normalised value, so the plain value is mapped into 0 to 1 first.
    return p.getText (p.convertTo0to1 (value), 0);
}

/** The value in its own unit that a parameter takes from typed text. */
float valueForText (juce::RangedAudioParameter& p, const juce::String& text)
{
    // getValueForText yields a normalised value, so it is mapped back into the parameter's unit
    // before the caller compares it.
    return p.convertFrom0to1 (p.getValueForText (text));
}

class ParameterLayout : public ::testing::Test
{
protected:
    // Constructed anew for every test, so each test starts from the parameter defaults.
    VireloDelayAudioProcessor processor;
};

} // namespace

TEST_F (ParameterLayout, HoldsTheEighteenParametersInHostOrder)
{
    const auto& all = processor.getParameters();
    // ASSERT stops the test if the counts differ, since indexing parameterOrder by the loop below
    // would otherwise run past its end.
    ASSERT_EQ (all.size(), (int) std::size (parameterOrder));

    for (auto i = 0; i < all.size(); ++i)
    {
        // The cast must succeed for each entry, because only a parameter with an ID can be matched
        // against parameterOrder.
        auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i]);
        ASSERT_NE (withID, nullptr);
        EXPECT_EQ (withID->getParameterID(), juce::String (parameterOrder[i]));
        EXPECT_EQ (withID->getVersionHint(), 1) << parameterOrder[i];
        EXPECT_TRUE (withID->isAutomatable()) << parameterOrder[i];
        EXPECT_FALSE (withID->isMetaParameter()) << parameterOrder[i];
        EXPECT_FALSE (withID->isOrientationInverted()) << parameterOrder[i];
        EXPECT_EQ (withID->getCategory(), juce::AudioProcessorParameter::genericParameter) << parameterOrder[i];
    }

    // Lookups for strings that are not IDs return null: an empty string, spellings that differ
    // from any ID, and preset or program words, none of which name a parameter.
    for (auto* unknown : { "", "Sync", "delayms", "factoryPreset", "program" })
        EXPECT_EQ (processor.parameters.getParameter (unknown), nullptr) << unknown;
}

TEST_F (ParameterLayout, FloatParametersHaveTheirNamesRangesDefaultsAndCentres)
{
    for (const auto& row : floatRows)
    {
        SCOPED_TRACE (row.id);
        // dynamic_cast also checks the concrete type; null means the ID is missing or is not a
        // float parameter.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (row.id));
        ASSERT_NE (p, nullptr);

        // getName (100) allows up to 100 characters, so the full name is compared.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), row.label);
        // Both the live plain value and the host's default, mapped back to plain units, must equal
        // the table's default.
        EXPECT_FLOAT_EQ (raw (processor, row.id), row.defaultValue);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (parameter (processor, row.id).getDefaultValue()), row.defaultValue);

        const auto& range = p->getNormalisableRange();
        // Exact comparisons: the bounds and step must match the float literals bit for bit.
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        // With symmetricSkew false the skew bends the whole range from start to end rather than
        // about a midpoint.
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_NEAR (range.skew, row.skew, 0.00005f);
        // Reading the plain value at normalised 0.5 checks range and skew together; for Delay Time
        // it must be 250 ms.
        EXPECT_NEAR (p->convertFrom0to1 (0.5f), row.centre, 0.0001f);
    }
}

TEST_F (ParameterLayout, AFreshProcessorHoldsEachDefaultExactly)
{
    for (auto* id : parameterOrder)
    {
        SCOPED_TRACE (id);
        auto& p = parameter (processor, id);

        // The default the host is given, in the parameter's unit, is what the audio path
        // reads and what the state tree holds, to the bit.
        EXPECT_EQ (p.getValue(), p.getDefaultValue());
        EXPECT_EQ (raw (processor, id), p.convertFrom0to1 (p.getDefaultValue()));
        // The state tree holds one child per parameter with an "id" property; its "value"
        // property, read as float, must equal the live plain value.
        EXPECT_EQ ((float) processor.parameters.state.getChildWithProperty ("id", juce::String (id))["value"],
                   raw (processor, id));
    }
}

TEST_F (ParameterLayout, ValuesSnapToTheIntervalGridCountedFromTheStart)
{
    // Values snap to start + n * interval: delay 1.06 ms is 0.6 steps of 0.1 above 1, so it rounds
    // to 1.1; gain -17.96 dB is 0.4 steps above -18, so it rounds down to -18, while -17.94 is 0.6
    // steps and rounds to -17.9.
    const struct { const char* id; float value, snapped; } cases[] {
        { ids::delayMs,    1.04f,   1.0f },
        { ids::delayMs,    1.06f,   1.1f },
        { ids::highPass,   20.6f,   21.0f },
        { ids::lowPass,    1000.4f, 1000.0f },
        { ids::modRate,    0.056f,  0.06f },
        { ids::outputGain, -17.96f, -18.0f },
        { ids::outputGain, -17.94f, -17.9f },
    };

    for (const auto& c : cases)
    {
        setPlain (processor, c.id, c.value);
        // Checked to 0.00001 because snapped values such as 1 + 0.1 are not exact in float.
        EXPECT_NEAR (raw (processor, c.id), c.snapped, 0.00001f) << c.id << " " << c.value;
    }
}

TEST_F (ParameterLayout, ChoiceParametersHaveTheirListsAndDefaults)
{
    for (const auto& row : choiceRows)
    {
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (row.id));
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getName (100), row.name);
        // Choices carry no unit label.
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->choices, row.choices);
        // A choice's plain value is its index, so the default index is compared as a float.
        EXPECT_EQ (raw (processor, row.id), (float) row.defaultIndex);
        EXPECT_EQ (p->getCurrentValueAsText(), row.defaultText);

        // A choice's normalised value is index / (count - 1), and its name parses back to it.
        const auto last = row.choices.size() - 1;
        EXPECT_FLOAT_EQ (p->convertTo0to1 ((float) last), 1.0f);
        // Character has three entries, so "Tape" must parse to 1 / 2 = 0.5; a division list of
        // twelve gives "1/16 T" the value 1 / 11.
        EXPECT_FLOAT_EQ (parameter (processor, row.id).getValueForText (row.choices[1]), 1.0f / (float) last);
    }
}

TEST_F (ParameterLayout, SwitchesHaveTheirDefaultsAndJuceTexts)
{
    // Sync starts on and Bypass off; a switch's plain value is 0 or 1.
    const struct { const char* id; const char* name; float defaultValue; } rows[] {
        { ids::sync,   "Sync",   1.0f },
        { ids::bypass, "Bypass", 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter (row.id));
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (raw (processor, row.id), row.defaultValue);
        const auto& base = parameter (processor, row.id);
        // For a switch the normalised value is its plain value, so 1 must show "On" and 0 "Off",
        // and both texts must parse back.
        EXPECT_EQ (base.getText (1.0f, 0), "On");
        EXPECT_EQ (base.getText (0.0f, 0), "Off");
        EXPECT_EQ (base.getValueForText ("On"), 1.0f);
        EXPECT_EQ (base.getValueForText ("Off"), 0.0f);
    }
}

TEST_F (ParameterLayout, SwitchesReportExactlyZeroOrOneWhateverIsStored)
{
    // A stored value below 0.5 reads as 0 and from 0.5 up as 1; NaN must read as 0.
    const struct { float stored, reported; } cases[] {
        { 0.0f, 0.0f }, { 0.3f, 0.0f }, { 0.49f, 0.0f }, { 0.5f, 1.0f }, { 0.7f, 1.0f }, { 1.0f, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (auto* id : { ids::sync, ids::bypass })
    {
        for (const auto& c : cases)
        {
            auto& p = parameter (processor, id);
            // setValueNotifyingHost takes a normalised value; both the reported value and the
            // plain value must come back as exactly 0 or 1.
            p.setValueNotifyingHost (c.stored);
            EXPECT_EQ (p.getValue(), c.reported) << id << " stored " << c.stored;
            EXPECT_EQ (raw (processor, id), c.reported) << id << " stored " << c.stored;
        }
    }
}

TEST_F (ParameterLayout, PercentagesShowWholeNumbersWithHalvesToEven)
{
    // Percentages show the value times 100 as a whole number, halves rounding to even: 12.5 shows
    // "12", 37.5 shows "38", 62.5 shows "62" and 1.5 shows "2".
    const struct { const char* id; float value; const char* text; } cases[] {
        { ids::feedback, 0.38f,  "38" },
        { ids::feedback, 0.0f,   "0" },
        { ids::width,    2.0f,   "200" },
        { ids::mix,      0.999f, "100" },
        { ids::duck,     0.125f, "12" },
        { ids::modDepth, 0.375f, "38" },
        { ids::width,    0.625f, "62" },
        { ids::characterAmount, 0.015f, "2" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textFor (parameter (processor, c.id), c.value), c.text) << c.id << " " << c.value;
}

TEST_F (ParameterLayout, PercentagesParseTheLeadingNumber)
{
    // Text parses as a percent: the leading number is divided by 100 and held to the range, so
    // "150" gives 1.5 on Width (0 to 2) but 1 on Feedback, "-20" gives Width's start 0, and text
    // with no number gives 0.
    const struct { const char* id; const char* text; float value; } cases[] {
        { ids::feedback, "38",    0.38f },
        { ids::feedback, "38 %",  0.38f },
        { ids::duck,     "12.5",  0.125f },
        { ids::mix,      "abc",   0.0f },
        { ids::mix,      "",      0.0f },
        { ids::width,    "150",   1.5f },
        { ids::feedback, "150",   1.0f },
        { ids::width,    "-20",   0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (valueForText (parameter (processor, c.id), c.text), c.value, 0.000001f) << c.id << " '" << c.text << "'";
}

TEST_F (ParameterLayout, OtherFloatsShowTheDecimalsOfTheirInterval)
{
    // Decimals follow the interval: 0.1 steps show one decimal, 1 Hz steps none, and 0.01 steps
    // two.
    const struct { const char* id; float value; const char* text; } cases[] {
        { ids::delayMs,      375.0f,  "375.0" },
        { ids::rightDelayMs, 1.0f,    "1.0" },
        { ids::highPass,     120.0f,  "120" },
        { ids::lowPass,      20000.0f, "20000" },
        { ids::modRate,      0.35f,   "0.35" },
        { ids::outputGain,   -18.0f,  "-18.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textFor (parameter (processor, c.id), c.value), c.text) << c.id;

    // A trailing unit after the number is ignored; 812.3 lies on the 0.1 grid counted from 1, so
    // snapping leaves it in place.
    EXPECT_NEAR (valueForText (parameter (processor, ids::delayMs), "812.3 ms"), 812.3f, 0.001f);
    EXPECT_NEAR (valueForText (parameter (processor, ids::outputGain), "-6.5"), -6.5f, 0.001f);
}
