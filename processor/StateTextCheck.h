#pragma once

#include <cstddef>

namespace virelo
{

/** Checks, before the text reaches JUCE's XML parser, that it is well-formed XML of the plain
    kind this plug-in writes. The parser recurses once per nesting level, expands entities
    declared in a DTD (also recursively) and steps over multi-byte characters without looking
    at the bytes in between, so a hostile block could exhaust the stack or make it read past
    the end of the text. This scan is iterative and refuses: nesting deeper than
    256 levels, a DOCTYPE, entity references other than the five predefined ones and
    numeric character references, malformed UTF-8, an attribute repeated in one tag, and
    markup the parser would not read the same way. Whatever follows the root element is
    not read by the parser either. */
bool isAcceptableStateText (const char* text, std::size_t numBytes);

} // namespace virelo
