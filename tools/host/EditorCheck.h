#pragma once

#include "EditorActions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <ostream>

namespace vellaris::host
{
class AudioPlayer;

struct EditorCheckOptions
{
    double seconds = 10.0;                  // how long to wait for the page to boot
    int width = 0;                          // the window's width once open; 0: as the plug-in opens it
    int openings = 1;                       // how often the editor is opened and closed
    std::vector<EditorAction> actions;      // run after each boot, in order
    juce::StringArray parameterIds;         // parameters whose values and gestures are printed
    juce::File firstFrames;                 // where the window's pictures from its first content go
    juce::Colour pageColour { 0xff181617 }; // the page's background
    juce::Colour textColour { 0xfff5f3e0 }; // the colour of the built-in page's text
    juce::Colour noticeColour { 0xff53302a }; // the background of the plug-in's notice of a page that could not start
};

/** Opens the plug-in's editor in a window of its own (JUCE's title bar: a native one needs a window
    manager), as a host does, and waits for the page to boot: the page's line "page: loaded" in the
    plug-in's log, or for the built-in page (which sends none) its background near the window's
    top-left corner with its text drawn. The plug-in's notice that the page could not start, seen
    by its background there, ends the wait too: the actions run (a screenshot shows the notice), but
    the check fails. Then runs the actions with synthetic X input, prints the
    values and gestures of the named parameters, the page's other log lines and timings, closes the
    window and counts the browser processes still running. Needs an X display; prints one
    "key: value" line per finding. False when there is no editor, the page never boots or an
    action could not run. `player`, when audio plays meanwhile, is counted apart in the CPU use. */
bool checkEditor (juce::AudioPluginInstance& instance, const EditorCheckOptions& options, std::ostream& out,
                  const AudioPlayer* player = nullptr);
} // namespace vellaris::host
