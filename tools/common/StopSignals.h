#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::tools
{
/** Makes SIGINT, SIGTERM and SIGHUP remove the files a tool is still writing, then end the
    tool by that same signal, as if it had not been caught: a shell sees 128 plus its number, and
    a script running the tool stops with it. A signal ignored when the tool starts (nohup) stays
    ignored. */
void removeUnfinishedFilesOnStop();

/** While one lives, a stopping signal waits: files change places in steps that must all be taken.
    One that came meanwhile takes effect when it ends. */
class StopsHeldBack
{
public:
    StopsHeldBack();
    ~StopsHeldBack();

    JUCE_DECLARE_NON_COPYABLE (StopsHeldBack)
};

/** A file that a stopping signal removes for as long as this lives (at most four at once). */
class RemovedOnStop
{
public:
    explicit RemovedOnStop (const juce::File& file);
    ~RemovedOnStop();

private:
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (RemovedOnStop)
};
} // namespace vellaris::tools
