/*
 * Turns what the editor saw of a page that did not start into one PageStartProblem, and draws that
 * problem in place of the page. explainPageStart tries the causes in a fixed order and returns the
 * first that holds: WebKit not loaded, too little room in the browser's data folder and then in
 * WebKit's shared one, the helper program that ended, the browser's report, and last whether the
 * window showed. noSpace and plain fill in the reason, advice and log line. drawPageStartNotice
 * sets out the reason, the folder with its note when there is one, and the advice, all scaled with
 * the width.
 */
#include "PageStartProblem.h"

namespace tw
{
namespace
{
    // 4 * 1024 * 1024 = 4194304 bytes; a folder with less free than this counts as short of space,
    // as isShortOfSpace checks.
    constexpr juce::int64 leastRoomForBrowserData = 4 * 1024 * 1024;

    const juce::String reopen ("The plug-in itself keeps running. Close this window and open it again.");

    // A negative bytesFree is clamped to 0, so the note reads as no bytes free rather than as a
    // negative size.
    juce::String roomLeft (const FolderSpace& space)
    {
        if (! space.filesLeft)
            return "no room for another file";
        return juce::File::descriptionOfSizeInBytes (juce::jmax ((juce::int64) 0, space.bytesFree)) + " free";
    }

    /** The report as a sentence: the helper's words start in lower case. */
    juce::String sentence (const juce::String& words)
    {
        // Only the first character is raised and a full stop is added: "the page did not start
        // within 10 s" becomes "The page did not start within 10 s.".
        return words.substring (0, 1).toUpperCase() + words.substring (1) + ".";
    }

    // The log line repeats the folder and its room. It also appends the browser's report when
    // there is one, so both show in one line.
    PageStartProblem noSpace (const FolderSpace& space, const juce::String& where, const PageStartObservation& seen)
    {
        PageStartProblem problem;
        problem.cause = PageStartProblem::Cause::noSpace;
        problem.reason = "No space is left on the disk " + where + ".";
        problem.folder = space.folder;
        problem.folderNote = roomLeft (space);
        problem.advice = "Free some space there, then close this window and open it again.";
        problem.logLine = "no space left on the disk " + where + ": " + space.folder.getFullPathName() + " (" + roomLeft (space) + ")";
        if (seen.browserReport.isNotEmpty())
            problem.logLine << "; " << seen.browserReport;
        return problem;
    }

    // No folder is set, so the notice shows no folder line; the window gets the log line as a
    // sentence, with the general advice to reopen.
    PageStartProblem plain (PageStartProblem::Cause cause, const juce::String& logLine)
    {
        PageStartProblem problem;
        problem.cause = cause;
        problem.reason = sentence (logLine);
        problem.advice = reopen;
        problem.logLine = logLine;
        return problem;
    }
} // namespace

// Short when no file can be made there, or when less than 4 MiB is free: 3 MiB free with files
// left still counts as short.
bool isShortOfSpace (const FolderSpace& space) noexcept
{
    return ! space.filesLeft || space.bytesFree < leastRoomForBrowserData;
}

PageStartProblem explainPageStart (const PageStartObservation& seen)
{
    using Cause = PageStartProblem::Cause;

    // Checked first; when WebKit is not loaded, no folder or browser observation is consulted.
    if (! seen.webKitLoaded)
        return plain (Cause::webKitMissing, "WebKitGTK cannot be loaded (libwebkit2gtk-4.1.so, which the package libwebkit2gtk-4.1-dev installs)");

    if (isShortOfSpace (seen.dataFolder))
        return noSpace (seen.dataFolder, "where the browser keeps its data", seen);
    if (isShortOfSpace (seen.sharedDataFolder))
        return noSpace (seen.sharedDataFolder, "where WebKit keeps its data", seen);

    if (seen.helperEnded)
    {
        // The helper's folder is checked for room only when the helper ended, before the
        // helperMissing cause is chosen.
        if (isShortOfSpace (seen.helperFolder))
            return noSpace (seen.helperFolder, "where the browser's helper program is written", seen);

        auto problem = plain (Cause::helperMissing, "the browser's helper program did not run (it is written to "
                                                        + seen.helperFolder.folder.getFullPathName() + " at every opening)");
        // The window's reason drops the path and ends in a colon, since the folder follows on its
        // own line; the log line keeps the path inline.
        problem.reason = "The browser's helper program did not run. It is written at every opening to this folder, "
                         "which must exist and let programs run:";
        problem.folder = seen.helperFolder.folder;
        return problem;
    }

    if (seen.browserReport.isNotEmpty())
        return plain (Cause::browserEnded, seen.browserReport);

    // Integer division: 10000 ms gives "10 s".
    const auto limit = juce::String (pageStartLimitMs / 1000) + " s";
    // Whether the browser showed its window tells noWindow from pageSilent.
    if (! seen.windowShown)
        return plain (Cause::noWindow, "the browser did not show its window within " + limit);
    return plain (Cause::pageSilent, "the page did not start within " + limit);
}

void drawPageStartNotice (juce::Graphics& g, juce::Rectangle<int> bounds, const PageStartProblem& problem)
{
    const juce::Colour text (0xfff5f3e0);
    g.fillAll (pageStartNoticeColour);

    // The page grows with the window's width from its design width of 1000; so does this, but
    // never below its size at that width, where it is read at the smallest window too.
    const auto scale = juce::jlimit (1.0f, 2.0f, (float) bounds.getWidth() / 1000.0f);
    // A width of 1500 gives scale 1.5 and a margin of 48; any width up to 1000 keeps scale 1 and a
    // margin of 32.
    const auto margin = juce::roundToInt (32.0f * scale);

    juce::AttributedString notice;
    notice.setJustification (juce::Justification::topLeft);
    notice.setLineSpacing (4.0f * scale);
    notice.append ("VELLARIS - the page could not start\n\n", juce::FontOptions (24.0f * scale, juce::Font::bold), text);
    notice.append (problem.reason + "\n", juce::FontOptions (16.0f * scale), text);
    // A default File means no folder, and then neither the path nor the note is drawn.
    if (problem.folder != juce::File())
    {
        notice.append ("\n" + problem.folder.getFullPathName(), juce::FontOptions (16.0f * scale, juce::Font::bold), text);
        if (problem.folderNote.isNotEmpty())
            notice.append (" (" + problem.folderNote + ")", juce::FontOptions (16.0f * scale), text);
        notice.append ("\n", juce::FontOptions (16.0f * scale), text);
    }
    notice.append ("\n" + problem.advice, juce::FontOptions (16.0f * scale), text.withAlpha (0.8f));

    const auto area = bounds.reduced (margin);
    juce::TextLayout layout;
    // The text is wrapped at no more than 760 * scale: at width 1500 the area is 1404 wide, so the
    // text wraps at 1140.
    layout.createLayout (notice, (float) juce::jmin (area.getWidth(), juce::roundToInt (760.0f * scale)));
    layout.draw (g, area.toFloat());
}
} // namespace tw
