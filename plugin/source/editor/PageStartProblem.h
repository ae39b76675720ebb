#pragma once

#include "FolderSpace.h"

#include <juce_graphics/juce_graphics.h>

namespace tw
{
/** How long the page may take to start before the window says it could not. */
inline constexpr int pageStartLimitMs = 10000;

/** What the editor has seen of a page that has not started. */
struct PageStartObservation
{
    bool webKitLoaded = true;     // JUCE found WebKit's library
    juce::String browserReport;   // the browser helper's word on why it ended the browser; empty: none
    bool helperEnded = false;     // the helper program ended, or never ran, before the browser showed its window
    bool windowShown = false;     // the browser showed its window
    FolderSpace dataFolder;       // where the browser keeps its data
    FolderSpace sharedDataFolder; // where WebKit keeps it when that folder cannot be made (~/.local/share)
    FolderSpace helperFolder;     // where JUCE writes the helper program at every opening
};

/** The likely reason why the page has not started, in words for the window and for the log. */
struct PageStartProblem
{
    enum class Cause
    {
        webKitMissing,
        noSpace,
        helperMissing,
        browserEnded,
        noWindow,
        pageSilent
    };

    Cause cause = Cause::pageSilent;
    juce::String reason;     // a sentence or two for the window
    juce::File folder;       // the folder concerned, shown under the reason; none when no folder is
    juce::String folderNote; // said of the folder: its free space, say
    juce::String advice;     // what the user can do
    juce::String logLine;    // for the log, after "page NOT shown: "
};

/** The likely reason: a full disk where the browser keeps its data first, since that is what a
    page that never starts most often meets; then the helper program that did not run, the
    helper's word on the browser, and last how far the browser got. */
PageStartProblem explainPageStart (const PageStartObservation& seen);

/** Whether so little room is left that WebKit cannot keep its data there. */
bool isShortOfSpace (const FolderSpace& space) noexcept;

/** The notice in place of the page: the reason, the folder and the advice, on the page's error
    colours, scaled with the window's width as the page is. */
void drawPageStartNotice (juce::Graphics& g, juce::Rectangle<int> bounds, const PageStartProblem& problem);

/** The notice's background, which tells it from a page on screen. */
inline const juce::Colour pageStartNoticeColour { 0xff53302a };
} // namespace tw
