#include "processor/StateXmlCheck.h"

#include <expat.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace
{

constexpr auto maximumDepth = 256;

struct Check
{
    XML_Parser parser;
    const char* text;
    int depth = 0;

    void refuse() const noexcept                 { XML_StopParser (parser, XML_FALSE); }

    /** The bytes of the markup that expat is reporting. */
    std::string_view currentMarkup() const noexcept
    {
        return { text + XML_GetCurrentByteIndex (parser), (size_t) XML_GetCurrentByteCount (parser) };
    }
};

Check& checkOf (void* userData) noexcept          { return *static_cast<Check*> (userData); }

/** In a start tag that expat has read, "&#" begins a character reference in an attribute
    value. JUCE's parser reads at most 8 hexadecimal or 12 decimal digits of one; of a longer
    one (zeros in front) it takes the first digits as the character. */
bool hasOverlongCharacterReference (std::string_view startTag) noexcept
{
    for (auto at = startTag.find ("&#"); at != std::string_view::npos; at = startTag.find ("&#", at + 2))
    {
        const auto isHex = at + 2 < startTag.size() && startTag[at + 2] == 'x';
        const auto digits = at + (isHex ? 3 : 2);

        if (startTag.find (';', digits) - digits > (isHex ? 8u : 12u))
            return true;
    }

    return false;
}

void startElement (void* userData, const XML_Char*, const XML_Char**) noexcept
{
    auto& check = checkOf (userData);

    if (++check.depth > maximumDepth || hasOverlongCharacterReference (check.currentMarkup()))
        check.refuse();
}

void endElement (void* userData, const XML_Char*) noexcept
{
    --checkOf (userData).depth;
}

void processingInstruction (void* userData, const XML_Char*, const XML_Char*) noexcept
{
    if (checkOf (userData).depth > 0)
        checkOf (userData).refuse();
}

void startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) noexcept
{
    checkOf (userData).refuse();
}

} // namespace

bool virelo::isAcceptableStateText (const char* text, std::size_t numBytes)
{
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, numBytes)))
        numBytes = (size_t) (zero - text);

    if (numBytes > (size_t) std::numeric_limits<int>::max())
        return false;

    // Naming the encoding here overrides whatever the document declares.
    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"), XML_ParserFree);

    if (parser == nullptr)
        return false;

    Check check { parser.get(), text };
    XML_SetUserData (parser.get(), &check);
    XML_SetParamEntityParsing (parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler (parser.get(), startDoctype);
    XML_SetElementHandler (parser.get(), startElement, endElement);
    XML_SetProcessingInstructionHandler (parser.get(), processingInstruction);

    return XML_Parse (parser.get(), text, (int) numBytes, XML_TRUE) == XML_STATUS_OK;
}
