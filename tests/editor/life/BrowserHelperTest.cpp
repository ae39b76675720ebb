// The browser's helper program between an editor and a browser that behaves well or badly. The
// editor's messages are always taken at once, whatever the browser does; the browser's reach the
// editor whole; a browser that does not show its window, stops reading or crashes is ended and
// the editor told why; and the helper ends at once when the editor quits. The helper is the one
// the plug-in embeds; the browsers are stand-ins (StandInBrowser.cpp).
#include "editor/BrowserHelperProtocol.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string frame (const std::string& json)
{
    const size_t length = json.size();
    return std::string (reinterpret_cast<const char*> (&length), sizeof (length)) + json;
}

/** The helper program started as JUCE starts it, with this test as the editor on its pipes. */
class HelperRun
{
public:
    explicit HelperRun (const char* browserEntry)
    {
        // A helper that has gone shows as a failed write, not as the end of this program.
        std::signal (SIGPIPE, SIG_IGN);

        int toHelper[2], fromHelper[2];
        if (pipe2 (toHelper, O_CLOEXEC) != 0 || pipe2 (fromHelper, O_CLOEXEC) != 0)
            return;

        const std::vector<std::string> arguments { VELLARIS_BROWSER_HELPER, VELLARIS_STAND_IN_BROWSER, browserEntry, "stand-in",
                                                   "--juce-gtkwebkitfork-child", std::to_string (toHelper[0]),
                                                   std::to_string (fromHelper[1]) };
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));
        argv.push_back (nullptr);

        processId = fork();
        if (processId == 0)
        {
            // A group of its own: whatever the helper leaves running goes with it.
            setpgid (0, 0);
            fcntl (toHelper[0], F_SETFD, 0);
            fcntl (fromHelper[1], F_SETFD, 0);
            execv (argv[0], argv.data());
            _exit (127);
        }

        if (processId > 0)
        {
            setpgid (processId, processId);
            processGroup = processId;
        }
        close (toHelper[0]);
        close (fromHelper[1]);
        toEditor = toHelper[1];
        fromEditor = fromHelper[0];
        for (const auto fd : { toEditor, fromEditor })
            fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
    }

    ~HelperRun()
    {
        if (processGroup > 0)
            kill (-processGroup, SIGKILL);
        if (processId > 0)
            waitpid (processId, nullptr, 0);
        for (const auto fd : { toEditor, fromEditor })
            if (fd >= 0)
                close (fd);
    }

    /** Whether the helper took all the bytes within the time. */
    bool send (const std::string& bytes, int withinMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) withinMs;
        for (size_t sent = 0; sent < bytes.size();)
        {
            const auto written = write (toEditor, bytes.data() + sent, bytes.size() - sent);
            if (written > 0)
                sent += (size_t) written;
            else if (! waitUntil (toEditor, POLLOUT, end))
                return false;
        }
        return true;
    }

    /** Exactly `size` bytes from the helper, if they come within the time. */
    std::optional<std::string> receive (size_t size, int withinMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) withinMs;
        std::string bytes;
        while (bytes.size() < size)
        {
            char buffer[65536];
            const auto got = read (fromEditor, buffer, std::min (sizeof (buffer), size - bytes.size()));
            if (got > 0)
                bytes.append (buffer, (size_t) got);
            else if (got == 0 || ! waitUntil (fromEditor, POLLIN, end))
                return std::nullopt;
        }
        return bytes;
    }

    /** The next message from the helper: JUCE's frame, its JSON parsed. */
    std::optional<juce::var> receiveFrame (int withinMs)
    {
        const auto header = receive (sizeof (size_t), withinMs);
        if (! header)
            return std::nullopt;
        size_t length = 0;
        std::memcpy (&length, header->data(), sizeof (length));
        const auto json = receive (length, withinMs);
        if (! json)
            return std::nullopt;
        return juce::JSON::parse (juce::String (json->data(), json->size()));
    }

    /** The helper's exit code, once it has ended within the time. */
    std::optional<int> waitForExit (int withinMs)
    {
        for (int waited = 0; waited <= withinMs; waited += 10)
        {
            int status = 0;
            if (waitpid (processId, &status, WNOHANG) == processId)
            {
                processId = 0;
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }
            juce::Thread::sleep (10);
        }
        return std::nullopt;
    }

private:
    static bool waitUntil (int fd, short event, juce::uint32 end)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            return false;
        pollfd waited { fd, event, 0 };
        return poll (&waited, 1, (int) (end - now)) >= 0;
    }

    pid_t processId = -1, processGroup = -1;
    int toEditor = -1, fromEditor = -1;
};

struct Case
{
    const char* browser;
    bool showsWindow;
    juce::String failure; // the reason the editor is told; empty for a browser that works
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.browser;
}

class BrowserHelper : public ::testing::TestWithParam<Case>
{
};

TEST_P (BrowserHelper, NeverKeepsTheEditorWaiting)
{
    const auto& c = GetParam();
    HelperRun helper (c.browser);

    // JUCE's start: its first message, then the window the browser shows, or none once the
    // helper's ten seconds for it are over.
    ASSERT_TRUE (helper.send (frame (R"({"cmd": "init", "params": {}})"), 1000));
    const auto window = helper.receive (sizeof (unsigned long), 15000);
    ASSERT_TRUE (window.has_value()) << "no window, and no word why";
    EXPECT_EQ (*window != tw::browserhelper::noWindowId(), c.showsWindow);

    // A megabyte of the editor's messages is taken at once, whether the browser reads or not.
    const std::string message = frame (R"({"cmd": "evaluateJavascript", "params": {"script": ")" + std::string (4000, 'x') + "\"}}");
    std::string burst;
    for (int i = 0; i < 256; ++i)
        burst += message;
    EXPECT_TRUE (helper.send (burst, 5000)) << "the editor had to wait";

    // The browser's messages arrive whole; a failing browser's are followed by the reason.
    for (int answered = 0;;)
    {
        const auto next = helper.receiveFrame (15000);
        ASSERT_TRUE (next.has_value()) << "the messages stopped after " << answered << " answers";
        if (next->getProperty ("cmd", {}) == "pageLoadHadNetworkError")
        {
            EXPECT_EQ (next->getProperty ("params", {}).getProperty ("error", {}).toString(),
                       tw::browserhelper::failureMarker + c.failure);
            break;
        }

        ASSERT_EQ (next->getProperty ("cmd", {}).toString(), "received");
        if (c.failure.isEmpty() && ++answered == 256)
            break;
    }

    // The editor quits: the helper ends well inside the half second JUCE gives it.
    ASSERT_TRUE (helper.send (frame ("{\n  \"cmd\": \"quit\"\n}"), 1000));
    EXPECT_EQ (helper.waitForExit (1000), std::optional<int> (0));
}

INSTANTIATE_TEST_SUITE_P (Browsers, BrowserHelper,
                          ::testing::Values (Case { "answersUntilQuit", true, {} },
                                             Case { "neverShowsItsWindow", false, "the browser did not show its window within 10 s" },
                                             Case { "stopsReading", true, "the browser left the editor's messages unread for 10 s" },
                                             Case { "crashesMidMessage", true, "the browser ended on signal 6 (Aborted)" }),
                          [] (const auto& info) { return std::string (info.param.browser); });
} // namespace
