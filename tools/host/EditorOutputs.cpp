/*
 * Checks, before the editor opens, that each screenshot action's file and the first-frames folder
 * can be written, and returns the first refusal it finds with its exit code. A screenshot path has
 * its links followed, then must pass the shared output-path check, which is a usage error, and
 * then needs a parent that is a folder, which is a file error. The first-frames folder may exist,
 * be of unknown kind, or be missing inside a folder. An empty message means "go ahead", since
 * OutputRefusal converts to true only when its message is not empty.
 */
#include "EditorOutputs.h"

#include "common/OptionReader.h"
#include "common/OutputFile.h"
#include "common/PathKind.h"

namespace vellaris::host
{
namespace
{
    /** Why nothing can be made in `file`'s folder, or empty; worded as the render tool words it. */
    juce::String missingFolder (const juce::File& file, const juce::String& what)
    {
        const auto folder = file.getParentDirectory();
        const auto kind = tools::kindOf (folder);
        // A parent of unknown kind passes, so only a parent the path check can name as something
        // else refuses.
        if (kind == tools::PathKind::folder || kind == tools::PathKind::unknown)
            return {};
        return "cannot write " + what + ": its folder \"" + folder.getFullPathName() + "\" " + tools::describe (kind);
    }

    OutputRefusal checkScreenshot (const juce::File& given)
    {
        const auto file = tools::followLinks (given);
        if (const auto problem = tools::checkOutputPath (file, "--screenshot"); problem.isNotEmpty())
            return { tools::exitUsageError, problem };
        // The exit code is filled in even when the folder is fine; missingFolder then returns an
        // empty message, so the refusal still converts to false.
        return { tools::exitFileError, missingFolder (file, "\"" + file.getFullPathName() + "\"") };
    }

    OutputRefusal checkFirstFramesFolder (const juce::File& folder)
    {
        switch (const auto kind = tools::kindOf (folder))
        {
            case tools::PathKind::folder:
            case tools::PathKind::unknown:
                return {};
            case tools::PathKind::missing:
                // A missing first-frames folder is refused only when its own parent is not a
                // folder; a new folder inside an existing one leaves the message empty.
                return { tools::exitFileError, missingFolder (folder, "the first frames into \"" + folder.getFullPathName() + "\"") };
            default:
                return { tools::exitUsageError, "--first-frames must be a folder or a new folder in an existing one; \""
                                                    + folder.getFullPathName() + "\" " + tools::describe (kind) };
        }
    }
} // namespace

OutputRefusal checkEditorOutputs (const EditorCheckOptions& options)
{
    // The first refused screenshot ends the check, so later screenshot files are not looked at.
    for (const auto& action : options.actions)
        if (action.kind == EditorAction::Kind::screenshot)
            if (auto refusal = checkScreenshot (juce::File (action.text)))
                return refusal;

    // A default-constructed File means --first-frames was not given.
    if (options.firstFrames != juce::File())
        return checkFirstFramesFolder (options.firstFrames);
    return {};
}
} // namespace vellaris::host
