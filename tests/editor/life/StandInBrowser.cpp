// Stand-ins for JUCE's browser entry function, loaded by the real helper program in place of the
// plug-in library: each behaves as one kind of browser does, well or badly. Like JUCE's, they
// take (program, flag, the pipe from the editor, the pipe to the editor).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
constexpr unsigned long shownWindow = 0x5a17;

bool readExactly (int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*> (data);
    while (size > 0)
    {
        const auto got = read (fd, bytes, size);
        if (got <= 0)
            return false;
        bytes += got;
        size -= (size_t) got;
    }
    return true;
}

void writeAll (int fd, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();)
    {
        const auto written = write (fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return;
        done += (size_t) written;
    }
}

std::string frame (const std::string& json)
{
    const size_t length = json.size();
    return std::string (reinterpret_cast<const char*> (&length), sizeof (length)) + json;
}

/** The next frame from the editor; empty at the pipe's end. */
std::string readFrame (int fd)
{
    size_t length = 0;
    std::string json;
    if (! readExactly (fd, &length, sizeof (length)))
        return {};
    json.resize (length);
    return readExactly (fd, json.data(), length) ? json : std::string();
}

struct Pipes
{
    int fromEditor, toEditor;

    Pipes (int argc, const char* const* argv)
        : fromEditor (argc > 3 ? std::atoi (argv[2]) : -1), toEditor (argc > 3 ? std::atoi (argv[3]) : -1)
    {
    }

    /** Takes the editor's first message, then shows a window. */
    void start()
    {
        readFrame (fromEditor);
        writeAll (toEditor, std::string (reinterpret_cast<const char*> (&shownWindow), sizeof (shownWindow)));
    }
};
} // namespace

/** Shows its window and answers every message with the number of bytes it had, until "quit". */
extern "C" __attribute__ ((visibility ("default"))) int answersUntilQuit (int argc, const char* const* argv)
{
    Pipes pipes (argc, argv);
    pipes.start();
    for (;;)
    {
        const auto json = readFrame (pipes.fromEditor);
        if (json.empty() || json.find ("\"quit\"") != std::string::npos)
            return 0;
        writeAll (pipes.toEditor, frame (R"({"cmd": "received", "params": )" + std::to_string (json.size()) + "}"));
    }
}

/** Never shows a window: stuck while starting. */
extern "C" __attribute__ ((visibility ("default"))) int neverShowsItsWindow (int argc, const char* const* argv)
{
    Pipes pipes (argc, argv);
    readFrame (pipes.fromEditor);
    for (;;)
        pause();
}

/** Shows its window, then reads nothing more: stuck. */
extern "C" __attribute__ ((visibility ("default"))) int stopsReading (int argc, const char* const* argv)
{
    Pipes pipes (argc, argv);
    pipes.start();
    for (;;)
        pause();
}

/** Shows its window and sends one message, then crashes half-way through the next. */
extern "C" __attribute__ ((visibility ("default"))) int crashesMidMessage (int argc, const char* const* argv)
{
    Pipes pipes (argc, argv);
    pipes.start();
    writeAll (pipes.toEditor, frame (R"({"cmd": "received", "params": 0})"));
    const auto next = frame (R"({"cmd": "received", "params": 1})");
    writeAll (pipes.toEditor, next.substr (0, next.size() / 2));
    std::abort();
}
