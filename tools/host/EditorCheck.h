#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

namespace vellaris::host
{
struct EditorCheckOptions
{
    double seconds = 10.0;               // how long to wait for the page
    juce::Colour pageColour { 0xff181617 }; // the colour the page must show
    juce::Colour textColour { 0xfff5f3e0 }; // the colour of the page's text, counted once it shows
    juce::Array<int> resizeWidths;       // widths the host asks for, one after another
};

/** Opens the plug-in's editor in a window of its own (JUCE's title bar: a native one needs a window
    manager), waits until the page's colour shows near the editor's top-left corner on screen, then
    counts the pixels of the page's text colour, asks for each resize width (at the current aspect)
    and prints the size the editor takes. Needs an X display; prints one
    "key: value" line per finding. False when there is no editor or the page never shows. */
bool checkEditor (juce::AudioPluginInstance& instance, const EditorCheckOptions& options, std::ostream& out);
} // namespace vellaris::host
