/*
 * Tests the processor's saved state: the exact shape of the block it writes, round trips into
 * other processors, and how it loads blocks whose XML has been edited or broken. Most tests save a
 * state, turn it into XML with savedXml, change attributes or children, wrap it back with blockOf
 * and load it, then compare plain values, normalised values, the program and the re-saved block.
 * The ProcessorWithHistory tests start from program 3 with edits and stale delay times, so a load
 * that reset or recomputed anything would show. A refused block must leave everything, the live
 * tree object included, as it was, while an accepted one replaces the live tree.
 */
#include "StateTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace virelo::test;

namespace
{

// Looks only at direct children tagged exactly "PARAM", so a "param" or any other tag with the
// same id is not found; callers dereference the result, so the id must be present.
juce::XmlElement* paramChild (juce::XmlElement& root, const char* id)
{
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child;

    return nullptr;
}

// Searches the live ValueTree rather than saved XML; it gives an invalid tree when no child
// carries that id.
juce::ValueTree liveParamChild (VireloDelayAudioProcessor& processor, const char* id)
{
    return processor.parameters.state.getChildWithProperty ("id", juce::String (id));
}

/** The saved XML of a processor, to be edited into the block a test needs. */
std::unique_ptr<juce::XmlElement> savedXml (VireloDelayAudioProcessor& processor)
{
    // The jassert only fires in debug builds; a release build would hand back nullptr and the
    // caller would crash on it.
    auto xml = xmlOf (saveState (processor));
    jassert (xml != nullptr);
    return xml;
}

} // namespace

//==============================================================================
TEST (SavedState, OfAFreshProcessorIsTheDocumentedBlock)
{
    VireloDelayAudioProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // The frame is four magic bytes, a four-byte little-endian length, the text and one zero byte,
    // so nine bytes surround the text; a 1009-byte block must report a length of 1000.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // The text lies between the eight header bytes and the trailing zero.
    const std::string text (reinterpret_cast<const char*> (bytes + 8), block.getSize() - 9);
    // rfind from position 0 is a starts-with test: the declaration and the root sit on one line,
    // separated by one space.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS ", 0), 0u) << text;
    EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos);
    EXPECT_EQ (text.find ('\0'), std::string::npos);

    const auto xml = xmlOf (block);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMETERS");
    // The only root attribute is factoryPreset, and there is one child per parameter.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getStringAttribute ("factoryPreset"), "0");
    EXPECT_EQ (xml->getNumChildElements(), 18);

    std::set<juce::String> ids;

    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        // Each child carries just "id" and "value".
        EXPECT_EQ (child->getNumAttributes(), 2);
        const auto id = child->getStringAttribute ("id");
        ids.insert (id);
        // Casting the saved double back to float and comparing exactly requires the written text
        // to reproduce the float bit for bit.
        EXPECT_EQ ((float) child->getDoubleAttribute ("value"), raw (processor, id.toRawUTF8())) << id;
    }

    EXPECT_EQ (ids, std::set<juce::String> (std::begin (parameterOrder), std::end (parameterOrder)));
    EXPECT_EQ (paramChild (*xml, ids::sync)->getDoubleAttribute ("value"), 1.0);
    EXPECT_EQ (paramChild (*xml, ids::bypass)->getDoubleAttribute ("value"), 0.0);

    // factoryPreset is in the saved XML but not in the live tree, so it is added while saving.
    EXPECT_FALSE (processor.parameters.state.hasProperty ("factoryPreset"));
}

TEST (SavedState, StoresSwitchesAsExactlyZeroOrOne)
{
    VireloDelayAudioProcessor processor;
    // Normalised 0.3 must save as 0 and 0.8 as 1; comparing with var's own toString keeps the
    // number formatting the same as JUCE's.
    parameter (processor, ids::sync).setValueNotifyingHost (0.3f);
    parameter (processor, ids::bypass).setValueNotifyingHost (0.8f);

    const auto xml = savedXml (processor);
    EXPECT_EQ (paramChild (*xml, ids::sync)->getStringAttribute ("value"), juce::var (0.0).toString());
    EXPECT_EQ (paramChild (*xml, ids::bypass)->getStringAttribute ("value"), juce::var (1.0).toString());
}

