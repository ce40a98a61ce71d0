#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's colours, named by the role they play. All are opaque; several roles
    share a value so that each can be retuned on its own. */
namespace virelo::palette
{
    inline const juce::Colour surface         { 0xfffaf8f2 };
    inline const juce::Colour surfaceShade    { 0xfff4f1ea };
    inline const juce::Colour backgroundMid   { 0xfff4f1ea };
    inline const juce::Colour ink             { 0xff111111 };
    inline const juce::Colour rule            { 0xffd8d2c8 };
    inline const juce::Colour mutedText       { 0xff89847c };
    inline const juce::Colour knobTrack       { 0xff89847c };
    inline const juce::Colour knobBody        { 0xff272928 };
    inline const juce::Colour knobTick        { 0xfffaf8f2 };
    inline const juce::Colour knobFace        { 0xff111111 };
    inline const juce::Colour meterOn         { 0xff55a8b4 };
    inline const juce::Colour accentOrange    { 0xffff3d00 };
    inline const juce::Colour accentBlue      { 0xff174bff };
    inline const juce::Colour characterAccent { 0xffff3d00 };
    inline const juce::Colour routingAccent   { 0xff174bff };
} // namespace virelo::palette
