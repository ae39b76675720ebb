// vellaris-render at the ends of a pipeline: its stream read from a pipe by sox, a device or a
// FIFO as its output, and what a shell's limits do to it (a file-size limit, a closed or full
// standard output), each failure said in one line.
#include "common/OutputFile.h"
#include "RenderFiles.h"
#include "ToolRun.h"
#include "WavWriter.h"
#include "support/PipeWatchdog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

namespace vellaris::testing
{
namespace
{
    bool isCharacterDevice (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISCHR (info.st_mode);
    }

    juce::String quoted (const juce::File& file) { return file.getFullPathName().quoted ('\''); }

    /** Everything written into a FIFO until its writer closes it. */
    class FifoReader
    {
    public:
        explicit FifoReader (const juce::File& fifo)
            : thread ([this, path = fifo.getFullPathName().toStdString()]
                      {
                          const int descriptor = ::open (path.c_str(), O_RDONLY);
                          char buffer[65536];
                          for (ssize_t got; descriptor >= 0 && (got = ::read (descriptor, buffer, sizeof (buffer))) > 0;)
                              bytes.append (buffer, (size_t) got);
                          if (descriptor >= 0)
                              ::close (descriptor);
                      })
        {
        }

        std::string take()
        {
            thread.join();
            return bytes;
        }

