#include "BrowserDataFolder.h"

#include "BrowserDataFolderName.h"

#include <csignal>
#include <limits>
#include <unistd.h>

namespace tw
{
bool isOwnProcessRunning (int processId)
{
    // Signal 0 only asks whether the process can be signalled: it fails for an ended process and
    // for one of another user, which cannot have made a folder in this per-user base. An id of 0
    // or below would address process groups, so it is never asked.
    return processId > 0 && ::kill ((pid_t) processId, 0) == 0;
}

int leadingProcessId (const juce::String& folderName)
{
    auto text = folderName.getCharPointer();
    while (text.isWhitespace())
        ++text;

    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;

    juce::int64 value = 0;
    while (text.isDigit())
    {
        value = value * 10 + (text.getAndAdvance() - '0');
        if (value > std::numeric_limits<int>::max())
            return 0; // no process has such a number
    }
    return (int) (negative ? -value : value);
}

void removeFoldersOfEndedProcesses (const juce::File& base, int ownProcessId, const ProcessProbe& probe)
{
    for (const auto& folder : base.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const auto processId = leadingProcessId (folder.getFileName());
        if (processId <= 0 || processId == ownProcessId)
            continue;
        if (! probe (processId))
            folder.deleteRecursively();
    }
}

juce::File getWebViewDataBaseFolder()
{
    // A per-user temporary folder: the user's cache. The machine-wide /tmp is shared between users.
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".cache")
        .getChildFile (browserDataFolderName);
}

juce::File getWebViewUserDataFolder()
{
    const auto base = getWebViewDataBaseFolder();
    base.createDirectory();

    const auto own = (int) ::getpid();
    removeFoldersOfEndedProcesses (base, own, isOwnProcessRunning);

    const auto folder = base.getChildFile (juce::String (own));
    folder.createDirectory();
    return folder;
}
} // namespace tw
