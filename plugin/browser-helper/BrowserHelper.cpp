// The program the editor's browser runs in. JUCE writes it to a temporary file for every editor
// opening and starts it with the plug-in library, the name of the browser's entry function in it
// and that function's arguments.
//
// WebKit keeps its data and cache in folders named after the program, so every opening would leave
// a new pair under the user's data and cache folders. Here they go into the editor process's own
// browser data folder, and this opening's part of it is removed once the browser and every process
// it started have ended (WebKit's own processes still write while they shut down). What a crash
// leaves goes with that folder once the editor's process has ended.
//
// JUCE waits for this program to exit normally; one that ends by a signal would make it wait forever.
// So the browser runs in a child, and this process only waits, cleans up and exits, also when JUCE
// asks it to end early.
#include "editor/BrowserDataFolderName.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <ftw.h>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
volatile sig_atomic_t endRequested = 0;

std::string homeFolder()
{
    if (const auto* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        return home;
    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

bool makeFolder (const std::string& path)
{
    return mkdir (path.c_str(), 0700) == 0 || errno == EEXIST;
}

/** The editor process's browser data folder (this program's parent made it), created if needed;
    empty when there is no home folder. */
std::string editorProcessDataFolder()
{
    auto path = homeFolder();
    if (path.empty())
        return {};

    for (const auto& part : { std::string (".cache"), std::string (tw::browserDataFolderName), std::to_string (getppid()) })
    {
        path += "/" + part;
        if (! makeFolder (path))
            return {};
    }
    return path;
}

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

int runBrowser (int argc, const char* const* argv)
{
    if (auto* library = dlopen (argv[1], RTLD_LAZY))
        if (auto* function = reinterpret_cast<int (*) (int, const char* const*)> (dlsym (library, argv[2])))
            return function (argc - 3, argv + 3);
    return 1;
}

/** Waits for the browser and for the processes it started, which this process adopts when the
    browser ends. Once JUCE asks this process to end, the browser is killed and the rest get half
    a second. The browser's exit code. */
int waitForBrowserProcesses (pid_t browser)
{
    int result = 1;
    bool browserRunning = true;
    int waitedAfterEndMs = 0;

    for (;;)
    {
        int status = 0;
        const auto pid = waitpid (-1, &status, endRequested ? WNOHANG : 0);

        if (pid == browser)
        {
            browserRunning = false;
            result = WIFEXITED (status) ? WEXITSTATUS (status) : 1;
        }
        else if (pid == 0 || (pid < 0 && errno == EINTR))
        {
            if (! endRequested)
                continue;
            if (browserRunning)
                kill (browser, SIGKILL);
            if ((waitedAfterEndMs += 10) > 500)
                return result;
            usleep (10000);
        }
        else if (pid < 0)
        {
            return result; // no process left
        }
    }
}
} // namespace

int main (int argc, const char* const* argv)
{
    if (argc < 3)
        return 1;

    const auto folder = editorProcessDataFolder();
    if (! folder.empty())
    {
        setenv ("XDG_DATA_HOME", folder.c_str(), 1);
        setenv ("XDG_CACHE_HOME", folder.c_str(), 1);
    }

    // WebKit's processes outlive the browser briefly; they come back to this process to be waited for.
    prctl (PR_SET_CHILD_SUBREAPER, 1);

    const auto browser = fork();
    if (browser == 0)
        _exit (runBrowser (argc, argv));
    if (browser < 0)
        return runBrowser (argc, argv);

    // The browser holds the pipes to the editor; this process needs none of them.
    close_range (3, ~0u, 0);

    struct sigaction onEnd {};
    onEnd.sa_handler = [] (int) { endRequested = 1; };
    sigaction (SIGTERM, &onEnd, nullptr);

    const auto result = waitForBrowserProcesses (browser);

    // WebKit names its folders after this program's file name.
    if (! folder.empty())
        removeFolder (folder + "/" + fileNameOf (argv[0]));

    return result;
}
