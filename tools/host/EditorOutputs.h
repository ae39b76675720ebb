#pragma once

#include "EditorCheck.h"

namespace vellaris::host
{
/** Why a file the editor check would write cannot be written there, and the exit code for it. */
struct OutputRefusal
{
    int exitCode = 0;
    juce::String message;

    explicit operator bool() const noexcept { return message.isNotEmpty(); }
};

/** Looks at every --screenshot FILE and the --first-frames folder before the editor opens, as the
    render tool looks at its output: a folder, a disk device or a socket named as a file is a bad
    command line (2); a file in a folder that does not exist cannot be written (1). --first-frames
    takes an existing folder or a new one in an existing folder. */
OutputRefusal checkEditorOutputs (const EditorCheckOptions& options);
} // namespace vellaris::host
