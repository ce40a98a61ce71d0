/*
 * Checks the parameter list the plug-in gives a VST3 host: the ID, title, units, step count,
 * default and flags of each entry, how values turn into display text, and how typed text turns
 * back into values. expectedParameters is the reference table that the list test walks in order.
 * Defaults on skewed ranges come from normalisedOnSkewedRange, which also supplies exact values
 * for the text and parsing cases. Both value suites share TextCase, where a null string ID stands
 * for the program parameter and idOf maps it to programParameterId.
 */
#include "Vst3TestSupport.h"

#include <cmath>
#include <set>

namespace virelo::test
{
namespace
{

using namespace Steinberg;

/** Where a value sits on a range whose skew puts the centre value at the middle of the travel. */
double normalisedOnSkewedRange (double value, double start, double end, double centre)
{
    // The exponent puts the centre at 0.5, since ((centre - start) / (end - start)) raised to it
    // is exp(log 0.5). For delay time, (250 - 1) / 1999 ≈ 0.1246 gives skew ≈ 0.333, and 375 ms
    // maps to (374 / 1999)^0.333 ≈ 0.572.
    const auto skew = std::log (0.5) / std::log ((centre - start) / (end - start));
    return std::pow ((value - start) / (end - start), skew);
}

struct ExpectedParameter
{
    const char* stringId; // nullptr for the client's program parameter
    Vst::ParamID id;
    const char* title;
    const char* units;
    // 0 for continuous values; otherwise one less than the number of choices, as VST3 counts
    // steps, so 11 means twelve divisions and 4 means five programs.
    int32 stepCount;
    // Normalised 0 to 1, as the host sees it; 5.0 / 11.0 is the sixth of the twelve divisions.
    double defaultValue;
};

// The host's parameter list: the eighteen in layout order, then "Program". The IDs are the
// ones hosts keep in their projects.
const ExpectedParameter expectedParameters[] {
    { "sync", 0x00361a9b, "Sync", "", 1, 1.0 },
    { "delayMs", 0x5c686e89, "Delay Time", "ms", 0, normalisedOnSkewedRange (375.0, 1.0, 2000.0, 250.0) },
    { "division", 0x15bd30ad, "Note Division", "", 11, 5.0 / 11.0 },
    { "rightDelayMs", 0x55ebeccd, "Right Delay Time", "ms", 0, normalisedOnSkewedRange (500.0, 1.0, 2000.0, 250.0) },
    { "rightDivision", 0x4ca97ae9, "Right Note Division", "", 11, 7.0 / 11.0 },
    { "feedback", 0x7495eb85, "Feedback", "%", 0, 0.38 },
    { "mix", 0x0001a65c, "Mix", "%", 0, 0.42 },
    { "highPass", 0x1b8b14d3, "High-Pass", "Hz", 0, normalisedOnSkewedRange (120.0, 20.0, 2000.0, 200.0) },
    { "lowPass", 0x153db185, "Low-Pass", "Hz", 0, normalisedOnSkewedRange (8000.0, 1000.0, 20000.0, 7000.0) },
    { "modRate", 0x49191702, "Modulation Rate", "Hz", 0, normalisedOnSkewedRange (0.35, 0.05, 10.0, 1.0) },
    { "modDepth", 0x594644e1, "Modulation Depth", "%", 0, 0.24 },
    { "duck", 0x002f38b9, "Duck", "%", 0, 0.32 },
    { "character", 0x5d3bbb29, "Character", "", 2, 0.5 },
    { "characterAmount", 0x604234e1, "Character Amount", "%", 0, 0.5 },
    { "routing", 0x529760c6, "Routing", "", 2, 0.0 },
    { "width", 0x06be2dc6, "Stereo Width", "%", 0, 0.5 },
    { "outputGain", 0x340c7020, "Output Gain", "dB", 0, 0.6 },
    { "bypass", 0x2e186ce8, "Bypass", "", 1, 0.0 },
    { nullptr, programParameterId, "Program", "", 4, 0.0 },
};

// Nineteen entries: the eighteen parameters and Program.
constexpr auto numExpectedParameters = sizeof (expectedParameters) / sizeof (expectedParameters[0]);

// Each ID is recomputed from its string with juceParameterId. The program parameter has no string
// and is skipped.
TEST (Vst3ParameterIds, AreJucesThirtyOneBitHashesOfTheStringIds)
{
    for (const auto& expected : expectedParameters)
        if (expected.stringId != nullptr)
            EXPECT_EQ (juceParameterId (expected.stringId), expected.id) << expected.stringId;
}

using Vst3Parameters = Vst3InstanceTest;

TEST_F (Vst3Parameters, AreTheEighteenInLayoutOrderThenProgram)
{
    const auto infos = instance->getParameterInfos();
    // ASSERT rather than EXPECT, so the loop below never reads past the table.
    ASSERT_EQ (infos.size(), numExpectedParameters);

    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& info = infos[i];
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.title);

