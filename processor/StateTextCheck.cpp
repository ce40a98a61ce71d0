/*
 * Scans state text as XML in a single forward pass, without recursion, and answers whether it may
 * reach the parser. isAcceptable first skips the prolog, then loops over tags while counting
 * nesting depth. Each start tag raises the depth, and each end tag or "/>" lowers it. Content
 * between tags is skipped until the depth is back at zero, and whatever follows the root is not
 * read. Every helper advances the one shared position pointer, and the helpers test against end,
 * which the constructor pulls in to the first zero byte, before reading.
 */
#include "processor/StateTextCheck.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <set>
#include <string_view>
#include <utility>

namespace
{

class StateTextCheck
{
public:
    static constexpr int maximumDepth = 256;

    // For example, with 100 bytes and a zero at offset 40, only the first 40 bytes are scanned.
    StateTextCheck (const char* textStart, size_t numBytes) noexcept
        : position (textStart), end (textStart + numBytes)
    {
        // The parser stops at the first zero byte.
        if (const auto* zero = static_cast<const char*> (std::memchr (textStart, 0, numBytes)))
            end = zero;
    }

    bool isAcceptable()
    {
        if (! skipProlog())
            return false;

        auto depth = 0;

        // The loop runs at least once, so text holding nothing after the prolog fails at the first
        // skip ('<').
        do
        {
            if (! skip ('<'))
                return false;

            if (skip ('/'))
            {
                // A closing tag with no open element fails.
                if (depth == 0 || ! skipName())
                    return false;

                skipWhitespace();

                if (! skip ('>'))
                    return false;

                --depth;
            }
            else
            {
                // The depth is raised before the test, so the 257th nested start tag fails.
                if (++depth > maximumDepth || ! skipStartTag())
                    return false;

                // "/>" closes the element at once; if the root itself is empty, the depth returns
                // to 0 and the loop ends.
                if (skipped ("/>"))
                    --depth;
                else if (! skip ('>'))
                    return false;
            }

            // Content is scanned only inside an element, which is why trailing text after the root
            // goes unread.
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
        // The remaining length is checked first, so memcmp never reads past end.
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

            // Walking whole characters means malformed UTF-8 inside a comment or processing
            // instruction also fails.
            if (! skipCharacter())
                return false;
        }

        return false;
    }

    // none means the opening was absent and the position has not moved.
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

            // Each row covers a range of lead bytes, gives the number of continuation bytes and
            // gives the allowed range of the first one. Narrowing that first range is what rejects
            // the forms the doc comment names.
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

        // A lead byte that falls in no row fails.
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

            // Only comments and processing instructions are skipped here. For "<!DOCTYPE", the
            // result is none and this returns true, but isAcceptable then fails, because '!'
            // cannot start a name.
            const auto section = skipSection ({ { "<!--", "-->" }, { "<?", "?>" } });

            // An unterminated comment or instruction fails the whole check.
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

        // The views point into the scanned text, which outlives this call.
        std::set<std::string_view> attributeNames;

        for (;;)
        {
            // This is recorded before skipping, because each attribute must be separated by
            // whitespace: in <a b="1"c="2">, the attribute c fails.
            const auto hadWhitespace = ! atEnd() && isWhitespace (*position);
            skipWhitespace();

            // The "/>" or ">" is left for isAcceptable to consume.
            if (startsWith ("/>") || peek() == '>')
                return true;

            const auto* nameStart = position;

            // emplace reports false for a name already seen, which rejects the repeat.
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
            // A raw '<' inside a quoted value is refused.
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

            // Once comments and CDATA have been handled, any other "<!" or "<?" inside an element
            // is refused.
            if (startsWith ("<!") || startsWith ("<?"))
                return false;

            // The '<' is not consumed here; the next pass of isAcceptable takes it.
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

        // Only a lower-case 'x' marks a hexadecimal reference.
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

            // The digit limit also bounds code: 7 decimal digits reach at most 9999999, and 6 hex
            // digits reach at most 0xFFFFFF, so the int cannot overflow. Leading zeros count too,
            // so "&#x0000041;" fails.
            if (numDigits == maxDigits)
                return false;

            code = code * (hex ? 16 : 10) + digit;
            ++position;
        }

        // "&#0;", "&#x110000;", an empty "&#;" and a missing ';' all fail.
        return numDigits > 0 && code > 0 && code <= 0x10ffff && skip (';');
    }

    const char* position;
    const char* end;
};

} // namespace

bool virelo::isAcceptableStateText (const char* text, std::size_t numBytes)
{
    // Each call scans with a fresh object, so no state carries between calls.
    return StateTextCheck (text, numBytes).isAcceptable();
}