TEST_F (ProcessorWithHistory, RoundTripsIntoASecondProcessor)
{
    const auto block = saveState (processor);

    // Prepared like the fixture's processor and at the same 100 bpm, so its freshly resolved times
    // can be compared with what the first processor would compute.
    VireloDelayAudioProcessor second;
    TestPlayHead secondHead;
    secondHead.bpm = 100.0;
    second.setPlayHead (&secondHead);
    second.setRateAndBufferSizeDetails (sampleRate, blockSize);
    second.prepareToPlay (sampleRate, blockSize);

    loadState (second, block);

    // The first processor's times are stale on purpose; at the same tempo they would be these.
    EXPECT_EQ (second.getLeftDelayTimeMs(), processor.computeLeftDelayMs (100.0));
    EXPECT_EQ (second.getRightDelayTimeMs(), processor.computeRightDelayMs (100.0));
    EXPECT_EQ (second.getCurrentProgram(), 3);

    for (auto* id : parameterOrder)
    {
        EXPECT_EQ (raw (second, id), raw (processor, id)) << id;
        EXPECT_EQ (parameter (second, id).getValue(), parameter (processor, id).getValue()) << id;
    }

    // Re-saving the loaded state gives the identical block, so a load keeps everything a save
    // writes.
    EXPECT_EQ (saveState (second), block);
    // factoryPreset from the block sets the program but is not copied into the live tree.
    EXPECT_FALSE (second.parameters.state.hasProperty ("factoryPreset"));
}

TEST (SavedState, RoundTripsEachFactoryPresetExactlyIntoAFreshProcessor)
{
    // Presets 0 to 4; each goes into its own pair of new processors.
    for (auto index = 0; index < 5; ++index)
    {
        SCOPED_TRACE (testing::Message() << "preset " << index);
        VireloDelayAudioProcessor first, fresh;
        // The first processor reaches the preset from preset 2 rather than from the defaults.
        first.applyFactoryPreset (2);
        first.applyFactoryPreset (index);

        const auto block = saveState (first);
        loadState (fresh, block);

        for (auto* id : parameterOrder)
        {
            EXPECT_EQ (raw (fresh, id), raw (first, id)) << id;
            EXPECT_EQ (parameter (fresh, id).getValue(), parameter (first, id).getValue()) << id;
        }

        EXPECT_EQ (saveState (fresh), block);
    }
}

TEST (SavedState, LoadsSwitchValuesAsExactlyZeroOrOne)
{
    // Switch values round at 0.5: 0.5 and above load as 1, 0.49 as 0; missing, unparsable, "nan"
    // and negative text load as 0, and 1e9 as 1.
    const struct { const char* value; float loaded; } cases[] {
        { "0.5", 1.0f }, { "0.49", 0.0f }, { nullptr, 0.0f }, { "1", 1.0f }, { "0", 0.0f }, { "0.7", 1.0f },
        { "abc", 0.0f }, { "nan", 0.0f }, { "-3", 0.0f }, { "1e9", 1.0f },
    };

    for (auto* id : { ids::sync, ids::bypass })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (id) + " = " + (c.value != nullptr ? c.value : "(missing)"));

            VireloDelayAudioProcessor source;
            parameter (source, id).setValueNotifyingHost (1.0f - c.loaded); // the opposite, so a load must change it
            auto xml = savedXml (source);
            auto* child = paramChild (*xml, id);

            if (c.value != nullptr)
                child->setAttribute ("value", c.value);
            else
                child->removeAttribute ("value");

            VireloDelayAudioProcessor processor;
            // The target also starts at the opposite value, so a load that changed nothing would
            // fail.
            parameter (processor, id).setValueNotifyingHost (1.0f - c.loaded);
            loadState (processor, blockOf (*xml));

            // Plain value, normalised value, live tree property and re-saved XML must all agree on
            // exactly 0 or 1.
            EXPECT_EQ (raw (processor, id), c.loaded);
            EXPECT_EQ (parameter (processor, id).getValue(), c.loaded);
            EXPECT_EQ ((double) liveParamChild (processor, id).getProperty ("value"), (double) c.loaded);
            EXPECT_EQ (paramChild (*savedXml (processor), id)->getDoubleAttribute ("value"), (double) c.loaded);
        }
    }
}

