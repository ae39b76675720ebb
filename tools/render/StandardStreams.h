#pragma once

#include "common/AudioFileInput.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vellaris::render
{
/** Standard input as a file the readers can seek in: itself when it is a regular file, else a copy
    in a temporary file that is unlinked as soon as it is made, so that nothing is left behind
    however the tool ends. */
class StandardInputFile
{
public:
    StandardInputFile() = default;
    ~StandardInputFile();

    /** Makes it ready; an error text when it cannot. */
    juce::String open();

    /** New streams over its bytes, for as long as this object lives. */
    tools::StreamOpener opener() const;

private:
    int descriptor = -1;
    bool ownsDescriptor = false;
    juce::int64 start = 0, length = 0;

    JUCE_DECLARE_NON_COPYABLE (StandardInputFile)
};
} // namespace vellaris::render
