#pragma once

#include <cstddef>

namespace virelo
{

/** Checks with expat, before JUCE's XML parser sees it, that the text of a saved state is a
    well-formed XML document that the parser reads safely and as written. The parser recurses
    once per nesting level, expands entities declared in a DTD (also recursively), steps over
    multi-byte characters without looking at the bytes in between, loops forever on a
    processing instruction followed by text inside an element, and reads a character
    reference of more than 8 hexadecimal or 12 decimal digits as another character. So the
    text is read as UTF-8 whatever encoding it declares, and refused when it is not
    well-formed, when it has a document type declaration (and with it every entity other
    than XML's own), when its elements nest deeper than 256 levels, when a processing
    instruction appears inside the root element, or when an attribute value holds a
    character reference longer than the parser reads. The text ends at its first zero byte,
    where the parser stops; nothing after that is read. */
bool isAcceptableStateText (const char* text, std::size_t numBytes);

} // namespace virelo