        EXPECT_EQ (info.id, expected.id);
        EXPECT_EQ (toStdString (info.title), expected.title);
        // Short titles are the first eight characters of the title, so "Delay Time" becomes "Delay
        // Ti" and shorter titles stay whole.
        EXPECT_EQ (toStdString (info.shortTitle), std::string (expected.title).substr (0, 8));
        EXPECT_EQ (toStdString (info.units), expected.units);
        EXPECT_EQ (info.stepCount, expected.stepCount);
        EXPECT_NEAR (info.defaultNormalizedValue, expected.defaultValue, 1.0e-6);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        // The controller's current value on a fresh instance must equal the announced default.
        EXPECT_NEAR (instance->getParameter (info.id), expected.defaultValue, 1.0e-6);

        const auto isBypass = expected.stringId != nullptr && std::string (expected.stringId) == "bypass";
        const auto isProgram = expected.stringId == nullptr;

        // Every entry, Program included, must be automatable. Only bypass carries the bypass flag,
        // only Program the program-change flag, and none is read-only or hidden.
        EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, isBypass);
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0, isProgram);
        EXPECT_EQ (info.flags & (Vst::ParameterInfo::kIsReadOnly | Vst::ParameterInfo::kIsHidden), 0);
    }
}

TEST_F (Vst3Parameters, HaveDistinctIdsThatAreFoundByTheController)
{
    std::set<Vst::ParamID> ids;

    for (const auto& info : instance->getParameterInfos())
    {
        // insert returns false in .second for a repeat, so a duplicate ID fails with that ID
        // printed.
        EXPECT_TRUE (ids.insert (info.id).second) << info.id;
        EXPECT_LT (info.id, 0x80000000u) << "IDs from 2^31 up are the host's";
    }

    // An ID the plug-in does not have is refused.
    EXPECT_EQ (instance->getParameterText (juceParameterId ("feedbackAmount"), 0.5), "<no text>");
}

struct TextCase
{
    const char* stringId; // nullptr for the program parameter
    double normalisedValue;
    const char* text;
};

// Null selects the program parameter, which has no string ID to hash.
Vst::ParamID idOf (const char* stringId)
{
    return stringId != nullptr ? juceParameterId (stringId) : programParameterId;
}

// gtest prints a failing case through this, for example: feedback at 0.38 is "38".
void PrintTo (const TextCase& textCase, std::ostream* stream)
{
    *stream << (textCase.stringId != nullptr ? textCase.stringId : "Program") << " at " << textCase.normalisedValue
            << " is \"" << textCase.text << "\"";
}

using Vst3ParameterTexts = Vst3ParamTest<TextCase>;

TEST_P (Vst3ParameterTexts, ShowValuesAsTheHostDisplaysThem)
{
    const auto& [stringId, value, text] = GetParam();
    EXPECT_EQ (instance->getParameterText (idOf (stringId), value), text);
}