TEST (SavedState, LimitsTheProgramAndTakesValuesFromTheParams)
{
    // factoryPreset is limited to 0..4: "7" gives 4, "-3" gives 0, "2.9" is cut to 2, a leading
    // space still reads as 1, the huge numbers end at either limit, and missing or non-numeric
    // text gives 0.
    const struct { const char* factoryPreset; int program; } cases[] {
        { "2", 2 }, { "4", 4 }, { "7", 4 }, { "-3", 0 }, { nullptr, 0 }, { "abc", 0 }, { "2.9", 2 },
        { " 1", 1 }, { "99999999999999999999", 4 }, { "-99999999999999999999", 0 }, { "nan", 0 },
    };

    VireloDelayAudioProcessor source;
    source.applyFactoryPreset (1);
    setPlain (source, ids::feedback, 0.77f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.factoryPreset != nullptr ? c.factoryPreset : "(missing)");

        auto xml = savedXml (source);

        if (c.factoryPreset != nullptr)
            xml->setAttribute ("factoryPreset", c.factoryPreset);
        else
            xml->removeAttribute ("factoryPreset");

        VireloDelayAudioProcessor processor;
        // Starting on program 3 makes a load that kept the old program fail in every case.
        processor.applyFactoryPreset (3);
        loadState (processor, blockOf (*xml));

        EXPECT_EQ (processor.getCurrentProgram(), c.program);
        EXPECT_EQ (raw (processor, ids::feedback), raw (source, ids::feedback));
        // The program number only sets getCurrentProgram; parameter values come from the PARAM
        // children saved from preset 1.
        EXPECT_EQ (raw (processor, ids::division), 7.0f); // "Clean Quarter"'s, not the program's
        EXPECT_FALSE (processor.parameters.state.hasProperty ("factoryPreset"));
    }
}

TEST_F (ProcessorWithHistory, AcceptsALowerCaseRootAndWritesItBack)
{
    VireloDelayAudioProcessor source;
    setPlain (source, ids::mix, 0.11f);
    auto xml = savedXml (source);
    // A lower-case root is accepted, and the re-saved tag stays lower-case, so the live tree takes
    // its tag from the loaded XML.
    xml->setTagName ("parameters");

    loadState (processor, blockOf (*xml));

    EXPECT_EQ (raw (processor, ids::mix), raw (source, ids::mix));
    // The source never chose a preset, so its block says program 0, which replaces the fixture's
    // 3.
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (savedXml (processor)->getTagName(), "parameters");
}