    private:
        std::string bytes;
        std::thread thread;
    };
} // namespace

TEST (RenderPipeline, SoxReadsTheStreamFromAPipeAsTheSameRenderInAFile)
{
    if (! juce::File ("/usr/bin/sox").existsAsFile())
        GTEST_SKIP() << "sox is not installed (scripts/setup.sh --tests installs it)";

    TempFolder temp;
    for (const auto* layout : { "stereo", "7.1.4" })
        for (const auto* bits : { "32", "24", "16" })
        {
            SCOPED_TRACE (juce::String (layout) + ", " + bits + " bits");
            const auto tool = renderTool.quoted ('\'') + " --signal noise --level -12 --seconds 0.3 --tail 0 --quiet --bits " + bits + " --layout "
                            + layout;
            const auto file = temp.file ("file.wav"), bySox = temp.file ("sox.wav");

            ASSERT_EQ (runLimited ("exec " + tool + " --output " + quoted (file)).exitCode, 0);
            const auto piped = runLimited (tool + " --output - | sox - " + quoted (bySox));
            ASSERT_EQ (piped.exitCode, 0) << piped.output;
            EXPECT_FALSE (piped.output.contains ("FAIL")) << piped.output;

            // Not a word from sox, but of float samples under a speaker mask: it warns of every
            // extensible float chunk ("wave header missing extended part of fmt chunk").
            if (juce::String (layout) == "stereo" || juce::String (bits) != "32")
                EXPECT_FALSE (piped.output.contains ("WARN")) << piped.output;

            const auto expected = readWav (file), got = readWav (bySox);
            ASSERT_EQ (got.channels, expected.channels);
            ASSERT_EQ (got.audio.getNumSamples(), expected.audio.getNumSamples());
            EXPECT_EQ (got.bitsPerSample, expected.bitsPerSample);

            // sox carries samples as 32-bit integers: floats come back within -140 dBFS of theirs.
            const bool floats = juce::String (bits) == "32";
            for (int channel = 0; channel < expected.channels; ++channel)
                for (int i = 0; i < expected.audio.getNumSamples(); ++i)
                {
                    const auto sample = expected.audio.getSample (channel, i);
                    ASSERT_NEAR (got.audio.getSample (channel, i), sample, floats ? 1.0e-7f : 0.0f)
                        << channel << ", " << i;
                }
        }
}

TEST (RenderPipeline, ADeviceOrAFifoIsWrittenIntoAndStaysWhatItIs)
{
    TempFolder temp;
    const juce::StringArray render { renderTool, "--signal", "noise", "--seconds", "0.2", "--tail", "0", "--quiet" };
    const auto renderInto = [&render] (const juce::StringArray& outputs)
    {
        auto command = render;
        command.addArray (outputs);
        return runTool (command);
    };

    // A throw-away render.
    const auto devNull = renderInto ({ "--output", "/dev/null" });
    EXPECT_EQ (devNull.exitCode, 0) << devNull.output;
    EXPECT_TRUE (isCharacterDevice (juce::File ("/dev/null")));

    // The same render as a file, to compare what the FIFO gets.
    const auto file = temp.file ("file.wav"), state = temp.file ("state.bin");
    ASSERT_EQ (renderInto ({ "--output", file.getFullPathName(), "--save-state", state.getFullPathName() }).exitCode, 0);
    const auto fileBytes = bytesOfFile (file);

    const auto fifo = temp.file ("fifo.wav"), stateFifo = temp.file ("state-fifo");
    ASSERT_TRUE (testsupport::makePipe (fifo));
    ASSERT_TRUE (testsupport::makePipe (stateFifo));
    {
        // Frees the readers should the tool never open its ends.
        testsupport::PipeWatchdog audioWatchdog (fifo, std::chrono::seconds (30)), stateWatchdog (stateFifo, std::chrono::seconds (30));
        FifoReader audio (fifo), savedState (stateFifo);
        const auto run = renderInto ({ "--output", fifo.getFullPathName(), "--save-state", stateFifo.getFullPathName() });
        const auto audioBytes = audio.take(), stateBytes = savedState.take();
        EXPECT_EQ (run.exitCode, 0) << run.output;

        // The whole file, with the sizes a stream that cannot seek back gives.
        ASSERT_EQ (audioBytes.size(), fileBytes.size());
        EXPECT_EQ (wavSamples (audioBytes), wavSamples (fileBytes));
        EXPECT_EQ (audioBytes.substr (wavDataChunk (audioBytes) + 4, 4), le32 (0x7ffff000));
        EXPECT_EQ (stateBytes, bytesOfFile (state));
    }

    EXPECT_EQ (juce::StringArray ({ "fifo.wav", "file.wav", "state-fifo", "state.bin" }),
               [&temp] {
                   juce::StringArray names;
                   for (const auto& entry : juce::RangedDirectoryIterator (temp.folder, false, "*", juce::File::findFilesAndDirectories))
                       names.add (entry.getFile().getFileName());
                   names.sort (false);
                   return names;
               }());

    // A device node of the test's own, where the system lets it make one.
    const auto node = temp.file ("null-device");
    if (::mknod (node.getFullPathName().toRawUTF8(), S_IFCHR | 0666, ::makedev (1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (" << std::strerror (errno) << "); the FIFO and /dev/null were checked";

    if (const int descriptor = ::open (node.getFullPathName().toRawUTF8(), O_WRONLY); descriptor < 0)
        GTEST_SKIP() << "the temporary folder's file system does not open device nodes (" << std::strerror (errno) << ")";
    else
        ::close (descriptor);

    const auto run = renderInto ({ "--output", node.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (isCharacterDevice (node));
    EXPECT_FALSE (tools::OutputTarget::partialFileFor (node, "vellaris-render").exists());
}

TEST (RenderPipeline, FailedWritesAndLimitsAreSaidInOneLine)
{
    TempFolder temp;
    const auto input = temp.file ("in.wav"), output = temp.file ("out.wav");
    writeNoise (input, 48000.0, 1.0);
    const auto tool = renderTool.quoted ('\'');

    struct Case
    {
        const char* what;
        juce::String line;
        juce::String message;
    };

    // `ulimit -f 64` allows 32 to 64 KB, whichever unit the shell counts in; the input is 288 KB.
    const Case cases[] {
        { "standard input from a pipe past the file-size limit",
          "cat " + quoted (input) + " | (ulimit -f 64; exec " + tool + " --tail 0 -i - -o " + quoted (output) + ")",
          "cannot hold standard input in a temporary file: File too large" },
        { "an output past the file-size limit", "ulimit -f 64; exec " + tool + " --tail 0 -i " + quoted (input) + " -o " + quoted (output),
          "cannot write \"" + output.getFullPathName() + "\": File too large" },
        { "--help into a closed standard output", "exec " + tool + " --help >&-", "cannot write standard output: it is closed" },
        { "--version into a full standard output", "exec " + tool + " --version > /dev/full",
          "cannot write standard output: No space left on device" },
        { "--list-parameters into a full standard output", "exec " + tool + " --list-parameters > /dev/full",
          "cannot write standard output: No space left on device" },
        { "--help into a full standard output", "exec " + tool + " --help > /dev/full",
          "cannot write standard output: No space left on device" },
        { "a render into a full device", "exec " + tool + " --signal noise --tail 0 -o /dev/full",
          "cannot write \"/dev/full\": No space left on device" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runLimited (c.line);
        ASSERT_FALSE (run.timedOut) << run.output;
        EXPECT_EQ (run.signal, 0) << run.output;
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (run.output.trim(), "vellaris-render: " + c.message);
        EXPECT_FALSE (output.exists());
    }
}
} // namespace vellaris::testing
