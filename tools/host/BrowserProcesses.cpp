/*
 * Finds the processes that descend from this host by a per-run mark that markThisProcess puts into
 * the environment, which child processes inherit. Each query rescans every numeric /proc entry,
 * reads its NUL-separated environ and keeps those holding the exact mark entry. The host itself
 * carries the mark and is left out. Helper counting then reads each marked process's cmdline and
 * its parent's stat.
 */
#include "BrowserProcesses.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vellaris::host
{
namespace
{
    constexpr const char* markName = "VELLARIS_HOST_MARK";

    juce::String ownMark()
    {
        // Built once per process as "NAME=pid-random"; the random part keeps two runs that got the
        // same pid from sharing a mark.
        static const juce::String mark = juce::String (markName) + "=" + juce::String ((int) getpid()) + "-"
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        return mark;
    }

    /** A /proc file read to its end (they report a size of 0); empty when it cannot be read
        (another user's, or gone). */
    std::string readProcFile (const juce::File& file)
    {
        std::ifstream stream (file.getFullPathName().toStdString(), std::ios::binary);
        // A stream that failed to open yields an empty range, so unreadable files read as empty.
        return { std::istreambuf_iterator<char> (stream), std::istreambuf_iterator<char>() };
    }

    /** The NUL-separated fields of a /proc file. */
    juce::StringArray procFields (const juce::File& file)
    {
        juce::StringArray fields;
        std::istringstream stream (readProcFile (file));
        for (std::string field; std::getline (stream, field, '\0');)
            if (! field.empty())
                fields.add (juce::String::fromUTF8 (field.data(), (int) field.size()));
        return fields;
    }

    /** The parent's process id, from the fields after the program's name in parentheses. */
    juce::String parentOf (const juce::File& entry)
    {
        const auto stat = juce::String (readProcFile (entry.getChildFile ("stat")));
        // The program name may hold spaces or ')', hence the last ')'; after it, token 0 is the
        // state and token 1 the parent id. An unreadable stat gives an empty id.
        return juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), true)[1];
    }

    juce::Array<juce::File> markedEntries()
    {
        const auto own = juce::String ((int) getpid());
        juce::Array<juce::File> marked;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "*"))
        {
            // Skips non-process entries such as "self" and this process, which carries the mark as
            // well.
            if (entry.getFileName() == own || ! entry.getFileName().containsOnly ("0123456789"))
                continue;
            if (procFields (entry.getChildFile ("environ")).contains (ownMark()))
                marked.add (entry);
        }
        return marked;
    }

    template <typename Predicate>
    int countMarkedWhere (Predicate&& predicate)
    {
        int count = 0;
        for (const auto& entry : markedEntries())
            if (predicate (entry))
                ++count;
        return count;
    }
} // namespace

void BrowserProcesses::markThisProcess()
{
    // Only the value after the first '=' is stored, so environ holds exactly the NAME=value entry
    // that markedEntries compares against.
    setenv (markName, ownMark().fromFirstOccurrenceOf ("=", false, false).toRawUTF8(), 1);
}

int BrowserProcesses::countMarked()
{
    return countMarkedWhere ([] (const juce::File&) { return true; });
}

int BrowserProcesses::countBrowserHelpers()
{
    const auto isHelper = [] (const juce::File& entry) {
        const auto arguments = procFields (entry.getChildFile ("cmdline"));
        return ! arguments.isEmpty() && arguments[0].endsWith ("_juce_linux_subprocess");
    };
    // The helper runs the browser in a child of its own: one browser, two processes.
    return countMarkedWhere ([&] (const juce::File& entry) {
        if (! isHelper (entry))
            return false;
        // A helper whose parent is also a helper is the browser's second process and is not
        // counted; for example, helper 100 with helper child 101 counts once. A helper whose
        // parent cannot be read counts.
        return ! isHelper (juce::File ("/proc").getChildFile (parentOf (entry)));
    });
}
juce::Array<int> BrowserProcesses::markedProcessIds()
{
    juce::Array<int> ids;
    for (const auto& entry : markedEntries())
        ids.add (entry.getFileName().getIntValue());
    return ids;
}
} // namespace vellaris::host
