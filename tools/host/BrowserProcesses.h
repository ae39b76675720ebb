#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::host
{
/** The processes this host has started, however deep and whoever adopted them since: they carry a
    mark in their environment, which children inherit. */
class BrowserProcesses
{
public:
    /** Puts the mark into this process's environment; call before any other thread starts. */
    static void markThisProcess();

    /** Other running processes that carry this process's mark. */
    static int countMarked();

    /** Those of them that are the browser's helper program, which JUCE starts once per browser. */
    static int countBrowserHelpers();

    /** The process ids of the marked processes. */
    static juce::Array<int> markedProcessIds();
};
} // namespace vellaris::host
