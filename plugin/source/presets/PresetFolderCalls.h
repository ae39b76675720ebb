#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** The file system calls behind the user preset files. Each answers with the error number of its
    failure, 0 when it worked, so that the log and the page can say why a preset was not saved or
    removed. */
namespace presetfolder
{
/** Makes the folder and any missing parents. A file where one of them should be is ENOTDIR. */
int makeFolder (const juce::File& folder);

/** Writes the bytes to a new file beside the target, then renames it over the target: a failed
    write leaves the old file whole and no new file behind. */
int replaceFile (const juce::File& target, const juce::MemoryBlock& bytes);

/** Deletes the file; when that fails, moves it to the trash. The error is the deletion's. */
int removeFile (const juce::File& file);

/** The names of the folder's entries, as the bytes the folder holds; "." and ".." left out. */
std::vector<std::string> entryNames (const juce::File& folder);

/** Words for a failure, as the log and the page show them: "the disk is full". */
juce::String describeError (int error);
} // namespace presetfolder
