#pragma once

#include <juce_core/juce_core.h>

namespace vellaris::render
{
/** Makes SIGINT, SIGTERM and SIGHUP remove the files a render is still writing, then end the
    tool by that same signal, as if it had not been caught: a shell sees 128 plus its number, and
    a script running the tool stops with it. A signal ignored when the tool starts (nohup) stays
    ignored. */
void removeUnfinishedFilesOnStop();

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
} // namespace vellaris::render
