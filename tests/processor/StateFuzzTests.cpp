#include "StateTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <string>

using namespace virelo::test;

namespace
{

std::string savedText (VireloDelayAudioProcessor& processor)
{
    const auto block = saveState (processor);
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

/** The text of a saved state with the given markup inserted just inside the root element. */
std::string withInsideRoot (VireloDelayAudioProcessor& processor, const std::string& markup)
{
    auto text = savedText (processor);
    const auto rootEnd = text.find ('>', text.find ("<PARAMETERS"));
    return text.insert (rootEnd + 1, markup);
}

std::string repeated (const std::string& piece, int count)
{
    std::string result;

    for (auto i = 0; i < count; ++i)
        result += piece;

    return result;
}

std::string nested (int depth)
{
    return repeated ("<deep>", depth) + repeated ("</deep>", depth);
}

int depthOf (const juce::XmlElement& element)
{
    auto depth = 1;

    for (auto* child = &element; child->getFirstChildElement() != nullptr; child = child->getFirstChildElement())
        ++depth;

    return depth;
}

//==============================================================================
class HostileState : public ProcessorWithHistory
{
protected:
    /** Loads the block and reports whether the processor took it (its live tree was replaced);
        a block it did not take must have changed nothing at all. */
    bool loadBlock (const juce::MemoryBlock& block)
    {
        const Fingerprint before (processor);
        const auto liveTree = processor.parameters.state;

        loadState (processor, block);

        if (processor.parameters.state == liveTree)
        {
            EXPECT_TRUE (Fingerprint (processor) == before);
            return false;
        }

        return true;
    }

    bool loadText (const std::string& text)     { return loadBlock (blockOfText (text)); }
};

} // namespace

TEST_F (HostileState, AcceptsNestingTo256LevelsAndWritesItBack)
{
    ASSERT_TRUE (loadText (withInsideRoot (processor, nested (255))));
    EXPECT_EQ (depthOf (*xmlOf (saveState (processor))->getChildByName ("deep")), 255);
}

TEST_F (HostileState, RefusesDeeperNestingWithoutExhaustingTheStack)
{
    for (auto depth : { 256, 300, 100000, 2000000 })
        EXPECT_FALSE (loadText (withInsideRoot (processor, nested (depth)))) << depth;

    EXPECT_FALSE (loadText (withInsideRoot (processor, repeated ("<open>", 1000000))));
}

TEST_F (HostileState, KeepsHugeNumbersOfAttributes)
{
    std::string attributes;

    for (auto i = 0; i < 10000; ++i)
        attributes += " extra" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";

    auto text = savedText (processor);
    text.insert (text.find ("<PARAMETERS") + 11, attributes);
    setPlain (processor, ids::duck, 0.9f);

    ASSERT_TRUE (loadText (text));
    EXPECT_NE (raw (processor, ids::duck), 0.9f);
    EXPECT_EQ (xmlOf (saveState (processor))->getNumAttributes(), 10001);
}

TEST_F (HostileState, TakesPlainXmlWrittenByHand)
{
    const std::string text =
        "<?xml version='1.0'?>\n"
        "<!-- written by hand -->\n"
        "<PARAMETERS factoryPreset = '2' note=\"a&amp;b&#x41;&#66;&lt;&gt;&quot;&apos;\">\n"
        "  <PARAM id=\"mix\" value=\"0.25\"/>\n"
        "  <!-- a comment <PARAM id=\"mix\" value=\"0.9\"/> -->\n"
        "  <PARAM id=\"duck\" value=\"0.5\"></PARAM>\n"
        "  text &amp; <![CDATA[ <PARAM id=\"duck\" value=\"0.9\"/> ]]>\n"
        "  <PARAM id=\"modRate\" value=\"\xc3\xa9\"/>\n"
        "</PARAMETERS>\n"
        "<!-- after the root --><?after the root?>\n";

    ASSERT_TRUE (loadText (text));
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_EQ (raw (processor, ids::mix), 0.25f);
    EXPECT_EQ (raw (processor, ids::duck), 0.5f);
    EXPECT_EQ (raw (processor, ids::modRate), 0.05f);
    EXPECT_EQ (xmlOf (saveState (processor))->getStringAttribute ("note"), "a&bAB<>\"'");
}

TEST_F (HostileState, TakesWellFormedFormsTheParserReadsAsWritten)
{
    // Each sets program 2, "mix" to 0.25 and a note, and must load exactly that.
    const auto document = [] (const std::string& prolog, const std::string& factoryPreset, const std::string& note)
    {
        return prolog + "<PARAMETERS factoryPreset=\"" + factoryPreset + "\" note=\"" + note + "\">"
             + "<PARAM id=\"mix\" value=\"0.25\"/></PARAMETERS>";
    };

    const struct { const char* what; std::string text; const char* note; } cases[] {
        { "character references of 8 hexadecimal and 12 decimal digits",
          document ("", "&#x00000032;", "&#000000000065;&#x1F3B8;"), "A\xf0\x9f\x8e\xb8" },
        { "another declared encoding, read as UTF-8",
          document ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "2", "\xc3\xa9"), "\xc3\xa9" },
        { "a standalone declaration, processing instructions and comments around the root",
          document ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><?style a?>\n<!-- c -->", "2", "x")
              + "<?after?><!-- after -->\n", "x" },
        { "four-byte characters and whitespace in tags",
          "<PARAMETERS\n\tfactoryPreset\n=\n'2'\tnote='\xf0\x9f\x8e\xb8'><PARAM\nid='mix'\rvalue='0.25'\n/></PARAMETERS\n>",
          "\xf0\x9f\x8e\xb8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setPlain (processor, ids::mix, 0.9f);

        ASSERT_TRUE (loadText (c.text));
        EXPECT_EQ (processor.getCurrentProgram(), 2);
        EXPECT_EQ (raw (processor, ids::mix), 0.25f);
        EXPECT_EQ (xmlOf (saveState (processor))->getStringAttribute ("note"), juce::String::fromUTF8 (c.note));
    }
}

TEST_F (HostileState, TakesNamesOutsideAsciiWhereTheParserReadsThem)
{
    // JUCE's parser takes a character outside ASCII into a name when the C library classes it
    // as a letter or digit: in a host that follows a UTF-8 locale it reads these names as
    // written; in the plain "C" locale it refuses the document, which then changes nothing.
    const std::string text =
        "<PARAMETERS factoryPreset=\"2\" caf\xc3\xa9=\"\xc3\xa9t\xc3\xa9\">"
        "<PARAM id=\"mix\" value=\"0.25\"/><\xce\xb4\xce\xaf\xcf\x83\xce\xba\xce\xbf\xcf\x82 \xe4\xb8\xad=\"1\"/>"
        "</PARAMETERS>";

    const std::string previousLocale = std::setlocale (LC_CTYPE, nullptr);
    ASSERT_NE (std::setlocale (LC_CTYPE, "C.UTF-8"), nullptr);
    const auto loaded = loadText (text);
    const auto saved = xmlOf (saveState (processor));
    std::setlocale (LC_CTYPE, "C");
    EXPECT_FALSE (loadText (text));
    std::setlocale (LC_CTYPE, previousLocale.c_str());

    ASSERT_TRUE (loaded);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_EQ (raw (processor, ids::mix), 0.25f);
    EXPECT_EQ (saved->getStringAttribute (juce::String::fromUTF8 ("caf\xc3\xa9")), juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));
    const auto* child = saved->getChildByName (juce::String::fromUTF8 ("\xce\xb4\xce\xaf\xcf\x83\xce\xba\xce\xbf\xcf\x82"));
    ASSERT_NE (child, nullptr);
    EXPECT_EQ (child->getStringAttribute (juce::String::fromUTF8 ("\xe4\xb8\xad")), "1");
}

