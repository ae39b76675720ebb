// vellaris-render against files that are not what they claim: WAV inputs whose headers lie,
// outputs that are not files, and the partial file a killed render leaves behind.
#include "RenderFiles.h"
#include "ToolRun.h"
#include "support/PipeWatchdog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vellaris::testing
{
namespace
{
    std::string le16 (std::uint32_t v) { return { (char) (v & 0xff), (char) ((v >> 8) & 0xff) }; }
    std::string le32 (std::uint32_t v) { return le16 (v & 0xffff) + le16 (v >> 16); }

    /** A chunk whose size field says `declared` (its real size unless given). */
    std::string chunk (const char* id, const std::string& body, std::optional<std::uint32_t> declared = {})
    {
        return std::string (id, 4) + le32 (declared.value_or ((std::uint32_t) body.size())) + body
             + ((body.size() & 1) != 0 ? std::string (1, '\0') : std::string());
    }

    std::string formatChunk (std::uint32_t channels, std::uint32_t bits, std::uint32_t rate = 48000)
    {
        return chunk ("fmt ", le16 (1) + le16 (channels) + le32 (rate) + le32 (rate * channels * bits / 8)
                                  + le16 (channels * bits / 8) + le16 (bits));
    }

    std::string wavFile (const std::vector<std::string>& chunks)
    {
        std::string body = "WAVE";
        for (const auto& c : chunks)
            body += c;
        return "RIFF" + le32 ((std::uint32_t) body.size()) + body;
    }

    /** 4800 frames of 16-bit stereo noise: 19,200 bytes. */
    std::string noiseFrames()
    {
        std::string bytes;
        juce::Random random (7);
        for (int i = 0; i < 4800 * 2; ++i)
            bytes += le16 ((std::uint32_t) (random.nextInt (20000) - 10000));
        return bytes;
    }

    void write (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    bool isPipe (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
    }
} // namespace

TEST (RenderInput, WavFilesWhoseHeadersLieAreRefused)
{
    TempFolder temp;
    const auto noise = noiseFrames();
    const auto honest = wavFile ({ formatChunk (2, 16), chunk ("data", noise) });

    struct Case
    {
        const char* what;
        std::string bytes;
        int exitCode;
        const char* message;
    };

    const Case cases[] {
        { "19 KB whose data chunk claims 4 GB", wavFile ({ formatChunk (2, 16), chunk ("data", noise, 0xfffffff0u) }), 1,
          "is cut short: its header promises 1073741820 frames, the file holds 4800" },
        { "cut short", honest.substr (0, honest.size() - 1001), 1, "is cut short: its header promises 4800 frames, the file holds 4549" },
        { "no data chunk", wavFile ({ formatChunk (2, 16) }), 1, "holds no audio frames" },
        { "an empty data chunk", wavFile ({ formatChunk (2, 16), chunk ("data", {}) }), 1, "holds no audio frames" },
        { "no format chunk", wavFile ({ chunk ("data", noise) }), 1, "as a WAV file" },
        { "12-bit samples", wavFile ({ formatChunk (2, 12), chunk ("data", noise) }), 1, "samples of 12 bits" },
        { "65,535 channels", wavFile ({ formatChunk (65535, 16), chunk ("data", noise) }), 2, "has 65535 channels" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = temp.file ("in.wav");
        const auto output = temp.file ("out.wav");
        write (input, c.bytes);

        const auto run = runTool ({ renderTool, "--input", input.getFullPathName(), "--output", output.getFullPathName() });
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_FALSE (output.exists());
    }
}

TEST (RenderInput, DataBeforeTheFormatReadsAsInTheUsualOrder)
{
    TempFolder temp;
    const auto noise = noiseFrames();
    const std::pair<const char*, std::string> inputs[] {
        { "usual.wav", wavFile ({ formatChunk (2, 16), chunk ("LIST", "INFOxxxx"), chunk ("data", noise) }) },
        { "data-first.wav", wavFile ({ chunk ("data", noise), chunk ("LIST", "INFOxxxx"), formatChunk (2, 16) }) },
    };

    std::vector<WavContents> rendered;

    for (const auto& [name, bytes] : inputs)
    {
        const auto input = temp.file (name);
        const auto output = temp.file (juce::String ("out-") + name);
        write (input, bytes);

        const auto run = runTool ({ renderTool, "--input", input.getFullPathName(), "--tail", "0", "--output", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << name << "\n" << run.output;
        rendered.push_back (readWav (output));
    }

    ASSERT_EQ (rendered[0].audio.getNumSamples(), 4800);
    ASSERT_EQ (rendered[1].audio.getNumSamples(), 4800);
    EXPECT_GT (rendered[1].audio.getMagnitude (0, 4800), 0.01f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (rendered[0].audio.getSample (channel, i), rendered[1].audio.getSample (channel, i)) << channel << ", " << i;
}

TEST (RenderOutput, IsANewPathOrARegularFileAndNothingElse)
{
    TempFolder temp;
    const auto folder = temp.file ("folder.wav");
    const auto pipe = temp.file ("pipe.wav");
    const auto deviceLink = temp.file ("device.wav");
    const auto folderLink = temp.file ("folder-link.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (testsupport::makePipe (pipe));
    ASSERT_EQ (::symlink ("/dev/full", deviceLink.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (folder.getFullPathName().toRawUTF8(), folderLink.getFullPathName().toRawUTF8()), 0);
    const auto before = namesIn (temp.folder);

    struct Case
    {
        juce::File target;
        const char* flag;
        const char* what;
    };

    const Case cases[] {
        { folder, "--output", "is a folder" },
        { pipe, "--output", "is a pipe" },
        { deviceLink, "--output", "is a device" },
        { folderLink, "--output", "is a folder" },
        { pipe, "--save-state", "is a pipe" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFileName() + " as " + c.flag);
        juce::StringArray command { renderTool, "--signal", "impulse", "--seconds", "0.01", "--tail", "0" };
        command.addArray ({ c.flag, c.target.getFullPathName() });
        if (juce::String (c.flag) != "--output")
            command.addArray ({ "--output", temp.file ("fine.wav").getFullPathName() });

        const auto run = runTool (command);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains (juce::String (c.flag) + " must be a new file or a regular file")) << run.output;
        EXPECT_TRUE (run.output.contains (c.what)) << run.output;
    }

    EXPECT_EQ (namesIn (temp.folder), before);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (isPipe (pipe));
    EXPECT_TRUE (deviceLink.isSymbolicLink());
    EXPECT_TRUE (folderLink.isSymbolicLink());

    // A regular file is replaced.
    const auto existing = temp.file ("existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("old"));
    const auto run = runTool ({ renderTool, "--signal", "impulse", "--seconds", "0.01", "--tail", "0", "--output", existing.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readWav (existing).audio.getNumSamples(), 480);
}

TEST (RenderOutput, TheNextRenderRemovesWhatAKilledOneLeft)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");
    const juce::StringArray shortRender { renderTool, "--signal", "impulse", "--seconds", "0.01", "--tail", "0",
                                          "--output", output.getFullPathName() };

    juce::ChildProcess longRender;
    ASSERT_TRUE (longRender.start ({ renderTool, "--signal", "noise", "--seconds", "3600", "--tail", "0",
                                     "--output", output.getFullPathName() }));

    // Until it has written something.
    juce::File partial;
    for (int tries = 0; tries < 1000 && partial == juce::File(); ++tries)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        for (const auto& entry : juce::RangedDirectoryIterator (temp.folder, false, "*", juce::File::findFiles))
            if (entry.getFile() != output && entry.getFileSize() > 65536)
                partial = entry.getFile();
    }
    ASSERT_NE (partial, juce::File()) << "the long render wrote nothing";

    const auto meanwhile = runTool (shortRender);
    EXPECT_EQ (meanwhile.exitCode, 1) << meanwhile.output;
    EXPECT_TRUE (meanwhile.output.contains ("another render is writing")) << meanwhile.output;

    ASSERT_TRUE (longRender.kill());
    longRender.waitForProcessToFinish (10000);
    ASSERT_TRUE (partial.existsAsFile()) << "a killed render leaves its partial file";
    EXPECT_FALSE (output.exists());

    const auto next = runTool (shortRender);
    EXPECT_EQ (next.exitCode, 0) << next.output;
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("out.wav"));
}
} // namespace vellaris::testing
