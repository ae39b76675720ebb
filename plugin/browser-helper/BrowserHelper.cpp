// The program the editor's browser runs in. JUCE writes it to a temporary file for every editor
// opening and starts it with the plug-in library, the name of the browser's entry function in it
// and that function's arguments, the two pipes to the editor among them.
//
// The browser runs in a child of this program, and this program stands between the two, passing
// their messages on both ways so that the editor never waits on the browser: it takes whatever the
// editor sends at once (an editor writing into a pipe nobody empties would stop), and ends a
// browser that does not show its window in time or leaves the editor's messages untaken too long.
// When the browser fails or ends on its own, the editor is told why, in a message of JUCE's own
// protocol, and this program stays, taking the editor's messages, until the editor quits.
//
// WebKit keeps its data and cache in folders named after the program, so every opening would leave
// a new pair under the user's data and cache folders. Here they go into the editor process's own
// browser data folder, and this opening's part of it is removed at the end. What WebKit's processes
// still write while they wind down, and what a crash leaves, goes with that folder once the
// editor's process has ended.
#include "editor/BrowserDataFolderName.h"
#include "editor/BrowserHelperProtocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <initializer_list>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace tw::browserhelper;

constexpr int startLimitMs = 10000;  // the browser shows its window within this
constexpr int answerLimitMs = 10000; // and never leaves the editor's messages untaken longer
constexpr int quitLimitMs = 300;     // how long a browser told to quit may take to end
constexpr int windDownMs = 300;      // how long WebKit's processes may take once the browser has ended

volatile sig_atomic_t endRequested = 0;

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

