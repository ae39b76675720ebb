/*
 * Keeps the one problem shown in place of the page, and whether it is final. boundPassed, failed
 * and pageStarted each return whether what the window shows must change. show logs a reason only
 * when its line differs from the last one logged.
 */
#include "PageStartWatch.h"

namespace tw
{
bool PageStartWatch::boundPassed (const PageStartProblem& found)
{
    if (started || problem)
        return false;
    show (found, false);
    return true;
}

bool PageStartWatch::failed (const PageStartProblem& reported)
{
    if (final)
        return false;
    show (reported, true);
    return true;
}

bool PageStartWatch::pageStarted (double secondsAfterBrowser)
{
    started = true;
    if (! problem || final)
        return false;

    problem.reset();
    // Cleared so that a problem with the same line later is logged again.
    lastLogged = {};
    if (log != nullptr)
        log ("page started after all, " + juce::String (secondsAfterBrowser, 1) + " s after the browser");
    return true;
}

void PageStartWatch::show (const PageStartProblem& newProblem, bool isFinalProblem)
{
    problem = newProblem;
    final = isFinalProblem;
    if (log != nullptr && newProblem.logLine != lastLogged)
        log ("page NOT shown: " + newProblem.logLine);
    lastLogged = newProblem.logLine;
}
} // namespace tw
