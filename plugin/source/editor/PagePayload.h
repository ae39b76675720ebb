#pragma once

#include <juce_core/juce_core.h>

/** Reading the one value a page event carries. The page is outside input: a payload may be of any
    type, and a field that is missing, or a payload that is not an object, gives the default. */
namespace vellaris::editor::payload
{
/** The payload's property, or void when the payload is not an object or lacks it. */
juce::var field (const juce::var& payload, const juce::Identifier& name);

bool toBool (const juce::var& value);

/** Numbers are truncated toward zero and limited to the int range (juce::var's own conversion
    is undefined for numbers beyond it); texts are parsed; other values give 0. */
int toInt (const juce::var& value);

bool readBool (const juce::var& payload, const juce::Identifier& name, bool fallback);
int readInt (const juce::var& payload, const juce::Identifier& name, int fallback);
double readDouble (const juce::var& payload, const juce::Identifier& name, double fallback);
juce::String readText (const juce::var& payload, const juce::Identifier& name);
} // namespace vellaris::editor::payload
