#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellaris::testing
{
struct ToolRun
{
    int exitCode = -1;
    juce::String output;  // standard output and standard error together
};

/** Runs a program to its end. */
inline ToolRun runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, "cannot start " + command[0] };

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    return { static_cast<int> (process.getExitCode()), output };
}

/** What a tool given hostile input may use before it counts as hung or unbounded. */
struct RunLimits
{
    int seconds = 20;              ///< wall clock, and as much processor time
    juce::int64 megabytes = 1536;  ///< address space, as `ulimit -v` sets it
};

struct LimitedRun : ToolRun
{
    bool timedOut = false;
    int signal = 0;  ///< the signal that ended it, or 0
};

/** Runs a shell command line under `limits`, with standard output and error captured unless the
    line redirects them; a run past the time limit is killed with its process group. Begin the
    line with "exec" for the redirections to apply to the tool itself. */
inline LimitedRun runLimited (const juce::String& commandLine, RunLimits limits = {})
{
    int pipeEnds[2];
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return { { -1, "cannot make a pipe" } };

    const auto line = commandLine.toStdString();
    const pid_t child = ::fork();

    if (child == 0)
    {
        ::setpgid (0, 0);
        const rlimit memory { (rlim_t) limits.megabytes << 20, (rlim_t) limits.megabytes << 20 };
        const rlimit cpu { (rlim_t) limits.seconds, (rlim_t) limits.seconds };
        ::setrlimit (RLIMIT_AS, &memory);
        ::setrlimit (RLIMIT_CPU, &cpu);
        ::dup2 (pipeEnds[1], STDOUT_FILENO);
        ::dup2 (pipeEnds[1], STDERR_FILENO);
        ::execl ("/bin/sh", "sh", "-c", line.c_str(), (char*) nullptr);
        ::_exit (127);
    }

    ::close (pipeEnds[1]);
    if (child < 0)
    {
        ::close (pipeEnds[0]);
        return { { -1, "cannot start " + commandLine } };
    }

    // Both sides set the group, so that it exists whichever runs first.
    ::setpgid (child, child);
    LimitedRun run;
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (limits.seconds);

    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            run.timedOut = true;
            ::kill (-child, SIGKILL);
            break;
        }

        pollfd readable { pipeEnds[0], POLLIN, 0 };
        if (::poll (&readable, 1, (int) std::min<long long> (left, 1000)) <= 0)
            continue;

        char buffer[4096];
        const auto got = ::read (pipeEnds[0], buffer, sizeof (buffer));
        if (got <= 0)
            break;
        output.append (buffer, (size_t) got);
    }

    ::close (pipeEnds[0]);
    int status = 0;

    // A tool with its output streams closed may still be running.
    while (! run.timedOut && ::waitpid (child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            run.timedOut = true;
            ::kill (-child, SIGKILL);
            break;
        }
        ::usleep (5000);
    }

    if (run.timedOut)
        ::waitpid (child, &status, 0);
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    run.output = juce::String::fromUTF8 (output.data(), (int) output.size());
    return run;
}

/** The value after "key: " on the first line that starts with it. */
inline juce::String valueAfter (const juce::String& output, const juce::String& key)
{
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith (key + ": "))
            return line.fromFirstOccurrenceOf (": ", false, false).trim();

    return {};
}

inline const juce::File bundleFile { VELLARIS_VST3_BUNDLE };
inline const juce::String renderTool { VELLARIS_RENDER_TOOL };
inline const juce::String hostTool { VELLARIS_HOST_TOOL };
} // namespace vellaris::testing
