#include "processor/VireloDelayAudioProcessor.h"

#include "processor/ParameterLayout.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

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

/** Turns a parameter's "value" that reads as not-a-number into 0 before JUCE hands it to the
    parameter, which would otherwise store the NaN (JUCE's range limits do not catch it). Like
    any other text that is no number, it then counts as 0, limited by the parameter's range. */
void replaceNotANumberValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameterState)
{
    for (auto child : state)
        if (child.hasType (paramType) && parameterState.getParameter (child.getProperty (idProperty).toString()) != nullptr)
            if (std::isnan ((double) child.getProperty (valueProperty)))
                child.setProperty (valueProperty, 0.0, nullptr);
}

/** Gives each parameter that has no "PARAM" child in the loaded tree one at the end, holding
    its current value, so that it keeps that value. Left to JUCE, the parameter would be reset
    to its default while its new child stayed without a value until the parameter next moved,
    and a state saved in between would lose it (a switch would be saved as off). */
void addMissingParameters (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameterState,
                           const juce::Array<juce::AudioProcessorParameter*>& allParameters)
{
    std::set<juce::String> present;

    for (const auto& child : state)
        if (child.hasType (paramType))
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

//==============================================================================
/** Checks, before the text reaches JUCE's XML parser, that it is well-formed XML of the plain
    kind this plug-in writes. The parser recurses once per nesting level, expands entities
    declared in a DTD (also recursively) and steps over multi-byte characters without looking
    at the bytes in between, so a hostile block could exhaust the stack or make it read past
    the end of the text. This scan is iterative and refuses: nesting deeper than
    maximumDepth, a DOCTYPE, entity references other than the five predefined ones and
    numeric character references, malformed UTF-8, an attribute repeated in one tag, and
    markup the parser would not read the same way. Whatever follows the root element is
    not read by the parser either. */
class StateTextCheck
{
public:
    static constexpr int maximumDepth = 256;

    StateTextCheck (const char* textStart, size_t numBytes) noexcept
        : position (textStart), end (textStart + numBytes)
    {
        // The parser stops at the first zero byte.
        for (auto* p = textStart; p != end; ++p)
        {
            if (*p == 0)
            {
                end = p;
                break;
            }
        }
    }

    bool isAcceptable()
    {
        if (! skipProlog())
            return false;

        auto depth = 0;

        do
        {
            if (! skip ('<'))
                return false;

            if (skip ('/'))
            {
                if (depth == 0 || ! skipName())
                    return false;

                skipWhitespace();

                if (! skip ('>'))
                    return false;

                --depth;
            }
            else
            {
                if (++depth > maximumDepth || ! skipStartTag())
                    return false;

                if (skipped ("/>"))
                    --depth;
                else if (! skip ('>'))
                    return false;
            }

            if (depth > 0 && ! skipContent())
                return false;
        }
        while (depth > 0);

        return true;
    }

private:
    static bool isWhitespace (char c) noexcept       { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNameStart (char c) noexcept        { return juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':'; }
    static bool isNameChar (char c) noexcept         { return isNameStart (c) || juce::CharacterFunctions::isDigit (c) || c == '-' || c == '.'; }

    bool atEnd() const noexcept                      { return position == end; }
    char peek() const noexcept                       { return atEnd() ? '\0' : *position; }

    bool startsWith (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        return (size_t) (end - position) >= length && std::memcmp (position, literal, length) == 0;
    }

    bool skip (char c) noexcept
    {
        if (peek() != c)
            return false;

        ++position;
        return true;
    }

    bool skipped (const char* literal) noexcept
    {
        if (! startsWith (literal))
            return false;

        position += std::strlen (literal);
        return true;
    }

    void skipWhitespace() noexcept
    {
        while (! atEnd() && isWhitespace (*position))
            ++position;
    }

    /** Moves past the next occurrence of the terminator; false when there is none. */
    bool skipPast (const char* terminator) noexcept
    {
        while (! atEnd())
        {
            if (skipped (terminator))
                return true;

            if (! skipCharacter())
                return false;
        }

        return false;
    }

    enum class Section { none, complete, unterminated };

    /** When the text continues with one of the openings, moves past it and its closing. */
    Section skipSection (std::initializer_list<std::pair<const char*, const char*>> kinds) noexcept
    {
        for (const auto& [opening, closing] : kinds)
            if (skipped (opening))
                return skipPast (closing) ? Section::complete : Section::unterminated;

        return Section::none;
    }

    /** Moves past one complete UTF-8 character; false for a malformed, overlong or truncated
        one, or one beyond U+10FFFF. */
    bool skipCharacter() noexcept
    {
        const auto lead = (unsigned char) *position++;

        if (lead < 0x80)
            return true;

        // The range of the second byte depends on the lead byte; later ones are 0x80..0xbf.
        const struct { unsigned char first, last; int numContinuations; unsigned char low, high; } forms[] {
            { 0xc2, 0xdf, 1, 0x80, 0xbf },
            { 0xe0, 0xe0, 2, 0xa0, 0xbf },
            { 0xe1, 0xef, 2, 0x80, 0xbf },
            { 0xf0, 0xf0, 3, 0x90, 0xbf },
            { 0xf1, 0xf3, 3, 0x80, 0xbf },
            { 0xf4, 0xf4, 3, 0x80, 0x8f },
        };

        for (const auto& form : forms)
        {
            if (lead < form.first || lead > form.last)
                continue;

            for (auto i = 0; i < form.numContinuations; ++i)
            {
                const auto low = i == 0 ? form.low : (unsigned char) 0x80;
                const auto high = i == 0 ? form.high : (unsigned char) 0xbf;

                if (atEnd() || (unsigned char) *position < low || (unsigned char) *position > high)
                    return false;

                ++position;
            }

            return true;
        }

        return false;
    }

    bool skipName() noexcept
    {
        if (! isNameStart (peek()))
            return false;

        while (isNameChar (peek()))
            ++position;

        return true;
    }

    /** Whitespace, comments and processing instructions (the XML declaration among them)
        before the root element. */
    bool skipProlog() noexcept
    {
        for (;;)
        {
            skipWhitespace();

            const auto section = skipSection ({ { "<!--", "-->" }, { "<?", "?>" } });

            if (section != Section::complete)
                return section == Section::none;
        }
    }

    /** After '<': the name and the attributes, up to but not including "/>" or ">". An
        attribute may appear only once: the value tree would keep every copy, update the
        first and save the last. */
    bool skipStartTag()
    {
        if (! skipName())
            return false;

        std::set<std::string_view> attributeNames;

        for (;;)
        {
            const auto hadWhitespace = ! atEnd() && isWhitespace (*position);
            skipWhitespace();

            if (startsWith ("/>") || peek() == '>')
                return true;

            const auto* nameStart = position;

            if (! hadWhitespace || ! skipName()
                 || ! attributeNames.emplace (nameStart, (size_t) (position - nameStart)).second)
                return false;

            skipWhitespace();

            if (! skip ('='))
                return false;

            skipWhitespace();

            if (! skipQuotedValue())
                return false;
        }
    }

    bool skipQuotedValue() noexcept
    {
        const auto quote = peek();

        if (quote != '"' && quote != '\'')
            return false;

        ++position;

        while (! skip (quote))
        {
            if (atEnd() || peek() == '<')
                return false;

            if (! (peek() == '&' ? skipReference() : skipCharacter()))
                return false;
        }

        return true;
    }

    /** Text, references, comments and CDATA sections inside an element, up to the next tag. */
    bool skipContent() noexcept
    {
        for (;;)
        {
            if (atEnd())
                return false;

            const auto section = skipSection ({ { "<!--", "-->" }, { "<![CDATA[", "]]>" } });

            if (section == Section::unterminated)
                return false;

            if (section == Section::complete)
                continue;

            if (startsWith ("<!") || startsWith ("<?"))
                return false;

            if (peek() == '<')
                return true;

            if (! (peek() == '&' ? skipReference() : skipCharacter()))
                return false;
        }
    }

    /** "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", or a character reference to a
        character other than 0, written in at most 7 decimal or 6 hexadecimal digits. */
    bool skipReference() noexcept
    {
        for (auto* entity : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (skipped (entity))
                return true;

        if (! skipped ("&#"))
            return false;

        const auto hex = skip ('x');
        const auto maxDigits = hex ? 6 : 7;
        auto numDigits = 0;
        auto code = 0;

        for (;; ++numDigits)
        {
            const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) peek())
                                   : (juce::CharacterFunctions::isDigit (peek()) ? peek() - '0' : -1);

            if (digit < 0)
                break;

            if (numDigits == maxDigits)
                return false;

            code = code * (hex ? 16 : 10) + digit;
            ++position;
        }

        return numDigits > 0 && code > 0 && code <= 0x10ffff && skip (';');
    }

    const char* position;
    const char* end;
};

/** The XML element in JUCE's binary wrapper, read by juce::AudioProcessor::getXmlFromBinary
    once the text that it would parse (the declared length, at most what the block holds)
    has passed the check above. */
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    constexpr auto headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    if (declaredLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + headerSize;

    if (! StateTextCheck (text, (size_t) juce::jmin (sizeInBytes - headerSize, declaredLength)).isAcceptable())
        return {};

    return juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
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

    if (xml == nullptr || ! xml->hasTagName (virelo::stateType))
        return;

    auto state = juce::ValueTree::fromXml (*xml);

    if (! state.isValid())
        return;

    const auto program = programFromProperty (state.getProperty (factoryPresetProperty), getFactoryPresetNames().size());
    state.removeProperty (factoryPresetProperty, nullptr);
    canonicaliseBoolParameters (state);
    replaceNotANumberValues (state, parameters);
    addMissingParameters (state, parameters, getParameters());
    parameters.replaceState (state);

    currentProgram = program;

    const auto bpm = currentBpm.load (std::memory_order_relaxed);
    currentLeftDelayMs.store (computeLeftDelayMs (bpm), std::memory_order_relaxed);
    currentRightDelayMs.store (computeRightDelayMs (bpm), std::memory_order_relaxed);
}