TEST_F (HostileState, ReadsTheTextOnlyUpToWhereTheParserStops)
{
    const auto valid = withInsideRoot (processor, "<PARAM id=\"shimmer\" value=\"1\"/>");

    // Past the first zero byte, and past the length in the wrapper, anything may follow.
    auto cutByLength = blockOfText (valid + "</PARAMETERS> junk <");
    setLengthField (cutByLength, (juce::uint32) valid.size());

    for (const auto& block : { blockOfText (valid + std::string (1, '\0') + "junk <\xf0"), cutByLength })
    {
        ASSERT_TRUE (loadBlock (block));
        EXPECT_TRUE (processor.parameters.state.getChildWithProperty ("id", "shimmer").isValid());
    }
}

TEST_F (HostileState, RefusesWhatTheParserWouldMisread)
{
    const std::string refused[] {
        // A document type declaration, and with it every entity but XML's own: self-referencing
        // ones, exponential ones, external ones, parameter entities, and undeclared ones.
        "<!DOCTYPE PARAMETERS><PARAMETERS/>",
        "<!DOCTYPE PARAMETERS [<!ENTITY e \"&e;&e;\">]><PARAMETERS note=\"&e;\"/>",
        "<!DOCTYPE PARAMETERS [<!ENTITY e \"<PARAMETERS>&e;</PARAMETERS>\">]><PARAMETERS>&e;</PARAMETERS>",
        "<!DOCTYPE PARAMETERS [<!ENTITY a \"lol\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
            "<PARAMETERS note=\"&d;\">&d;</PARAMETERS>",
        "<!DOCTYPE PARAMETERS [<!ENTITY x SYSTEM \"/etc/passwd\">]><PARAMETERS>&x;</PARAMETERS>",
        "<!DOCTYPE PARAMETERS SYSTEM \"/etc/passwd\"><PARAMETERS/>",
        "<!DOCTYPE PARAMETERS [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]><PARAMETERS note=\"&e;\"/>",
        "<PARAMETERS note=\"&unknown;\"/>",
        "<PARAMETERS note=\"&AMP;\"/>",
        // Character references the parser reads past the end of the text, or that are no characters.
        "<PARAMETERS note=\"&#x",
        "<PARAMETERS note=\"&#x\"/>",
        "<PARAMETERS note=\"&#xZZ;\"/>",
        "<PARAMETERS note=\"&#0;\"/>",
        "<PARAMETERS note=\"&#1;\"/>",
        "<PARAMETERS note=\"&#xD800;\"/>",
        "<PARAMETERS note=\"&#xFFFE;\"/>",
        "<PARAMETERS note=\"&#1114112;\"/>",
        "<PARAMETERS note=\"&#x1234567;\"/>",
        "<PARAMETERS note=\"&#12345678;\"/>",
        "<PARAMETERS>&#x",
        "<PARAMETERS>&",
        // Character references longer than the parser reads: it would take "&#x000000032;" as U+0003.
        "<PARAMETERS factoryPreset=\"&#x000000032;\"/>",
        "<PARAMETERS factoryPreset=\"&#0000000000050;\"/>",
        // Truncated or malformed UTF-8, which the parser steps over blindly, and characters XML excludes.
        "<PARAMETERS note=\"\xf0",
        "<PARAMETERS note=\"\xf0\x9f\"/>",
        "<PARAMETERS note=\"\xc3\"/>",
        "<PARAMETERS note=\"\xff\"/>",
        "<PARAMETERS note=\"\xc0\xaf\"/>",
        "<PARAMETERS note=\"\xed\xa0\x80\"/>",
        "<PARAMETERS note=\"\xf4\x90\x80\x80\"/>",
        "<PARAMETERS note=\"\xef\xbf\xbe\"/>",
        "<PARAMETERS note=\"\x01\"/>",
        "<PARAMETERS>\xe2\x82</PARAMETERS>",
        "<!-- \xf0 --><PARAMETERS/>",
        // Latin-1 as it declares, but the parser reads UTF-8 and would take "\xe9 a" as one character.
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><PARAMETERS note=\"caf\xe9 au lait\"/>",
        // Repeated attributes: the value tree would keep both, update the first and save the last.
        "<PARAMETERS factoryPreset=\"1\" factoryPreset=\"2\"/>",
        "<PARAMETERS><PARAM id=\"sync\" value=\"1\" value=\"0.3\"/></PARAMETERS>",
        // A processing instruction inside an element: followed by text, the parser loops forever.
        "<PARAMETERS><?pi?>text</PARAMETERS>",
        "<PARAMETERS><PARAM id=\"mix\" value=\"0.1\"><?pi?></PARAM></PARAMETERS>",
        // Anything else that is not well-formed.
        "<PARAMETERS note=\"a<b\"/>",
        "<PARAMETERS note=unquoted/>",
        "<PARAMETERS a=\"1\"b=\"2\"/>",
        "< PARAMETERS/>",
        "<PARAMETERS><!ELEMENT x></PARAMETERS>",
        "<PARAMETERS><PARAM id=\"mix\" value=\"0.1\"/ ></PARAMETERS>",
        "<PARAMETERS></PARAMETERS foo>",
        "<PARAMETERS></PARAM>",
        "<PARAMETERS><!-- unterminated </PARAMETERS>",
        "<PARAMETERS><![CDATA[ unterminated </PARAMETERS>",
        "<PARAMETERS>]]></PARAMETERS>",
        "<!-- a -- b --><PARAMETERS/>",
        " <?xml version=\"1.0\"?><PARAMETERS/>",
        "</PARAMETERS>",
        "text<PARAMETERS/>",
        "<PARAMETERS/>junk",
        "<PARAMETERS/><PARAMETERS/>",
        "<PARAMETERS/><",
        "",
    };

    for (const auto& text : refused)
        EXPECT_FALSE (loadText (text)) << text;

    // A zero byte ends the text for the parser.
    const std::string withZero ("<PARAMETERS>\0</PARAMETERS>", 26);
    EXPECT_FALSE (loadText (withZero));
}

