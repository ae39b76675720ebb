#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tw
{
/** The browser's per-process data folder: a per-user base folder with one child per process,
    named after the process id. Each editor that opens removes the children left by processes that
    have ended, so the folders of crashed sessions do not pile up. */
using ProcessProbe = std::function<bool (int processId)>;

/** Whether a process of this user with that id runs on this machine. */
bool isOwnProcessRunning (int processId);

/** The number at the start of a folder name, as C's atoi reads it; 0 when there is none. */
int leadingProcessId (const juce::String& folderName);

/** Deletes the direct sub-folders of `base` named after a process that is not running, except the
    one of `ownProcessId`; folders not named after a process stay. */
void removeFoldersOfEndedProcesses (const juce::File& base, int ownProcessId, const ProcessProbe& probe);

/** The per-user folder that holds the per-process folders. */
juce::File getWebViewDataBaseFolder();

/** The current process's folder, created, after cleaning its siblings. */
juce::File getWebViewUserDataFolder();
} // namespace tw
