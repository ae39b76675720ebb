#pragma once

#include "PageStartProblem.h"

#include <functional>
#include <optional>

namespace tw
{
/** Decides what the window shows in place of a page that has not started, and logs it. A problem
    found when the bound passed gives way to one the browser reports and to the page itself when it
    starts late after all; a reported one stays. Each reason is logged once. Message thread only. */
class PageStartWatch
{
public:
    using Log = std::function<void (const juce::String&)>;

    explicit PageStartWatch (Log logLine) : log (std::move (logLine)) {}

    /** The bound has passed: shows the problem unless the page has started. Whether it shows. */
    bool boundPassed (const PageStartProblem& found);

    /** The browser cannot show the page, for good: shows the problem unless one already stays.
        Whether it shows. */
    bool failed (const PageStartProblem& reported);

    /** The page has started, `secondsAfterBrowser` after the browser. Whether a notice went. */
    bool pageStarted (double secondsAfterBrowser);

    const std::optional<PageStartProblem>& getProblem() const noexcept { return problem; }
    bool isFinal() const noexcept { return final; }

private:
    void show (const PageStartProblem& newProblem, bool isFinalProblem);

    Log log;
    std::optional<PageStartProblem> problem;
    bool started = false, final = false;
    juce::String lastLogged;
};
} // namespace tw