//==============================================================================
namespace
{

/** Whatever was loaded, the processor must stay consistent: plain values finite and within
    their ranges, switches exactly 0 or 1, a program of the table, effective times resolved
    from the parameters at the tempo it knows (120 here, as nothing was processed). */
void expectConsistent (VireloDelayAudioProcessor& processor)
{
    for (auto* id : parameterOrder)
    {
        auto& p = parameter (processor, id);
        const auto value = raw (processor, id);
        const auto& range = p.getNormalisableRange();

        ASSERT_TRUE (std::isfinite (value)) << id;
        ASSERT_GE (value, range.start) << id;
        ASSERT_LE (value, range.end) << id;
    }

    for (auto* id : { ids::sync, ids::bypass })
        ASSERT_TRUE (raw (processor, id) == 0.0f || raw (processor, id) == 1.0f) << id;

    ASSERT_GE (processor.getCurrentProgram(), 0);
    ASSERT_LE (processor.getCurrentProgram(), 4);
    ASSERT_EQ (processor.getLeftDelayTimeMs(), processor.computeLeftDelayMs (120.0));
    ASSERT_EQ (processor.getRightDelayTimeMs(), processor.computeRightDelayMs (120.0));
    ASSERT_FALSE (processor.parameters.state.hasProperty ("factoryPreset"));
    ASSERT_TRUE (processor.parameters.state.getType().toString().equalsIgnoreCase ("PARAMETERS"));
}

class StateFuzzing : public ::testing::Test
{
protected:
    /** Loads the block; a block that is not taken must change nothing, one that is taken
        must leave the processor consistent and round-trip through a second processor. */
    void load (const juce::MemoryBlock& block)
    {
        const Fingerprint before (processor);
        const auto liveTree = processor.parameters.state;

        loadState (processor, block);

        if (processor.parameters.state == liveTree)
        {
            ASSERT_TRUE (Fingerprint (processor) == before);
            ++refused;
            return;
        }

        ++accepted;
        expectConsistent (processor);

        VireloDelayAudioProcessor copy;
        loadState (copy, saveState (processor));

        for (auto* id : parameterOrder)
            ASSERT_EQ (raw (copy, id), raw (processor, id)) << id;

        ASSERT_EQ (copy.getCurrentProgram(), processor.getCurrentProgram());
    }