std::string homeFolder()
{
    if (const auto* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        return home;
    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

/** The editor process's browser data folder (this program's parent made it), created if needed. */
struct DataFolder
{
    std::string path;    // empty when it could not be made
    std::string problem; // why not, or why it cannot be written

    static DataFolder make()
    {
        auto path = homeFolder();
        if (path.empty())
            return { {}, "there is no home folder" };

        for (const auto& part : { std::string (".cache"), std::string (tw::browserDataFolderName), std::to_string (getppid()) })
        {
            path += "/" + part;
            if (mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
                return { {}, "its data folder cannot be made (" + std::string (std::strerror (errno)) + ")" };
        }
        return { path, {} };
    }

    /** The folder's problem, if any: a browser that fails has often found the disk full. */
    std::string checkWritable() const
    {
        if (path.empty())
            return problem;

        const auto probe = path + "/.write-test";
        const int fd = open (probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::string failure;
        if (fd < 0)
            failure = std::strerror (errno);
        else
        {
            const std::string block (4096, '\0');
            errno = 0;
            if (write (fd, block.data(), block.size()) != (ssize_t) block.size())
                failure = errno != 0 ? std::strerror (errno) : "the disk is full";
            close (fd);
            unlink (probe.c_str());
        }
        return failure.empty() ? std::string() : "its data folder cannot be written (" + failure + ")";
    }
};

void removeFolder (const std::string& path)
{
    nftw (path.c_str(), [] (const char* name, const struct stat*, int, struct FTW*) { return ::remove (name); }, 16,
          FTW_DEPTH | FTW_PHYS);
}

std::string fileNameOf (const char* path)
{
    const std::string text (path);
    return text.substr (text.find_last_of ('/') + 1);
}

void closeAllBut (std::vector<int> kept)
{
    std::sort (kept.begin(), kept.end());
    unsigned first = 3;
    for (const auto fd : kept)
    {
        if ((unsigned) fd > first)
            close_range (first, (unsigned) fd - 1, 0);
        first = std::max (first, (unsigned) fd + 1);
    }
    close_range (first, ~0u, 0);
}

void setNonBlocking (int fd)
{
    fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
}

std::string describeEnd (int status)
{
    if (WIFSIGNALED (status))
        return "the browser ended on signal " + std::to_string (WTERMSIG (status)) + " (" + strsignal (WTERMSIG (status)) + ")";
    return "the browser ended with exit code " + std::to_string (WEXITSTATUS (status));
}

/** Bytes on their way into a pipe, which takes them as fast as its reader reads. */
class Outbox
{
public:
    void add (const std::string& bytes) { pending += bytes; }
    bool isEmpty() const noexcept { return sent == pending.size(); }

    void clear()
    {
        pending.clear();
        sent = 0;
    }

    /** Writes what the pipe takes now. The number of bytes taken, or -1 when its reader is gone. */
    long flush (int fd)
    {
        long taken = 0;
        while (! isEmpty())
        {
            const auto written = write (fd, pending.data() + sent, pending.size() - sent);
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN ? taken : -1;
            }
            sent += (size_t) written;
            taken += written;
        }
        clear();
        return taken;
    }

private:
    std::string pending;
    size_t sent = 0;
};

/** The editor's messages: JUCE's frames, looked into only for the short one that ends the browser. */
class EditorStream
{
public:
    /** Whether the bytes complete the editor's "quit". */
    bool appendAndFindQuit (const char* data, size_t size)
    {
        bool quit = false;
        while (size > 0)
        {
            if (frameLeft == 0)
            {
                const auto taken = std::min (sizeof (size_t) - header.size(), size);
                header.append (data, taken);
                data += taken;
                size -= taken;
                if (header.size() == sizeof (size_t))
                {
                    std::memcpy (&frameLeft, header.data(), sizeof (size_t));
                    lookInto = frameLeft <= longestLookedInto;
                    header.clear();
                }
                continue;
            }

            const auto taken = std::min (frameLeft, size);
            if (lookInto)
                frame.append (data, taken);
            data += taken;
            size -= taken;
            frameLeft -= taken;
            if (frameLeft == 0)
            {
                frame.erase (std::remove_if (frame.begin(), frame.end(), [] (char c) { return std::isspace ((unsigned char) c) != 0; }),
                             frame.end());
                quit = quit || frame == R"({"cmd":"quit"})";
                frame.clear();
            }
        }
        return quit;
    }

private:
    static constexpr size_t longestLookedInto = 64;
    std::string header, frame;
    size_t frameLeft = 0;
    bool lookInto = false;
};

/** The browser in a child of this process, talking through pipes of its own in place of the
    editor's. */
class Browser
{
public:
    /** Starts it with the arguments this program was given, its own pipe ends in place of the
        editor's (the arguments after the entry function's first two). */
    Browser (int argc, const char* const* argv)
    {
        int toBrowser[2], fromBrowser[2];
        if (pipe (toBrowser) != 0)
            return;
        if (pipe (fromBrowser) != 0)
        {
            close (toBrowser[0]);
            close (toBrowser[1]);
            return;
        }

        processId = fork();
        if (processId == 0)
        {
            std::vector<std::string> arguments (argv, argv + argc);
            arguments[5] = std::to_string (toBrowser[0]);
            arguments[6] = std::to_string (fromBrowser[1]);
            std::vector<const char*> pointers;
            for (const auto& argument : arguments)
                pointers.push_back (argument.c_str());
            pointers.push_back (nullptr);

            closeAllBut ({ toBrowser[0], fromBrowser[1] });
            std::signal (SIGPIPE, SIG_DFL);
            _exit (run ((int) arguments.size(), pointers.data()));
        }

        close (toBrowser[0]);
        close (fromBrowser[1]);
        input = toBrowser[1];
        output = fromBrowser[0];
        setNonBlocking (input);
        setNonBlocking (output);
        if (processId < 0)
            stop();
    }

    bool isRunning() const noexcept { return processId > 0; }
    pid_t getProcessId() const noexcept { return processId; }
    int getInput() const noexcept { return input; }
    int getOutput() const noexcept { return output; }

    /** Kills it when it still runs, and closes its pipes. */
    void stop()
    {
        if (processId > 0)
        {
            kill (processId, SIGKILL);
            waitpid (processId, nullptr, 0);
        }
        markEnded();
    }

    /** It has ended and been waited for: its pipes close. */
    void markEnded()
    {
        processId = 0;
        for (auto* fd : { &input, &output })
        {
            if (*fd >= 0)
                close (*fd);
            *fd = -1;
        }
    }

private:
    /** JUCE's entry function in the plug-in library, with its arguments. */
    static int run (int argc, const char* const* argv)
    {
        if (auto* library = dlopen (argv[1], RTLD_LAZY))
            if (auto* function = reinterpret_cast<int (*) (int, const char* const*)> (dlsym (library, argv[2])))
                return function (argc - 3, argv + 3);
        return 1;
    }

    pid_t processId = -1;
    int input = -1, output = -1;
};

/** Passes the messages between the editor and the browser and watches the browser. */
class Relay
{
public:
    Relay (int editorInput, int editorOutput, Browser& browserToWatch, const DataFolder& dataFolder)
        : fromEditor (editorInput), toEditor (editorOutput), browser (browserToWatch), folder (dataFolder)
    {
        if (! browser.isRunning())
            fail ("the browser could not be started");
    }

    /** Until the editor quits or goes, or this program is asked to end. */
    void run()
    {
        for (;;)
        {
            if (endRequested != 0 || editorGone)
                return;
            if (quitAt >= 0 && (! browser.isRunning() || nowMs() - quitAt > quitLimitMs))
                return;

            std::vector<pollfd> waitedFor { { fromEditor, POLLIN, 0 } };
            if (browser.isRunning())
            {
                waitedFor.push_back ({ browser.getOutput(), POLLIN, 0 });
                if (! forBrowser.isEmpty())
                    waitedFor.push_back ({ browser.getInput(), POLLOUT, 0 });
            }
            if (! forEditor.isEmpty())
                waitedFor.push_back ({ toEditor, POLLOUT, 0 });
            poll (waitedFor.data(), (nfds_t) waitedFor.size(), 50);

            readFromEditor();
            readFromBrowser();
            passOn();
            collectEndedProcesses();
            checkLimits();
        }
    }

    /** Ends the browser and tells the editor why. */
    void fail (const std::string& reason)
    {
        browser.stop();
        forBrowser.clear();
        untakenSince = -1;

        auto why = reason;
        if (const auto problem = folder.checkWritable(); ! problem.empty())
            why += "; " + problem;
        fprintf (stderr, "%s%s\n", failureMarker, why.c_str());

        forEditor.add ((fromBrowser.hasShownWindow() ? std::string() : noWindowId()) + failureFrame (why));
        fromBrowser = {};
        passOn();
    }

private:
    void readFromEditor()
    {
        char buffer[65536];
        for (;;)
        {
            const auto got = read (fromEditor, buffer, sizeof (buffer));
            if (got == 0)
                editorGone = true;
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;

            if (editorMessages.appendAndFindQuit (buffer, (size_t) got) && quitAt < 0)
            {
                quitAt = nowMs();
                // A browser still starting would take its "quit" before its main loop runs.
                if (! fromBrowser.hasShownWindow())
                    browser.stop();
            }
            if (browser.isRunning())
            {
                if (forBrowser.isEmpty())
                    untakenSince = nowMs();
                forBrowser.add (std::string (buffer, (size_t) got));
            }
        }
    }

    void readFromBrowser()
    {
        char buffer[65536];
        while (browser.isRunning())
        {
            const auto got = read (browser.getOutput(), buffer, sizeof (buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return; // at its end the process's end follows
            fromBrowser.append (buffer, (size_t) got);
            forEditor.add (fromBrowser.takeWhole());
        }
    }

    void passOn()
    {
        if (browser.isRunning() && ! forBrowser.isEmpty())
            if (forBrowser.flush (browser.getInput()) > 0)
                untakenSince = forBrowser.isEmpty() ? -1 : nowMs();
        if (forEditor.flush (toEditor) < 0)
            editorGone = true;
    }

    /** The browser's end, and WebKit's processes, which this process adopts when the browser ends. */
    void collectEndedProcesses()
    {
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid (-1, &status, WNOHANG)) > 0)
        {
            if (ended != browser.getProcessId())
                continue;
            readFromBrowser();
            browser.markEnded();
            if (quitAt < 0)
                fail (describeEnd (status));
        }
    }

    void checkLimits()
    {
        if (! browser.isRunning() || quitAt >= 0)
            return;
        if (! fromBrowser.hasShownWindow() && nowMs() - startedAt > startLimitMs)
            fail ("the browser did not show its window within " + std::to_string (startLimitMs / 1000) + " s");
        else if (untakenSince >= 0 && nowMs() - untakenSince > answerLimitMs)
            fail ("the browser left the editor's messages unread for " + std::to_string (answerLimitMs / 1000) + " s");
    }

    const int fromEditor, toEditor;
    Browser& browser;
    const DataFolder& folder;
    BrowserStream fromBrowser;
    EditorStream editorMessages;
    Outbox forBrowser, forEditor;
    const long long startedAt = nowMs();
    long long untakenSince = -1, quitAt = -1;
    bool editorGone = false;
};
} // namespace

int main (int argc, const char* const* argv)
{
    // The plug-in library, the entry function, then the function's arguments: the program, a flag,
    // the pipe from the editor and the pipe to it, and perhaps a user agent.
    if (argc < 7)
        return 1;
    const int fromEditor = std::atoi (argv[5]), toEditor = std::atoi (argv[6]);

    const auto folder = DataFolder::make();
    if (! folder.path.empty())
    {
        setenv ("XDG_DATA_HOME", folder.path.c_str(), 1);
        setenv ("XDG_CACHE_HOME", folder.path.c_str(), 1);
    }

    // WebKit's processes outlive the browser briefly; they come back to this process to be waited for.
    prctl (PR_SET_CHILD_SUBREAPER, 1);
    std::signal (SIGPIPE, SIG_IGN);

    Browser browser (argc, argv);
    closeAllBut ({ fromEditor, toEditor, browser.getInput(), browser.getOutput() });
    setNonBlocking (fromEditor);
    setNonBlocking (toEditor);

    struct sigaction onEnd {};
    onEnd.sa_handler = [] (int) { endRequested = 1; };
    sigaction (SIGTERM, &onEnd, nullptr);

    Relay relay (fromEditor, toEditor, browser, folder);
    relay.run();
    browser.stop();

    for (const auto until = nowMs() + windDownMs; endRequested == 0 && nowMs() < until;)
    {
        const auto ended = waitpid (-1, nullptr, WNOHANG);
        if (ended < 0)
            break; // none left
        if (ended == 0)
            usleep (10000);
    }

    // WebKit names its folders after this program's file name.
    if (! folder.path.empty())
        removeFolder (folder.path + "/" + fileNameOf (argv[0]));
    return 0;
}