// Choice parameters show their labels. Percentages show whole numbers, so mix 0.125 reads "12" and
// 0.375 reads "38", and width reads 200 at the top of its travel. Output gain runs from -18.0 dB
// at 0 to 0.0 dB at 0.6, the table's default. Program 0, 0.5 and 1 are the first, third and last
// of the five programs.
INSTANTIATE_TEST_SUITE_P (Values, Vst3ParameterTexts, ::testing::Values (
    TextCase { "sync", 1.0, "On" },
    TextCase { "sync", 0.0, "Off" },
    TextCase { "bypass", 0.0, "Off" },
    TextCase { "delayMs", 0.5, "250.0" },
    TextCase { "delayMs", normalisedOnSkewedRange (375.0, 1.0, 2000.0, 250.0), "375.0" },
    TextCase { "delayMs", 0.0, "1.0" },
    TextCase { "rightDelayMs", 1.0, "2000.0" },
    TextCase { "division", 5.0 / 11.0, "1/8 D" },
    TextCase { "division", 6.0 / 11.0, "1/4 T" },
    TextCase { "rightDivision", 7.0 / 11.0, "1/4" },
    TextCase { "rightDivision", 1.0, "1/1" },
    TextCase { "feedback", 0.38, "38" },
    TextCase { "feedback", 0.0, "0" },
    TextCase { "feedback", 0.999, "100" },
    TextCase { "mix", 0.125, "12" },
    TextCase { "mix", 0.375, "38" },
    TextCase { "width", 0.5, "100" },
    TextCase { "width", 1.0, "200" },
    TextCase { "highPass", 0.5, "200" },
    TextCase { "highPass", normalisedOnSkewedRange (120.0, 20.0, 2000.0, 200.0), "120" },
    TextCase { "lowPass", 0.5, "7000" },
    TextCase { "modRate", 0.5, "1.00" },
    TextCase { "modRate", normalisedOnSkewedRange (0.35, 0.05, 10.0, 1.0), "0.35" },
    TextCase { "outputGain", 0.0, "-18.0" },
    TextCase { "outputGain", 0.5, "-3.0" },
    TextCase { "outputGain", 0.6, "0.0" },
    TextCase { "character", 0.0, "Clean" },
    TextCase { "character", 0.5, "Tape" },
    TextCase { "character", 1.0, "LoFi" },
    TextCase { "routing", 0.0, "Stereo" },
    TextCase { "routing", 0.5, "Dual" },
    TextCase { "routing", 1.0, "Ping-Pong" },
    TextCase { nullptr, 0.0, "Studio Default" },
    TextCase { nullptr, 0.5, "Tape Slap" },
    TextCase { nullptr, 1.0, "Ping-Pong Wash" }));

using Vst3ParameterParsing = Vst3ParamTest<TextCase>;

TEST_P (Vst3ParameterParsing, TurnsTypedTextIntoValues)
{
    const auto& [stringId, value, text] = GetParam();
    // The expected value is normalised; 1e-5 leaves room for the skewed-range cases.
    const auto parsed = instance->getParameterValueForText (idOf (stringId), text);

    ASSERT_TRUE (parsed.has_value());
    EXPECT_NEAR (*parsed, value, 1.0e-5);
}

// Parsing accepts a trailing unit ("38 %") and decimals, and it clamps above the range: "150"
// gives 1.0 for feedback but 0.75 for width, whose display runs to 200. Empty or non-numeric text
// gives 0 rather than no value. "Lo-Fi Drift" sits at 0.75, the fourth of five programs.
INSTANTIATE_TEST_SUITE_P (Values, Vst3ParameterParsing, ::testing::Values (
    TextCase { "feedback", 0.38, "38" },
    TextCase { "feedback", 0.38, "38 %" },
    TextCase { "feedback", 0.125, "12.5" },
    TextCase { "feedback", 1.0, "150" },
    TextCase { "feedback", 0.0, "" },
    TextCase { "feedback", 0.0, "loud" },
    TextCase { "width", 0.75, "150" },
    TextCase { "delayMs", 0.5, "250" },
    TextCase { "delayMs", normalisedOnSkewedRange (375.0, 1.0, 2000.0, 250.0), "375.0" },
    TextCase { "highPass", 0.5, "200" },
    TextCase { "lowPass", 0.5, "7000" },
    TextCase { "modRate", 0.5, "1" },
    TextCase { "outputGain", 0.5, "-3" },
    TextCase { "division", 7.0 / 11.0, "1/4" },
    TextCase { "character", 1.0, "LoFi" },
    TextCase { "routing", 0.5, "Dual" },
    TextCase { "sync", 0.0, "Off" },
    TextCase { "bypass", 1.0, "On" },
    TextCase { nullptr, 0.75, "Lo-Fi Drift" }));

} // namespace
} // namespace virelo::test