    juce::MemoryBlock mutated (const juce::MemoryBlock& original)
    {
        static const char* const tokens[] {
            "<", ">", "/>", "</PARAM>", "<PARAM id=\"sync\" value=\"0.5\"/>", "<PARAM id=\"delayMs\" value=\"nan\"/>",
            "&", "&#x", "&#", "&amp;", "&#65;", "\"", "'", "=", " ", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>",
            "<!DOCTYPE a [<!ENTITY e \"&e;\">]>", "&e;", "\xf0", "\xc3\xa9", "nan", "inf", "-1e40", "99999999999",
            " factoryPreset=\"9\"", " x=\"1\"", "<deep><deeper>", "parameters", "PARAM", "value",
            // Every direct child naming a parameter sets it, whatever its tag, the last one winning.
            "<param id=\"mix\" value=\"nan\"/>", "<X id=\"feedback\" value=\"NaN\"/>", "<x id=\"delayMs\" value=\"-inf\"/>",
            "<PARAM id=\"mix\" value=\"0.3\"/>", "<param id=\"bypass\" value=\"inf\"/>", "<G><PARAM id=\"duck\" value=\"nan\"/></G>",
            " id=\"width\"", "\"nan\"", "\"-NAN\"", "param",
        };

        auto bytes = std::string (static_cast<const char*> (original.getData()), original.getSize());
        const auto numMutations = 1 + random.nextInt (8);

        for (auto i = 0; i < numMutations; ++i)
        {
            const auto at = bytes.empty() ? 0 : (size_t) random.nextInt ((int) bytes.size());
            const auto* token = tokens[random.nextInt ((int) std::size (tokens))];

            switch (random.nextInt (8))
            {
                case 0:  if (! bytes.empty()) bytes[at] = (char) (bytes[at] ^ (1 << random.nextInt (8))); break;
                case 1:  if (! bytes.empty()) bytes[at] = (char) random.nextInt (256); break;
                case 2:  bytes.insert (at, token); break;
                case 3:  bytes.erase (at, (size_t) random.nextInt (40)); break;
                case 4:  bytes.insert (at, bytes.substr (at, (size_t) random.nextInt (200))); break;
                case 5:  bytes.resize (at); break;
                case 6:  bytes.insert (std::min (bytes.find ('>', at), bytes.size() - 1) + 1, token); break; // after a tag
                default: bytes.insert (at, 1, '\0'); break;
            }
        }

        juce::MemoryBlock block (bytes.data(), bytes.size());

        // Usually keep the length field in step, so that the whole text is read.
        if (block.getSize() >= 9 && random.nextInt (4) != 0)
            setLengthField (block, (juce::uint32) block.getSize() - 9);

        return block;
    }