TEST_F (ProcessorWithHistory, IgnoresMalformedBlocksCompletely)
{
    VireloDelayAudioProcessor source;
    source.applyFactoryPreset (4);
    const auto valid = saveState (source);
    const auto* validBytes = static_cast<const char*> (valid.getData());

    // Copies the valid block and rewrites only its length field, leaving magic, text and zero byte
    // alone.
    const auto withLength = [&valid] (juce::uint32 length)
    {
        auto block = valid;
        setLengthField (block, length);
        return block;
    };

    auto wrongMagic = valid;
    // Changing the first byte breaks the magic number while the rest stays valid.
    static_cast<char*> (wrongMagic.getData())[0] = 'W';

    auto otherRoot = savedXml (source);
    otherRoot->setTagName ("PARAMETERZ");

    // Every block here must be refused: headers too short, a wrong magic number, length fields
    // that are zero, have the top bit set, are far too large or cut the XML short, and text that
    // is not XML or has a root other than the parameters element.
    const std::pair<const char*, juce::MemoryBlock> blocks[] {
        { "empty",                   {} },
        { "4 bytes",                 juce::MemoryBlock (validBytes, 4) },
        { "8 bytes",                 juce::MemoryBlock (validBytes, 8) },
        { "another magic number",    wrongMagic },
        { "length 0",                withLength (0) },
        { "length with the top bit", withLength (0x80000000u | (juce::uint32) (valid.getSize() - 9)) },
        { "length 0xffffffff",       withLength (0xffffffffu) },
        { "length cutting the XML",  withLength ((juce::uint32) valid.getSize() / 2) },
        { "not XML",                 blockOfText ("this is not XML") },
        { "only a declaration",      blockOfText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") },
        { "unterminated root",       blockOfText ("<PARAMETERS factoryPreset=\"4\"><PARAM id=\"mix\" value=\"0.1\"/>") },
        { "another root",            blockOf (*otherRoot) },
        { "a PARAM as the root",     blockOfText ("<PARAM id=\"mix\" value=\"0.1\"/>") },
    };

    // ValueTree's == compares identity, so a refused load must not even swap in an equal copy of
    // the tree.
    const Fingerprint before (processor);
    const auto liveTree = processor.parameters.state;

    for (const auto& [what, block] : blocks)
    {
        loadState (processor, block);
        EXPECT_TRUE (Fingerprint (processor) == before) << what;
        EXPECT_TRUE (processor.parameters.state == liveTree) << what;
    }

    // A null pointer with size zero is refused too.
    processor.setStateInformation (nullptr, 0);
    EXPECT_TRUE (Fingerprint (processor) == before);
}

TEST_F (ProcessorWithHistory, KeepsWhatItDoesNotKnowAndLetsJuceSetTheRest)
{
    auto xml = savedXml (processor);
    // An unknown root attribute, an unknown PARAM id and a non-PARAM child with characters that
    // need escaping must all survive a load and a re-save.
    xml->setAttribute ("colour", "blue");

    auto* unknown = xml->createNewChildElement ("PARAM");
    unknown->setAttribute ("id", "shimmer");
    unknown->setAttribute ("value", 0.5);

    auto* other = xml->createNewChildElement ("NOTE");
    other->setAttribute ("text", "a & b < c");

    // Each damaged value is handled differently: no number, not a number, too large, too small,
    // missing value, missing child.
    paramChild (*xml, ids::feedback)->setAttribute ("value", "loud");
    paramChild (*xml, ids::highPass)->setAttribute ("value", "nan");
    paramChild (*xml, ids::lowPass)->setAttribute ("value", "1e30");
    paramChild (*xml, ids::delayMs)->setAttribute ("value", "-1e30");
    paramChild (*xml, ids::mix)->removeAttribute ("value");
    xml->removeChildElement (paramChild (*xml, ids::width), true);
    xml->removeChildElement (paramChild (*xml, ids::sync), true);

    // Both values lie away from the defaults (width 1, sync on), so a reset would show.
    setPlain (processor, ids::width, 1.9f);
    const auto widthBefore = raw (processor, ids::width);

    VireloDelayAudioProcessor loaded;
    setPlain (loaded, ids::width, 1.9f);
    setPlain (loaded, ids::sync, 0.0f);
    loadState (loaded, blockOf (*xml));

    EXPECT_EQ (raw (loaded, ids::feedback), 0.0f);     // no number: 0
    EXPECT_EQ (raw (loaded, ids::highPass), 20.0f);    // not a number: 0, limited to the range
    EXPECT_EQ (raw (loaded, ids::lowPass), 20000.0f);
    // -1e30 is limited to the range's lower end, 1.
    EXPECT_EQ (raw (loaded, ids::delayMs), 1.0f);
    EXPECT_FLOAT_EQ (raw (loaded, ids::mix), 0.42f);   // no value: the default
    EXPECT_EQ (raw (loaded, ids::width), widthBefore); // no child: unchanged
    EXPECT_EQ (raw (loaded, ids::sync), 0.0f);
    // The fixture's output gain arrives untouched through the saved XML.
    EXPECT_EQ (raw (loaded, ids::outputGain), -4.5f);

    const auto resaved = savedXml (loaded);
    EXPECT_EQ (resaved->getStringAttribute ("colour"), "blue");
    EXPECT_NE (paramChild (*resaved, "shimmer"), nullptr);
    ASSERT_NE (resaved->getChildByName ("NOTE"), nullptr);
    EXPECT_EQ (resaved->getChildByName ("NOTE")->getStringAttribute ("text"), "a & b < c");
    // The parameters that had no child get one, holding their value, and are saved with it.
    EXPECT_FLOAT_EQ ((float) paramChild (*resaved, ids::width)->getDoubleAttribute ("value"), widthBefore);
    EXPECT_EQ (paramChild (*resaved, ids::sync)->getDoubleAttribute ("value"), 0.0);
    // The two parameters that had no child get theirs appended at the end, sync before width.
    const auto numChildren = resaved->getNumChildElements();
    EXPECT_EQ (resaved->getChildElement (numChildren - 2)->getStringAttribute ("id"), ids::sync);
    EXPECT_EQ (resaved->getChildElement (numChildren - 1)->getStringAttribute ("id"), ids::width);
}

TEST_F (ProcessorWithHistory, SetsEachParameterFromTheLastDirectChildNamingItWithoutNaN)
{
    // JUCE sets a parameter from every direct child whose "id" names it, whatever the child's
    // tag, the last one winning; a value that reads as not-a-number counts as 0, limited by
    // the range. Without a direct child a parameter keeps its value; "keeps" below is a value
    // away from the default, so that a reset to the default would show.
    constexpr float keeps = -1.0f;
    VireloDelayAudioProcessor fresh;

    const struct { const char* id; float before; const char* children; float loaded; } cases[] {
        { ids::mix,      0.77f,   R"(<PARAM id="mix" value="0.3"/><X id="mix" value="nan"/>)",     0.0f },
        { ids::mix,      0.77f,   R"(<param id="mix" value="nan"/>)",                               0.0f },
        { ids::mix,      0.77f,   R"(<PARAM id="mix" value="0.3"/><PARAM id="mix" value="NaN"/>)", 0.0f },
        { ids::mix,      0.77f,   R"(<X id="mix" value="-nan"/>)",                                  0.0f },
        { ids::mix,      0.77f,   R"(<PARAMETERS id="mix" value=" nan"/>)",                         0.0f },
        { ids::mix,      0.77f,   R"(<X id="mix" value="inf"/>)",                                   1.0f },
        { ids::mix,      0.77f,   R"(<X id="mix" value="-inf"/>)",                                  0.0f },
        { ids::mix,      0.77f,   R"(<X id="mix" value="1e999"/>)",                                 1.0f },
        { ids::mix,      0.77f,   R"(<X id="mix" value="0.25"/>)",                                  0.25f },
        { ids::mix,      0.77f,   R"(<PARAM id="mix" value="0.3"/><param id="mix" value="0.6"/>)", 0.6f },
        { ids::mix,      0.77f,   R"(<param id="mix" value="0.6"/><PARAM id="mix" value="0.3"/>)", 0.3f },
        { ids::mix,      0.77f,   R"(<X id="mix"/>)",                                               0.42f }, // no value: the default
        { ids::mix,      0.77f,   R"(<G><PARAM id="mix" value="nan"/></G>)",                        keeps },
        { ids::mix,      0.77f,   R"(<X id="Mix" value="nan"/>)",                                   keeps },
        { ids::mix,      0.77f,   "",                                                               keeps },
        { ids::highPass, 640.0f,  R"(<x id="highPass" value="nan"/>)",                              20.0f },
        { ids::delayMs,  1234.5f, R"(<PARAM id="delayMs" value="1"/><y id="delayMs" value="NAN"/>)", 1.0f },
        { ids::bypass,   1.0f,    R"(<b id="bypass" value="nan"/>)",                                0.0f },
        { ids::bypass,   1.0f,    "",                                                               keeps },
    };

    // Saved once from the fixture; each case edits its own copy.
    const auto saved = savedXml (processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + ": " + c.children);

        // The saved state without the parameter's own child, and the case's children instead.
        auto xml = std::make_unique<juce::XmlElement> (*saved);
        // Removing the parameter's own PARAM child leaves only the case's children naming it.
        xml->removeChildElement (paramChild (*xml, c.id), true);
        // Wrapping in W lets several siblings, or an empty string, parse as one document.
        const auto wrapper = juce::parseXML (juce::String ("<W>") + c.children + "</W>");
        ASSERT_NE (wrapper, nullptr);

        // removeChildElement with false does not delete the child, so ownership moves to xml.
        while (auto* child = wrapper->getFirstChildElement())
        {
            wrapper->removeChildElement (child, false);
            xml->addChildElement (child);
        }

        // The processor carries state between cases, so the before value is set again each time.
        setPlain (processor, c.id, c.before);
        // For keeps cases the expected value is the one held just before the load, for example mix
        // 0.77.
        const auto expected = c.loaded == keeps ? raw (processor, c.id) : c.loaded;

        if (c.loaded == keeps)
        {
            // Guards that the kept value differs from a fresh processor's, so a reset to the
            // default cannot pass unnoticed.
            ASSERT_NE (expected, raw (fresh, c.id));
        }

        const auto liveTree = processor.parameters.state;
        loadState (processor, blockOf (*xml));
        // The live tree must have been replaced, proving the block was taken rather than refused.
        ASSERT_FALSE (processor.parameters.state == liveTree) << "not loaded";

        auto& p = parameter (processor, c.id);
        EXPECT_NEAR (raw (processor, c.id), expected, 0.000001f);
        // The normalised value is checked against the expected plain value mapped through the
        // parameter's own range.
        EXPECT_NEAR (p.getValue(), p.convertTo0to1 (expected), 0.000001f);

        // What the host reads now and after the state has gone round once more.
        VireloDelayAudioProcessor copy;
        // A second round trip through a new processor must keep every value finite and equal.
        loadState (copy, saveState (processor));

        for (auto* id : parameterOrder)
        {
            EXPECT_TRUE (std::isfinite (raw (processor, id))) << id;
            EXPECT_TRUE (std::isfinite (parameter (processor, id).getValue())) << id;
            EXPECT_EQ (raw (copy, id), raw (processor, id)) << id;
        }
    }
}
