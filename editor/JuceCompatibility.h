#pragma once

#include <juce_graphics/juce_graphics.h>

/** The few places where JUCE 7 and JUCE 8 differ in what the editor uses. */
namespace virelo::ui
{
    /** A font of the given typeface at a height in pixels. */
    inline juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (typeface).withHeight (height));
       #else
        return juce::Font (typeface).withHeight (height);
       #endif
    }
} // namespace virelo::ui