    juce::MemoryBlock randomBlock()
    {
        const auto size = random.nextInt (400);
        juce::MemoryBlock block ((size_t) size, true);

        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) random.nextInt (256);

        if (size >= 8 && random.nextBool())
        {
            const juce::uint32 magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
            block.copyFrom (&magic, 0, 4);

            if (random.nextBool())
                setLengthField (block, (juce::uint32) random.nextInt (size));
        }

        return block;
    }

    juce::Random random { 0x5eed };
    VireloDelayAudioProcessor processor;
    int accepted = 0, refused = 0;
};

} // namespace

TEST_F (StateFuzzing, RandomBlocksNeverCrashAndRefusedOnesChangeNothing)
{
    for (auto i = 0; i < 3000 && ! HasFatalFailure(); ++i)
        load (randomBlock());

    EXPECT_EQ (accepted, 0);
}

TEST_F (StateFuzzing, MutatedStatesNeverCrashAndRefusedOnesChangeNothing)
{
    VireloDelayAudioProcessor source;
    source.applyFactoryPreset (4);
    setPlain (source, ids::bypass, 1.0f);

    const juce::MemoryBlock seeds[] {
        saveState (source),
        saveState (processor),
        blockOfText ("<PARAMETERS factoryPreset='1'>\n <!-- note -->\n <PARAM id='mix' value='0.3'/>\n <x><![CDATA[a]]></x>\n</PARAMETERS>"),
    };

    for (auto i = 0; i < 6000 && ! HasFatalFailure(); ++i)
        load (mutated (seeds[(size_t) i % std::size (seeds)]));

    // The mix of mutations must exercise both outcomes.
    RecordProperty ("accepted", accepted);
    RecordProperty ("refused", refused);
    EXPECT_GT (accepted, 100);
    EXPECT_GT (refused, 100);
}
