/*
 * Tests the plug-in's factory program list and its saved state through a VST3 host fixture, acting
 * as a host would. Program tests drive every change the way a host does. chooseProgram sets the
 * program parameter on the controller, runs one process call, and passes the processor's reported
 * changes back to the controller. editAsHost sets a value on both sides. State tests build and
 * take apart state blocks byte by byte, then check a full save, a round trip between instances,
 * loading hand-made and stored blocks, and that malformed blocks leave everything as it was.
 * Preset texts and expected texts follow the order of parameterStringIds.
 */
#include "Vst3TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>

namespace virelo::test
{
namespace
{

using namespace Steinberg;

// Indexed by program number; the order must match the program list the plug-in reports.
const std::vector<std::string> factoryPresetNames { "Studio Default", "Clean Quarter", "Tape Slap", "Lo-Fi Drift",
                                                    "Ping-Pong Wash" };

//==============================================================================
using Vst3ProgramList = Vst3InstanceTest;

// One root unit whose program list is the client's program parameter, so the list ID equals that
// parameter's ID.
TEST_F (Vst3ProgramList, IsTheFactoryPresetsOfTheRootUnit)
{
    auto* unitInfo = instance->getUnitInfo();
    ASSERT_NE (unitInfo, nullptr);

    ASSERT_EQ (unitInfo->getUnitCount(), 1);
    Vst::UnitInfo unit {};
    ASSERT_EQ (unitInfo->getUnitInfo (0, unit), kResultOk);
    EXPECT_EQ (unit.id, Vst::kRootUnitId);
    EXPECT_EQ (unit.parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ (toStdString (unit.name), "Root Unit");
    EXPECT_EQ (unit.programListId, (Vst::ProgramListID) programParameterId);

    ASSERT_EQ (unitInfo->getProgramListCount(), 1);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (unitInfo->getProgramListInfo (0, list), kResultOk);
    EXPECT_EQ (list.id, (Vst::ProgramListID) programParameterId);
    EXPECT_EQ (toStdString (list.name), "Factory Presets");
    ASSERT_EQ (list.programCount, 5);

    // Checks each of the five names in order against factoryPresetNames.
    for (int32 index = 0; index < list.programCount; ++index)
    {
        Vst::String128 name {};
        ASSERT_EQ (unitInfo->getProgramName (list.id, index, name), kResultOk);
        EXPECT_EQ (toStdString (name), factoryPresetNames[(size_t) index]);
    }
}

//==============================================================================
/** Each preset's values as a host's generic editor shows them, in layout order. */
struct PresetCase
{
    // Program number, 0 to 4.
    int index;
    // One text per parameter, in the order of parameterStringIds.
    std::array<const char*, 18> texts;
};

// Names each case in test output by its program number instead of dumping its bytes.
void PrintTo (const PresetCase& presetCase, std::ostream* stream) { *stream << "program " << presetCase.index; }

const PresetCase presetCases[] {
    { 0, { "On", "375.0", "1/8 D", "500.0", "1/4", "38", "42", "120", "8000", "0.35", "24", "32", "Tape", "50", "Stereo", "100", "0.0", "Off" } },
    { 1, { "On", "500.0", "1/4", "750.0", "1/4 D", "28", "30", "80", "16000", "0.20", "5", "15", "Clean", "0", "Stereo", "100", "0.0", "Off" } },
    { 2, { "Off", "110.0", "1/4", "165.0", "1/4", "18", "28", "140", "6500", "1.20", "12", "8", "Tape", "65", "Stereo", "80", "0.0", "Off" } },
    { 3, { "On", "250.0", "1/8", "375.0", "1/8 D", "46", "46", "250", "4800", "0.55", "38", "22", "LoFi", "70", "Dual", "125", "0.0", "Off" } },
    { 4, { "On", "750.0", "1/4 D", "750.0", "1/4 D", "64", "52", "180", "7200", "0.18", "18", "45", "Tape", "45", "Ping-Pong", "140", "0.0", "Off" } },
};

/** A program chosen in the host's program menu, then the next process call, whose reported
    changes the host passes on to the controller. */
void chooseProgram (Vst3Instance& target, int index)
{
    // The five programs lie on the normalised steps 0, 0.25, 0.5, 0.75 and 1, so index 3 gives
    // 0.75.
    target.setParameter (programParameterId, index / 4.0);
    // An empty change list still makes a process call, during which the processor reports the
    // program's values as output changes.
    ParameterChanges none;
    EXPECT_EQ (target.flushParameters (none), kResultOk);
    // Without this the controller would still show the old values, since the processor applies the
    // program.
    target.passOutputChangesToController();
}

/** A change made on the host's side: shown by the controller and sent to the processor. */
void editAsHost (Vst3Instance& target, const char* stringId, Vst::ParamValue value)
{
    // The controller and the processor each get the same value, so both ends agree without an
    // output-change round trip.
    target.setParameter (juceParameterId (stringId), value);
    ParameterChanges changes;
    // At sample offset 0 of the single process call.
    changes.add (juceParameterId (stringId), 0, value);
    EXPECT_EQ (target.flushParameters (changes), kResultOk);
}

class Vst3Programs : public Vst3InstanceTest
{
protected:
    // Starts processing at 48 kHz with 512-sample blocks; tail lengths in samples depend on this
    // rate.
    void SetUp() override
    {
        Vst3InstanceTest::SetUp();
        ASSERT_TRUE (instance->start (48000.0, 512));
    }

    // The processor's tail length, used to see whether a program or an edit really reached the
    // audio side.
    uint32 getTailSamples() const { return instance->getAudioProcessor().getTailSamples(); }
};

class Vst3ProgramChoice : public Vst3Programs,
                          public ::testing::WithParamInterface<PresetCase>
{
};

TEST_P (Vst3ProgramChoice, AppliesThePresetAndSwitchesBypassOff)
{
    const auto& preset = GetParam();

    // Start from another program with bypass on, so that the choice has everything to change.
    chooseProgram (*instance, (preset.index + 1) % 5);
    editAsHost (*instance, "bypass", 1.0);
    // Drops the edits recorded so far, so the check at the end only sees what the chosen program
    // sends.
    instance->getComponentHandler().clear();

    chooseProgram (*instance, preset.index);

    // The program parameter must sit exactly on its step; for example program 2 sits on 0.5.
    EXPECT_EQ (instance->getParameter (programParameterId), preset.index / 4.0);
    EXPECT_EQ (instance->getParameterText (programParameterId, preset.index / 4.0),
               factoryPresetNames[(size_t) preset.index]);

    for (size_t i = 0; i < parameterStringIds.size(); ++i)
        EXPECT_EQ (currentText (juceParameterId (parameterStringIds[i])), preset.texts[i]) << parameterStringIds[i];

    // Changes that reach the host as edits come inside gestures.
    EXPECT_TRUE (instance->getComponentHandler().getEditsOutsideGestures().empty());
}

// Test names become Preset0 to Preset4 from each case's program number.
INSTANTIATE_TEST_SUITE_P (FactoryPresets, Vst3ProgramChoice, ::testing::ValuesIn (presetCases),
                          [] (const auto& info) { return "Preset" + std::to_string (info.param.index); });

TEST_F (Vst3Programs, ChoosingTheCurrentProgramAgainKeepsLaterEdits)
{
    chooseProgram (*instance, 2);
    editAsHost (*instance, "feedback", 0.9);
    // Choosing the same program again must not reload its values over the edit.
    chooseProgram (*instance, 2);

    // "Tape Slap" runs free at 110 ms: at 90 % feedback 66 repeats, 7.26 s.
    EXPECT_EQ (currentText (juceParameterId ("feedback")), "90");
    // 66 repeats of 110 ms give 7.26 s, and 7.26 × 48000 = 348480 samples.
    EXPECT_EQ (getTailSamples(), 348480u);

    // A different program does replace the edited feedback with its own value.
    chooseProgram (*instance, 3);
    EXPECT_EQ (currentText (juceParameterId ("feedback")), "46");
}

TEST_F (Vst3Programs, ProgramValuesArrivingWithTheAudioChangeNothing)
{
    // 0.75 is program 3, "Lo-Fi Drift", sent to the processor as if automated. Only a choice made
    // on the controller may apply a program.
    sendToProcessor ({ { programParameterId, 0.75 } });
    instance->passOutputChangesToController();

    // Still the values of program 0, whose feedback is 38 and routing Stereo, not program 3's 46
    // and Dual.
    EXPECT_EQ (currentText (juceParameterId ("feedback")), "38");
    EXPECT_EQ (currentText (juceParameterId ("routing")), "Stereo");
    // 144000 samples are 3 s at 48 kHz, the tail of the unchanged state.
    EXPECT_EQ (getTailSamples(), 144000u);
}

//==============================================================================
// The VST3 client's trailer: an empty private section (eight zero bytes), its size (eight more)
// and this tag.
const std::string jucePrivateDataTag = "JUCEPrivateData";
// 8 + 8 + 15 = 31 bytes.
const size_t clientTrailerSize = 8 + 8 + jucePrivateDataTag.size();

// Reads four bytes starting at offset, least significant first; the bytes 01 02 03 04 give
// 0x04030201. The caller must keep offset + 4 within the block.
uint32_t readLittleEndian32 (const std::vector<char>& block, size_t offset)
{
    uint32_t value = 0;

    for (size_t i = 0; i < 4; ++i)
        value |= (uint32_t) (unsigned char) block[offset + i] << (8 * i);

    return value;
}

// Overwrites four existing bytes in place, least significant first; it never grows the block.
void writeLittleEndian32 (std::vector<char>& block, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        block[offset + i] = (char) ((value >> (8 * i)) & 0xff);
}

/** A state block as the plug-in writes it: JUCE's binary XML wrapper (magic "VC2!", the text's
    length, the text, a zero byte) and the VST3 client's trailer (an empty private section). */
std::vector<char> makeStateBlock (const std::string& xml)
{
    // The zero length field is filled in on the next line.
    std::vector<char> block { 'V', 'C', '2', '!', 0, 0, 0, 0 };
    writeLittleEndian32 (block, 4, (uint32_t) xml.size());
    block.insert (block.end(), xml.begin(), xml.end());
    block.push_back (0);
    // Eight zero bytes of empty private data, then its size, eight more zero bytes.
    block.insert (block.end(), 16, 0);
    block.insert (block.end(), jucePrivateDataTag.begin(), jucePrivateDataTag.end());
    return block;
}

/** The XML text inside a state block, or nothing when the block has not got the wrapper. */
std::optional<std::string> xmlOfStateBlock (const std::vector<char>& block)
{
    // The smallest possible block has an empty text: 8 + 1 + 31 = 40 bytes.
    if (block.size() < 8 + 1 + clientTrailerSize || std::memcmp (block.data(), "VC2!", 4) != 0)
        return std::nullopt;

    const auto length = readLittleEndian32 (block, 4);

    // The stored length must account for every byte. A 100-character text needs 8 + 100 + 1 + 31 =
    // 140 bytes. A huge or cut length therefore fails here instead of reading past the end.
    if (block.size() != 8 + length + 1 + clientTrailerSize)
        return std::nullopt;

    return std::string (block.data() + 8, length);
}

/** The "value" of each "PARAM" child of the XML, by "id". */
std::map<std::string, double> parameterValuesInXml (const std::string& xml)
{
    std::map<std::string, double> values;
    // Matches only children written exactly as id, then value, self-closed with no space before
    // "/>"; any other layout is not counted.
    const std::regex param (R"re(<PARAM id="([^"]*)" value="([^"]*)"/>)re");

    for (auto match = std::sregex_iterator (xml.begin(), xml.end(), param); match != std::sregex_iterator(); ++match)
        values[(*match)[1]] = std::stod ((*match)[2]);

    return values;
}

// Adds helpers for putting an instance into a recognisable state and for reading all controller
// values.
class Vst3State : public Vst3Programs
{
protected:
    /** Program "Lo-Fi Drift" with host edits on top, among them a switch set to 0.7. */
    static void makeDistinctive (Vst3Instance& target)
    {
        // Starts from program 3 so that the program parameter reads 0.75 afterwards.
        chooseProgram (target, 3);

        // 0.7 lies between a switch's two states, so a load must turn it into an exact value.
        for (const auto& [stringId, value] : { std::pair { "feedback", 0.6 }, std::pair { "width", 0.3 },
                                               std::pair { "outputGain", 11.5 / 30.0 }, std::pair { "sync", 0.7 },
                                               std::pair { "bypass", 1.0 } })
            editAsHost (target, stringId, value);
    }

    // Values follow getParameterInfos order, so two instances' lists can be compared index by
    // index.
    static std::vector<Vst::ParamValue> controllerValues (const Vst3Instance& target)
    {
        std::vector<Vst::ParamValue> values;

        for (const auto& info : target.getParameterInfos())
            values.push_back (target.getParameter (info.id));

        return values;
    }
};

TEST_F (Vst3State, IsJucesXmlBlockWithTheClientTrailer)
{
    const auto block = instance->getState();
    const auto xml = xmlOfStateBlock (block);
    ASSERT_TRUE (xml.has_value()) << "a block of " << block.size() << " bytes";

    // The four magic bytes read as one little-endian word.
    EXPECT_EQ (readLittleEndian32 (block, 0), 0x21324356u);
    // The zero byte that ends the text.
    EXPECT_EQ (block[8 + xml->size()], 0);
    const auto tagStart = block.end() - (long) jucePrivateDataTag.size();
    EXPECT_EQ (std::string (tagStart, block.end()), jucePrivateDataTag);
    // The 16 bytes before the tag are the empty private section and its size, all zero.
    EXPECT_TRUE (std::all_of (block.end() - (long) clientTrailerSize, tagStart, [] (char byte) { return byte == 0; }));

    // rfind from position 0 tests that the text begins with the prolog and the root element. A
    // fresh instance reports program 0.
    EXPECT_EQ (xml->rfind (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS factoryPreset="0">)", 0), 0u) << *xml;
    // The whole text is on one line.
    EXPECT_EQ (xml->find ('\n'), std::string::npos);

    const auto values = parameterValuesInXml (*xml);
    // One PARAM child for each of the 18 parameters, with no duplicates or extras.
    EXPECT_EQ (values.size(), 18u);

    for (const auto* stringId : parameterStringIds)
        EXPECT_EQ (values.count (stringId), 1u) << stringId;

    EXPECT_EQ (values.at ("sync"), 1.0);
    EXPECT_EQ (values.at ("bypass"), 0.0);
    // Values are stored in the parameters' own units, not normalised: 375.0 here is milliseconds.
    EXPECT_EQ (values.at ("delayMs"), 375.0);
    EXPECT_EQ (values.at ("rightDelayMs"), 500.0);
    EXPECT_NEAR (values.at ("feedback"), 0.38, 1.0e-6);
    EXPECT_EQ (values.at ("division"), 5.0);
}

TEST_F (Vst3State, RoundTripsBetweenInstancesWithSwitchesMadeExact)
{
    makeDistinctive (*instance);
    const auto saved = instance->getState();

    // What the host saw of the first instance, with the switch it set to 0.7 reading as on.
    auto expected = controllerValues (*instance);
    // Read from the first instance. This relies on the restored instance listing its parameters in
    // the same order.
    const auto infos = instance->getParameterInfos();

    for (size_t i = 0; i < infos.size(); ++i)
        if (infos[i].id == juceParameterId ("sync"))
            expected[i] = 1.0;

    auto restored = host->createInstance();
    ASSERT_TRUE (restored->isValid()) << restored->getError();
    ASSERT_TRUE (restored->setState (saved));

    const auto values = controllerValues (*restored);
    ASSERT_EQ (values.size(), expected.size());

    for (size_t i = 0; i < values.size(); ++i)
    {
        SCOPED_TRACE (toStdString (infos[i].title));

        // Stepped parameters must come back on their exact step. Continuous ones may differ by
        // rounding through the text form.
        if (infos[i].stepCount > 0)
            EXPECT_EQ (values[i], expected[i]); // switches, choices and the program: exact
        else
            EXPECT_NEAR (values[i], expected[i], 1.0e-6);
    }

    EXPECT_EQ (restored->getParameter (juceParameterId ("bypass")), 1.0);
    // Program 3 chosen in makeDistinctive, 3/4 = 0.75.
    EXPECT_EQ (restored->getParameter (programParameterId), 0.75);
    // The restart flag tells the host to read every value again after the load.
    EXPECT_NE (restored->getComponentHandler().getRestartFlags() & Vst::kParamValuesChanged, 0);

    // Saving again gives the very same block.
    EXPECT_EQ (restored->getState(), saved);
}

TEST_F (Vst3State, OfAFreshInstanceIsThatOfAnInstanceSetToStudioDefault)
{
    const auto fresh = host->createInstance();
    ASSERT_TRUE (fresh->isValid()) << fresh->getError();

    // Nothing the plug-in does to reach its defaults comes to the host as an edit.
    EXPECT_TRUE (fresh->getComponentHandler().getEdits().empty());

    // The host saves now and then, here while another program is chosen.
    chooseProgram (*instance, 2);
    // The saved block is thrown away; saving must not change what the instance holds.
    instance->getState();
    chooseProgram (*instance, 0);

    EXPECT_EQ (controllerValues (*instance), controllerValues (*fresh));
    EXPECT_EQ (instance->getState(), fresh->getState());

    // Each value a fresh instance holds must also be the default the parameter declares.
    for (const auto& info : fresh->getParameterInfos())
        EXPECT_EQ (fresh->getParameter (info.id), info.defaultNormalizedValue) << toStdString (info.title);
}

TEST_F (Vst3State, LoadsABlockWrittenToTheDocumentedFormat)
{
    // Two parameters the block leaves out, moved away from their defaults (375.0 ms, on).
    editAsHost (*instance, "delayMs", 0.75);
    editAsHost (*instance, "sync", 0.0);
    const auto delayText = currentText (juceParameterId ("delayMs"));
    ASSERT_NE (delayText, "375.0");

    ASSERT_TRUE (instance->setState (makeStateBlock (
        R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS factoryPreset="2">)"
        R"(<PARAM id="feedback" value="0.25"/><PARAM id="bypass" value="0.7"/><PARAM id="routing" value="2.0"/>)"
        R"(</PARAMETERS>)")));

    EXPECT_EQ (currentText (juceParameterId ("feedback")), "25");
    EXPECT_EQ (currentText (juceParameterId ("routing")), "Ping-Pong");
    EXPECT_EQ (instance->getParameter (juceParameterId ("bypass")), 1.0);
    // The factoryPreset attribute only moves the program parameter, to 2/4 = 0.5. The block's own
    // values still win over that program's.
    EXPECT_EQ (instance->getParameter (programParameterId), 0.5);

    // Parameters without a child keep their values.
    EXPECT_EQ (currentText (juceParameterId ("delayMs")), delayText);
    // Not in the block, so it keeps the edit that switched it off.
    EXPECT_EQ (currentText (juceParameterId ("sync")), "Off");
}

TEST_F (Vst3State, LoadsAStateSavedByVersion020)
{
    // Saved by version 0.2.0 after choosing "Ping-Pong Wash" and then, as the host, switching sync
    // off and bypass on and typing 1234.5 ms, 71 % feedback, LoFi, -4.2 dB, 1/16 T and 175 % width.
    std::ifstream file (VIRELO_VST3_TEST_DATA_DIR "/state-0.2.0.bin", std::ios::binary);
    // A missing file reads as an empty block, which the next assertion reports.
    const std::vector<char> block { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    ASSERT_FALSE (block.empty()) << "missing " VIRELO_VST3_TEST_DATA_DIR "/state-0.2.0.bin";

    ASSERT_TRUE (instance->setState (block));

    // Order of parameterStringIds; program 4's texts except where the host typed new values.
    const std::array<const char*, 18> expectedTexts { "Off", "1234.5", "1/4 D", "750.0", "1/16 T", "71", "52", "180",
                                                      "7200", "0.18", "18", "45", "LoFi", "45", "Ping-Pong", "175",
                                                      "-4.2", "On" };

    for (size_t i = 0; i < parameterStringIds.size(); ++i)
        EXPECT_EQ (currentText (juceParameterId (parameterStringIds[i])), expectedTexts[i]) << parameterStringIds[i];

    EXPECT_EQ (currentText (programParameterId), "Ping-Pong Wash");
}

struct MalformedCase
{
    // Shown as the test's name.
    const char* name;
    // Builds a bad block from a valid one made by the test; some cases ignore the valid block.
    std::vector<char> (*make) (const std::vector<char>& validBlock);
};

void PrintTo (const MalformedCase& malformedCase, std::ostream* stream) { *stream << malformedCase.name; }

// Each case fails a different check: too short, wrong magic, a length that does not fit the size,
// a wrong root, or no structure at all.
const MalformedCase malformedCases[] {
    { "Empty", [] (const std::vector<char>&) { return std::vector<char>(); } },
    { "EightBytes", [] (const std::vector<char>& valid) { return std::vector<char> (valid.begin(), valid.begin() + 8); } },
    { "WrongMagic", [] (const std::vector<char>& valid) { auto block = valid; block[0] = 'W'; return block; } },
    { "ZeroLength", [] (const std::vector<char>& valid) { auto block = valid; writeLittleEndian32 (block, 4, 0); return block; } },
    { "TopBitLength", [] (const std::vector<char>& valid)
      {
          auto block = valid;
          // Setting the top bit makes the stored length about two billion, far beyond the block's
          // size.
          writeLittleEndian32 (block, 4, readLittleEndian32 (block, 4) | 0x80000000u);
          return block;
      } },
    { "CutInHalf", [] (const std::vector<char>& valid) { return std::vector<char> (valid.begin(), valid.begin() + (long) valid.size() / 2); } },
    { "TrailerOnly", [] (const std::vector<char>& valid) { return std::vector<char> (valid.end() - (long) clientTrailerSize, valid.end()); } },
    { "NotXml", [] (const std::vector<char>&) { return makeStateBlock ("factoryPreset=2 feedback=0.1"); } },
    { "OtherRoot", [] (const std::vector<char>&)
      {
          return makeStateBlock (R"(<?xml version="1.0" encoding="UTF-8"?> <SETTINGS factoryPreset="2">)"
                                 R"(<PARAM id="feedback" value="0.1"/></SETTINGS>)");
      } },
    { "RandomBytes", [] (const std::vector<char>&)
      {
          // A fixed seed makes the same 300 bytes on every run.
          std::mt19937 random (5);
          std::vector<char> block (300);

          for (auto& byte : block)
              byte = (char) (random() & 0xff);

          return block;
      } },
};

class Vst3MalformedState : public Vst3State,
                           public ::testing::WithParamInterface<MalformedCase>
{
};

TEST_P (Vst3MalformedState, ChangesNothing)
{
    makeDistinctive (*instance);
    const auto before = instance->getState();
    ASSERT_TRUE (xmlOfStateBlock (before).has_value());
    // Loading the saved block first turns the 0.7 switch into an exact value. Later comparisons
    // then start from a state that a load gives back unchanged.
    ASSERT_TRUE (instance->setState (before));

    const auto valuesBefore = controllerValues (*instance);
    const auto tailBefore = getTailSamples();

    // The controller is brought up to date from the component after the load, as hosts do.
    instance->setState (GetParam().make (before));

    EXPECT_EQ (instance->getState(), before);
    EXPECT_EQ (controllerValues (*instance), valuesBefore);
    // The tail shows the processor kept its settings too.
    EXPECT_EQ (getTailSamples(), tailBefore);
}

INSTANTIATE_TEST_SUITE_P (Blocks, Vst3MalformedState, ::testing::ValuesIn (malformedCases),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace virelo::test
