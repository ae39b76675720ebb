// vellaris-render against files that are not what they claim: inputs in every format whose
// headers lie, that are cut short or have bytes flipped, from a file or standard input, under a
// time and memory limit; outputs that are not files, or are the input; and the partial file a
// killed render leaves behind.
#include "common/OutputFile.h"
#include "RenderFiles.h"
#include "SignalSource.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vellaris::testing
{
namespace
{
    // Frame count of every fixture built in this file unless a test passes its own length; the
    // expected messages, such as "the file holds 4800", are tied to it.
    constexpr int frames = 4800;

    // Forwards to noiseFrames16 with the fixed frame count, so every caller gets the same length;
    // the AIFF fixtures ask for the big-endian form.
    std::string noiseFrames (bool bigEndian = false) { return noiseFrames16 (frames, bigEndian); }

    // Bytes of a noise file encoded through `format` in `temp`; the Ogg fixtures pass 20 * frames
    // to get a stream long enough to span several pages.
    std::string writtenBy (juce::AudioFormat& format, const TempFolder& temp, int length = frames)
    {
        return noiseWrittenBy (format, temp, length);
    }

    // Lists the direct children of `folder`, files and folders alike, without recursing into them,
    // so that listings taken before and after a run can be compared as whole arrays.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        // Sorted case-sensitively (ignoreCase is false), so two listings of the same names compare
        // equal whatever order the directory returns them in.
        names.sort (false);
        return names;
    }

    /** The folders a hostile render works in: its input, its output and its temporary folder. */
    struct HostileRun
    {
        // The input, output and tool temporary folder all live inside `temp`, so leftovers can see
        // anything a render leaves behind; members initialise in declaration order, which is why
        // `temp` must stay declared before the files named in it.
        TempFolder temp;
        juce::File input = temp.file ("in"), output = temp.file ("out.wav"), tmp = temp.file ("tmp");

        // The folder given as TMPDIR must exist before the first render starts.
        HostileRun() { tmp.createDirectory(); }

        /** The tool on `bytes`, from the file or through standard input, under the limits. */
        LimitedRun render (const std::string& bytes, bool throughStandardInput)
        {
            // Each call overwrites the same input and deletes the previous output, so one
            // HostileRun serves a whole list of cases and a stale out.wav cannot pass for a fresh
            // render.
            writeBytes (input, bytes);
            output.deleteFile();
            // Through standard input the argument is "-" and the shell redirects the file in;
            // otherwise the quoted path itself is passed. Single quotes keep paths with spaces
            // whole in the shell line.
            const auto source = throughStandardInput ? juce::String ("- < ") + input.getFullPathName().quoted ('\'')
                                                     : input.getFullPathName().quoted ('\'');
            // exec replaces the shell with env and then the tool, so the process runLimited
            // watches is the tool rather than a shell around it; the two numbers are the limits
            // runLimited applies to every hostile render.
            return runLimited ("exec env TMPDIR=" + tmp.getFullPathName().quoted ('\'') + " " + renderTool.quoted ('\'')
                               + " --tail 0 --output " + output.getFullPathName().quoted ('\'') + " --input " + source,
                               { 20, 1536 });
        }

        /** Nothing but the input, and the output after a render that succeeded. */
        juce::StringArray leftovers (bool rendered) const
        {
            // Starts from the work folder's listing and removes the names the test put there
            // itself; anything else, such as a partial output, stays in the result and fails the
            // caller's emptiness check.
            auto names = namesIn (temp.folder);
            names.removeString ("in");
            names.removeString ("tmp");
            // out.wav is tolerated only when the caller says the render was meant to succeed;
            // after a refusal even a complete out.wav counts as a leftover.
            if (rendered)
                names.removeString ("out.wav");
            // Everything in the TMPDIR folder counts, since the tool is expected to remove its own
            // temporary files, including any copy it makes of standard input.
            names.addArray (namesIn (tmp));
            return names;
        }
    };
} // namespace

// Each malformed file must end with a fixed exit code and a one-line message; exit code 2 is
// expected only for the 65,535-channel WAV, and every other case expects 1.
TEST (RenderInput, FilesWhoseHeadersLieEndWithAReasonOrARender)
{
    TempFolder fixtures;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    const auto noise = noiseFrames();
    const auto bigEndianNoise = noiseFrames (true);
    // Intact reference files; the "cut short" cases keep their first 60 percent, and the Ogg
    // patches start from copies of `ogg`.
    const auto wav = wavFile ({ wavFormat (2, 16), wavChunk ("data", noise) });
    const auto aiff = aiffFile ({ aiffCommon (2, frames, 16), aiffSound (bigEndianNoise) });
    const auto flac = writtenBy (flacFormat, fixtures);
    const auto ogg = writtenBy (oggFormat, fixtures, 20 * frames);  // on several pages
    const auto oggPagesOf = oggPages (ogg);
    // The rate patch edits the first page and the position patch edits the last, so the stream
    // must have several pages for the two to be separate; four is the floor asked for.
    ASSERT_GE (oggPagesOf.size(), 4u);

    // Copies the FLAC fixture and patches its stream info; each case passes {} for the fields it
    // leaves alone, as the 4-bit case shows by still expecting 48000 Hz in its message.
    const auto withFlac = [&flac] (std::optional<std::uint32_t> rate, std::optional<std::uint64_t> total,
                                   std::optional<std::uint32_t> bits = {})
    {
        auto bytes = flac;
        patchFlacStreamInfo (bytes, rate, total, bits);
        return bytes;
    };

    // The identification header's rate (or channels), and the last page's position.
    const auto withOggRate = [&] (std::uint32_t rate)
    {
        auto bytes = ogg;
        // An Ogg page header is 27 bytes followed by a segment table whose length is header byte
        // 26, so the body starts at page + 27 + that count; with one segment the body begins at
        // page + 28.
        const auto body = oggPagesOf[0] + 27 + (std::uint8_t) bytes[oggPagesOf[0] + 26];
        // The Vorbis identification header opens with a type byte, the six bytes "vorbis", a
        // four-byte version and one channel byte, which puts the 32-bit little-endian rate at body
        // + 12.
        bytes.replace (body + 12, 4, le32 (rate));
        // The page CRC covers the patched bytes and is recomputed, so the tool refuses the page
        // for its rate rather than for a failed checksum.
        fixOggChecksum (bytes, oggPagesOf[0]);
        return bytes;
    };
    const auto withOggLastPosition = [&] (std::uint64_t position)
    {
        auto bytes = ogg;
        const auto last = oggPagesOf.back();
        // The granule position is the 64-bit little-endian field at page offset 6, written here as
        // two 32-bit halves, low half first; 1 << 40 becomes a low half of 0 and a high half of
        // 256.
        bytes.replace (last + 6, 8, le32 ((std::uint32_t) position) + le32 ((std::uint32_t) (position >> 32)));
        // The CRC is recomputed for the same reason as in withOggRate, so only the implausible
        // position is wrong.
        fixOggChecksum (bytes, last);
        return bytes;
    };
    // Keeps the first 60 percent, rounded down: with a 44-byte header before 19,200 data bytes, 60
    // percent of 19,244 is 11,546, leaving 11,502 data bytes, which is 2,875 whole stereo 16-bit
    // frames, the count the WAV case expects.
    const auto cut = [] (const std::string& bytes) { return bytes.substr (0, bytes.size() * 6 / 10); };
    // Encodes `value` as the 80-bit extended float AIFF stores its rate in: a 16-bit field with a
    // biased exponent, then a 64-bit mantissa with an explicit leading one.
    const auto extendedOf = [] (double value)
    {
        int exponent = 0;
        // frexp gives f in [0.5, 1) and e with value = f * 2^e; scaling f by 2^64 puts its top bit
        // at bit 63, so the stored exponent is e - 1 plus 16383. For 48000, f = 0.732421875 and e
        // = 16, giving 0x400E.
        const auto mantissa = (std::uint64_t) std::ldexp (std::frexp (value, &exponent), 64);
        return be16 ((std::uint32_t) (16383 + exponent - 1)) + be32 ((std::uint32_t) (mantissa >> 32)) + be32 ((std::uint32_t) mantissa);
    };

    // One malformed input, the exit code it must end with, text that must appear in the output,
    // and whether it is fed through standard input as well as by path.
    struct Case
    {
        const char* what;
        std::string bytes;
        int exitCode;
        const char* message;  ///< after "vellaris-render: "; empty for a render
        bool alsoThroughStandardInput = false;
    };

    // The 4 GB claims are 0xfffffff0 bytes, which at four bytes per stereo 16-bit frame is the
    // 1073741820 frames quoted; the FLAC totals 0xffffffff and 0xfffffffff are the 2^32 - 1 and
    // 2^36 - 1 in the case names.
    const Case cases[] {
        { "WAV: 19 KB whose data chunk claims 4 GB", wavFile ({ wavFormat (2, 16), wavChunk ("data", noise, 0xfffffff0u) }), 1,
          "is cut short: its header promises 1073741820 frames, the file holds 4800" },
        { "WAV: cut short", cut (wav), 1, "is cut short: its header promises 4800 frames, the file holds 2875", true },
        { "WAV: no data chunk", wavFile ({ wavFormat (2, 16) }), 1, "holds no audio frames" },
        { "WAV: an empty data chunk", wavFile ({ wavFormat (2, 16), wavChunk ("data", {}) }), 1, "holds no audio frames" },
        { "WAV: no format chunk", wavFile ({ wavChunk ("data", noise) }), 1, "as a WAV file" },
        { "WAV: 12-bit samples", wavFile ({ wavFormat (2, 12), wavChunk ("data", noise) }), 1, "samples of 12 bits" },
        { "WAV: 0 channels", wavFile ({ wavFormat (0, 16), wavChunk ("data", noise) }), 1, "0 channels" },
        { "WAV: 65,535 channels", wavFile ({ wavFormat (65535, 16), wavChunk ("data", noise) }), 2, "has 65535 channels" },
        { "WAV: a rate of 4 GHz", wavFile ({ wavFormat (2, 16, 4000000000u), wavChunk ("data", noise) }), 1,
          "its rate of 4000000000 Hz is outside the 8000 to 768000 Hz the plug-in plays" },
        { "WAV: a rate of 0xFFFFFFFF", wavFile ({ wavFormat (2, 16, 0xffffffffu), wavChunk ("data", noise) }), 1,
          "its rate of 4294967295 Hz is outside" },
        { "WAV: 64-bit float at 4 GHz", wavFile ({ wavFormat (1, 64, 4000000000u, 3), wavChunk ("data", noise) }), 1,
          "its rate of 4000000000 Hz is outside", true },
        { "WAV: 4 kHz", wavFile ({ wavFormat (2, 16, 4000), wavChunk ("data", noise) }), 1, "its rate of 4000 Hz is outside" },
        { "WAV: a list chunk that claims 4 GB", wavFile ({ wavFormat (2, 16), wavChunk ("LIST", "INFOxxxx", 0xffffff00u), wavChunk ("data", noise) }),
          1, "its \"LIST\" chunk runs past the end of the file" },

        { "AIFF: a sample size of 32,767 bits", aiffFile ({ aiffCommon (2, frames, 32767), aiffSound (bigEndianNoise) }), 1,
          "samples of 32767 bits", true },
        { "AIFF: a sample size of -240 bits", aiffFile ({ aiffCommon (2, frames, -240), aiffSound (bigEndianNoise) }), 1,
          "samples of -240 bits" },
        { "AIFF: 0 channels", aiffFile ({ aiffCommon (0, frames, 16), aiffSound (bigEndianNoise) }), 1, "0 channels" },
        { "AIFF: -2 channels", aiffFile ({ aiffCommon (-2, frames, 16), aiffSound (bigEndianNoise) }), 1, "-2 channels" },
        { "AIFF: 4 kHz", aiffFile ({ aiffCommon (2, frames, 16, 4000), aiffSound (bigEndianNoise) }), 1, "its rate of 4000 Hz is outside" },
        { "AIFF: a rate of 268 MHz", aiffFile ({ aiffCommon (2, frames, 16, 1u << 28), aiffSound (bigEndianNoise) }), 1,
          "its rate of 268435456 Hz is outside" },
        { "AIFF: a rate of 1e30", aiffFile ({ aiffCommonWithRateBytes (2, frames, 16, extendedOf (1e30)), aiffSound (bigEndianNoise) }), 1,
          "its rate of 1e+30 Hz is outside the 8000 to 768000 Hz the plug-in plays" },
        { "AIFF: 19 KB that claim 4 GB", aiffFile ({ aiffCommon (2, 0x7fffffffu, 16), aiffSound (bigEndianNoise, 0xfffffff0u) }), 1,
          "is cut short: its header promises 1073741820 frames, the file holds 4800" },
        { "AIFF: cut short", cut (aiff), 1, "is cut short: its header promises 4800 frames, the file holds 2874" },
        { "AIFF: an instrument chunk that claims 4 GB", aiffFile ({ aiffCommon (2, frames, 16), aiffChunk ("INST", "xxxx", 0xffffff00u), aiffSound (bigEndianNoise) }),
          1, "its \"INST\" chunk runs past the end of the file" },
        { "AIFC: compressed", aiffFile ({ aiffCommon (2, frames, 16, 48000, "ima4"), aiffSound (bigEndianNoise) }, "AIFC"), 1,
          "its samples are coded as \"ima4\"" },

        { "FLAC: 2^32 - 1 frames", withFlac ({}, 0xffffffffull), 1,
          "is cut short: its header promises 4294967295 frames, the file holds 4800" },
        { "FLAC: 2^36 - 1 frames", withFlac ({}, 0xfffffffffull), 1,
          "is cut short: its header promises 68719476735 frames, the file holds 4800", true },
        { "FLAC: a rate of 1 MHz", withFlac (1048575u, {}), 1, "its rate of 1048575 Hz is outside" },
        { "FLAC: 4 kHz", withFlac (4000u, {}), 1, "its rate of 4000 Hz is outside" },
        { "FLAC: 4-bit samples in the header, 16 in the frames", withFlac ({}, {}, 4), 1,
          "its audio is 2 channels of 16-bit samples at 48000 Hz, its header says 2 of 4 bits at 48000 Hz" },
        { "FLAC: cut short", cut (flac), 1, "is cut short: its header promises 4800 frames, the file holds " },

        { "Ogg: a rate of 4 GHz", withOggRate (4000000000u), 1, "its rate of 4000000000 Hz is outside", true },
        { "Ogg: a rate of 0xFFFFFFFF", withOggRate (0xffffffffu), 1, "its rate of 4294967295 Hz is outside" },
        { "Ogg: a last page 2^40 frames on", withOggLastPosition (1ull << 40), 1, "is cut short: its header promises", true },
        { "Ogg: cut short", cut (ogg), 1, "is cut short: it ends inside a page at byte " },
    };

    // One run folder serves every case; render clears the previous output first, and leftovers is
    // checked after each run.
    HostileRun run;

    for (const auto& c : cases)
        for (const bool throughStandardInput : { false, true })
        {
            // Every case runs by path; only those marked alsoThroughStandardInput run a second
            // time with the input redirected.
            if (throughStandardInput && ! c.alsoThroughStandardInput)
                continue;

            SCOPED_TRACE (juce::String (c.what) + (throughStandardInput ? ", through standard input" : ""));
            const auto result = run.render (c.bytes, throughStandardInput);

            // A timeout stops the whole test at once, since the checks that follow would only
            // repeat the failure; a signal of 0 means the tool exited on its own instead of dying.
            ASSERT_FALSE (result.timedOut) << result.output;
            EXPECT_EQ (result.signal, 0) << result.output;
            EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            // leftovers is told whether the case expected success, so out.wav is allowed only for
            // a render.
            EXPECT_TRUE (run.leftovers (c.exitCode == 0).isEmpty()) << run.leftovers (c.exitCode == 0).joinIntoString (", ");

            // Every refusal must be a single line that starts with the tool's name; trim removes
            // the final newline before the search for any other.
            if (c.exitCode != 0)
                EXPECT_TRUE (result.output.startsWith ("vellaris-render: ") && result.output.trim().indexOfChar ('\n') < 0)
                    << "one line: " << result.output;
        }
}

TEST (RenderInput, AnOggStreamThatBreaksIsRefusedWithWhereItBreaks)
{
    TempFolder fixtures;
    juce::OggVorbisAudioFormat oggFormat;
    const auto ogg = writtenBy (oggFormat, fixtures, 20 * frames);
    const auto pages = oggPages (ogg);
    // Six pages leave room for distinct first, first-audio, middle and last pages in the cases
    // below.
    ASSERT_GE (pages.size(), 6u);

    // Reads the page's 64-bit little-endian granule position at offset 6, shifting in bytes from
    // the highest down; header pages carry 0 and a page that finishes no packet carries -1, both
    // of which are not positive.
    const auto granuleOf = [&ogg] (size_t page)
    {
        std::int64_t granule = 0;
        for (int i = 7; i >= 0; --i)
            granule = granule << 8 | (std::uint8_t) ogg[page + 6 + (size_t) i];
        return granule;
    };
    size_t firstAudio = 0;
    // firstAudio becomes the index of the first page with a positive granule, the first page that
    // ends audio frames.
    while (firstAudio < pages.size() && granuleOf (pages[firstAudio]) <= 0)
        ++firstAudio;
    const auto middle = pages.size() / 2, last = pages.size() - 1;
    // The middle page must come after the first audio page, so the middle-page cases test
    // something different from the first-audio ones.
    ASSERT_LT (firstAudio, middle);

    // A page ends where the next one starts, or at the end of the stream for the last page.
    const auto endOf = [&] (size_t page) { return page + 1 < pages.size() ? pages[page + 1] : ogg.size(); };
    // Removes one whole page, so the bytes on both sides are still whole pages and the only damage
    // is the gap in the page sequence.
    const auto without = [&] (size_t page) { return ogg.substr (0, pages[page]) + ogg.substr (endOf (page)); };
    const auto flipped = [&] (size_t page)
    {
        auto bytes = ogg;
        // Toggles one bit in the byte halfway through the page; the page is still found, but its
        // checksum no longer matches.
        bytes[(pages[page] + endOf (page)) / 2] ^= 0x10;
        return bytes;
    };
    // The " at byte N" part of a message, N being the page's offset in the intact stream.
    const auto at = [&] (size_t page) { return " at byte " + juce::String ((juce::int64) pages[page]); };
    // The frames read before a page are the granule of the page before it; page 0 has none before
    // it, so its count is 0.
    const auto after = [&] (size_t page) { return ", after " + juce::String (page == 0 ? 0 : granuleOf (pages[page - 1])) + " frames"; };

    struct Case
    {
        juce::String what;
        std::string bytes;
        juce::String message;
    };

    // Cutting exactly where a page starts leaves whole pages and reads as a stream without its
    // end, while cutting a byte either side leaves a partial page; one byte short of the middle
    // page makes page middle - 1 the partial one.
    const Case cases[] {
        { "cut where the middle page starts", ogg.substr (0, pages[middle]),
          "is cut short: it ends without its end-of-stream page" + after (middle) },
        { "cut a byte into the middle page", ogg.substr (0, pages[middle] + 1), "is cut short: it ends inside a page" + at (middle) },
        { "cut a byte before the middle page", ogg.substr (0, pages[middle] - 1), "is cut short: it ends inside a page" + at (middle - 1) },
        { "without its last page", without (last), "is cut short: it ends without its end-of-stream page" + after (last) },
        { "without its first page", without (0), "the first page of its stream is missing at byte 0" },
        { "without its first audio page", without (firstAudio),
          "page " + juce::String ((int) firstAudio) + " of its stream is missing" + at (firstAudio) + after (firstAudio) },
        { "without a middle page", without (middle), "page " + juce::String ((int) middle) + " of its stream is missing" + at (middle) },
        { "a bit flipped in its first page", flipped (0), "the page at byte 0 fails its checksum" },
        { "a bit flipped in its first audio page", flipped (firstAudio), "the page" + at (firstAudio) + " fails its checksum" + after (firstAudio) },
        { "a bit flipped in its last page", flipped (last), "the page" + at (last) + " fails its checksum" + after (last) },
    };

    HostileRun run;
    // Unlike the header cases, every case here runs both by path and through standard input, and
    // each must exit with 1.
    for (const auto& c : cases)
        for (const bool throughStandardInput : { false, true })
        {
            SCOPED_TRACE (c.what + (throughStandardInput ? ", through standard input" : ""));
            const auto result = run.render (c.bytes, throughStandardInput);

            ASSERT_FALSE (result.timedOut) << result.output;
            EXPECT_EQ (result.exitCode, 1) << result.output;
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_TRUE (result.output.startsWith ("vellaris-render: ") && result.output.trim().indexOfChar ('\n') < 0) << result.output;
            EXPECT_TRUE (run.leftovers (false).isEmpty()) << run.leftovers (false).joinIntoString (", ");
        }
}

TEST (RenderInput, AFlacStreamWithBlocksOutOfStepOrUnlikeItsSignatureIsRefused)
{
    TempFolder fixtures;
    juce::FlacAudioFormat flacFormat;
    // 20,000 frames come out as four blocks of 4096 and a last one of 3616 (16,384 + 3,616), which
    // the assertion below checks; the frame numbers in the messages are multiples of 4096.
    const auto flac = noiseWrittenBy (flacFormat, fixtures, 20000);
    const auto blocks = flacFrames (flac);
    ASSERT_EQ (blocks.size(), 5u) << "blocks of 4096 frames, the last of 3616";

    // A block ends where the next one starts, or at the end of the file for the last block.
    const auto endOf = [&] (size_t block) { return block + 1 < blocks.size() ? blocks[block + 1] : flac.size(); };
    const auto without = [&] (size_t block) { return flac.substr (0, blocks[block]) + flac.substr (endOf (block)); };
    // Keeps everything through the end of `block`, then repeats from that block's start, so the
    // block appears twice in a row.
    const auto twice = [&] (size_t block) { return flac.substr (0, endOf (block)) + flac.substr (blocks[block]); };
    // Rewrites only the total length in the stream info; the cases use 0 there for a stream that
    // states no length.
    const auto withLength = [] (std::string bytes, std::uint64_t total)
    {
        patchFlacStreamInfo (bytes, {}, total);
        return bytes;
    };
    // The MD5 signature follows "fLaC", the block header, the sizes, rate, channels, bits and length.
    constexpr size_t signature = 8 + 18;
    // Zeroes the 16 signature bytes; the end of the test checks that an all-zero signature is
    // treated as no signature at all.
    const auto withoutSignature = [] (std::string bytes) { return bytes.replace (signature, 16, 16, '\0'); };
    const auto withWrongSignature = [] (std::string bytes)
    {
        // Inverting every bit of one byte guarantees the signature differs while every audio block
        // stays intact.
        bytes[signature] = (char) ~bytes[signature];
        return bytes;
    };

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message;
    };

    // twice (2) adds block 2's 4096 frames to the 20,000, hence the raised length of 24096;
    // leaving out block 2 makes the stream jump from 8192, where that block began, to 12288.
    const Case cases[] {
        { "a block left out", without (2), "its stream skips from frame 8192 to frame 12288" },
        { "a block left out, with neither length nor signature", withoutSignature (withLength (without (2), 0)),
          "its stream skips from frame 8192 to frame 12288" },
        { "the first block left out, with no length", withLength (without (0), 0), "its stream skips from frame 0 to frame 4096" },
        { "a block stored twice, the length raised to match", withLength (twice (2), 24096),
          "its stream steps back from frame 12288 to frame 8192" },
        { "every block intact, the signature wrong", withWrongSignature (flac),
          "its audio does not match its header's MD5 signature" },
    };

    TempFolder temp;
    const auto input = temp.file ("in.flac"), output = temp.file ("out.wav");
    // The short flags -i and -o are used here; runLimited is given only the line, with no TMPDIR
    // and no explicit limits.
    const auto tool = "exec " + renderTool.quoted ('\'') + " --tail 0 -i ";

    for (const auto& c : cases)
    {
        // Each case reuses the same input path, so the folder holds exactly in.flac and out.wav
        // throughout.
        writeBytes (input, c.bytes);

        // Into a file that stays as it was, and into a pipe, which gets nothing.
        const std::pair<const char*, juce::String> runs[] {
            { "by path", tool + input.getFullPathName().quoted ('\'') + " -o " + output.getFullPathName().quoted ('\'') },
            { "from standard input",
              tool + "- -o " + output.getFullPathName().quoted ('\'') + " < " + input.getFullPathName().quoted ('\'') },
            { "into a pipe", tool + input.getFullPathName().quoted ('\'') + " -o -" },
        };

        for (const auto& [how, line] : runs)
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + how);
            // Refilled before every run, so any write to the output, by this run or a previous
            // one, shows up as changed text.
            ASSERT_TRUE (output.replaceWithText ("the take before"));
            const auto result = runLimited (line);

            ASSERT_FALSE (result.timedOut) << result.output;
            EXPECT_EQ (result.exitCode, 1) << result.output;
            EXPECT_TRUE (result.output.startsWith ("vellaris-render: ") && result.output.trim().indexOfChar ('\n') < 0) << result.output;
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            // A refused stream must leave an existing output untouched, even in the pipe run where
            // the file is only a bystander.
            EXPECT_EQ (output.loadFileAsString(), "the take before");
            // Exactly two entries, in.flac and out.wav, so no partial or temporary file remains
            // after the refusal.
            EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
        }
    }

    // A signature of all zeros is none: the stream reads as the same one with its signature.
    const auto renderOf = [&] (const std::string& bytes)
    {
        writeBytes (input, bytes);
        // runTool takes an argument list, so no shell or quoting is involved, and --quiet is added
        // for the renders whose output is compared.
        const auto run = runTool ({ renderTool, "--tail", "0", "--quiet", "-i", input.getFullPathName(), "-o", output.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return wavSamples (bytesOfFile (output));
    };
    // The render of the signed, unaltered stream is the reference the unsigned one must match.
    const auto signedRender = renderOf (flac);
    EXPECT_EQ (signedRender.size(), 20000u * 8);
    // The == comparison checks that the zero-signature render matches the signed one sample for
    // sample, not just in length.
    EXPECT_TRUE (renderOf (withoutSignature (flac)) == signedRender);
}

TEST (RenderInput, AFileThatShrinksWhileItIsReadStopsTheRenderWithTheReason)
{
    TempFolder temp;
    // Two channels of 96,000 samples, so the encoded file is large enough for a quarter of it to
    // end well before the audio does.
    juce::AudioBuffer<float> noise (2, 96000);
    // A fixed seed gives the same noise on every run; each sample lies in [-0.25, 0.25).
    juce::Random random (3);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (channel, i, 0.5f * random.nextFloat() - 0.25f);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    for (auto* format : std::initializer_list<juce::AudioFormat*> { &wav, &aiff, &flac, &ogg })
    {
        SCOPED_TRACE (format->getFormatName());
        // getFileExtensions() returns extensions with their leading dot, so the names come out as
        // in.wav, in.aiff and so on.
        const auto input = temp.file ("in" + format->getFileExtensions()[0]);
        writeWith (*format, input, noise, 16);
        // The file is opened while it is whole, so the source's length comes from the full header
        // before the file shrinks.
        auto opened = render::openInputFile (input, juce::AudioChannelSet::stereo());
        ASSERT_NE (opened.source, nullptr) << opened.error;

        // As another program rewrites the file while the render reads it.
        const auto size = input.getSize(), kept = size / 4;
        // Cuts the file to a quarter of its size from outside the reader, as another program
        // rewriting it would.
        ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), (off_t) kept), 0);

        juce::AudioBuffer<float> buffer (2, 8192);
        bool readAll = true;
        // Reads blocks of 8192 until the header's length is covered or a read fails; readAll ends
        // the loop at the first failed read.
        for (juce::int64 done = 0; done < opened.source->getLengthInSamples() && readAll; done += buffer.getNumSamples())
            readAll = opened.source->read (buffer, buffer.getNumSamples());

        EXPECT_FALSE (readAll);
        // The error names both sizes; for a 40,000-byte file it would say it shrank from 40000 to
        // 10000 bytes, since kept is size / 4 rounded down.
        EXPECT_EQ (opened.source->getReadError(), "cannot read input \"" + input.getFullPathName() + "\": it shrank from "
                                                      + juce::String (size) + " to " + juce::String (kept)
                                                      + " bytes while the tool read it");
    }
}

TEST (RenderInput, FilesWithFlippedBytesEndWithAReasonOrARender)
{
    TempFolder fixtures;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    const std::pair<const char*, std::string> goodFiles[] {
        { "WAV", wavFile ({ wavFormat (2, 16), wavChunk ("data", noiseFrames()) }) },
        { "AIFF", aiffFile ({ aiffCommon (2, frames, 16), aiffSound (noiseFrames (true)) }) },
        { "FLAC", writtenBy (flacFormat, fixtures) },
        { "Ogg", writtenBy (oggFormat, fixtures) },
    };

    HostileRun run;
    // A fixed seed makes the damaged files identical on every run, so a failure can be repeated.
    juce::Random random (1234);

    for (const auto& [format, good] : goodFiles)
        for (int variant = 0; variant < 4; ++variant)
        {
            // Half of the flips in the headers, half anywhere.
            auto bytes = good;
            for (int flip = 0; flip < 8; ++flip)
            {
                // Even-numbered flips land in the first 128 bytes, or in the whole file if it is
                // shorter, and odd ones anywhere, so four of the eight hit the header region.
                const auto span = flip % 2 == 0 ? std::min<int> (128, (int) bytes.size()) : (int) bytes.size();
                // XOR with a value from 1 to 255 always changes the byte it lands on, though two
                // flips on the same byte can cancel.
                bytes[(size_t) random.nextInt (span)] ^= (char) (1 + random.nextInt (255));
            }

            SCOPED_TRACE (juce::String (format) + " variant " + juce::String (variant));
            // Only variant 3 of each format goes through standard input.
            const auto result = run.render (bytes, variant == 3);

            ASSERT_FALSE (result.timedOut) << result.output;
            EXPECT_EQ (result.signal, 0) << result.output;
            // Damaged bytes may still decode, so exit codes 0, 1 and 2 are all accepted; what is
            // checked is that the tool neither hangs nor dies by a signal.
            EXPECT_TRUE (result.exitCode >= 0 && result.exitCode <= 2) << result.exitCode << "\n" << result.output;
            EXPECT_TRUE (run.leftovers (result.exitCode == 0).isEmpty()) << run.leftovers (result.exitCode == 0).joinIntoString (", ");

            // A success must have produced a readable WAV with at least one sample; a refusal must
            // be the usual single line.
            if (result.exitCode == 0)
                EXPECT_GT (readWav (run.output).audio.getNumSamples(), 0) << result.output;
            else
                EXPECT_TRUE (result.output.startsWith ("vellaris-render: ") && result.output.trim().indexOfChar ('\n') < 0)
                    << "one line: " << result.output;
        }
}

TEST (RenderInput, ACopyOfStandardInputGoesWithTheToolHoweverItEnds)
{
    HostileRun run;
    writeBytes (run.input, wavFile ({ wavFormat (2, 16), wavChunk ("data", noiseFrames()) }));

    // Killed while it still reads: the copy it made has no name to leave behind.
    const auto killed = runLimited ("( cat " + run.input.getFullPathName().quoted ('\'') + "; sleep 1 ) | env TMPDIR="
                                    + run.tmp.getFullPathName().quoted ('\'') + " timeout -s KILL 0.3 " + renderTool.quoted ('\'')
                                    + " --input - --output " + run.output.getFullPathName().quoted ('\''));
    ASSERT_FALSE (killed.timedOut);
    EXPECT_TRUE (namesIn (run.tmp).isEmpty()) << namesIn (run.tmp).joinIntoString (", ");

    // Endless bytes that are no audio file are refused at once, not copied until the disk is full.
    const auto zeros = runLimited ("exec env TMPDIR=" + run.tmp.getFullPathName().quoted ('\'') + " " + renderTool.quoted ('\'')
                                   + " --input - --output " + run.output.getFullPathName().quoted ('\'') + " < /dev/zero");
    ASSERT_FALSE (zeros.timedOut);
    EXPECT_EQ (zeros.exitCode, 1) << zeros.output;
    EXPECT_TRUE (zeros.output.contains ("cannot read standard input: not a WAV, AIFF, FLAC or Ogg Vorbis file")) << zeros.output;

    // From a pipe to its end, and from a file given as standard input.
    const juce::String sources[] { "cat " + run.input.getFullPathName().quoted ('\'') + " | ", "" };
    for (const auto& pipe : sources)
    {
        const auto line = pipe + "env TMPDIR=" + run.tmp.getFullPathName().quoted ('\'') + " " + renderTool.quoted ('\'')
                        + " --tail 0 --input - --output " + run.output.getFullPathName().quoted ('\'')
                        + (pipe.isEmpty() ? " < " + run.input.getFullPathName().quoted ('\'') : juce::String());
        const auto result = runLimited (line);
        EXPECT_EQ (result.exitCode, 0) << line << "\n" << result.output;
        // With --tail 0 the 4800-frame input renders to exactly 4800 frames, whichever way it
        // arrives.
        EXPECT_EQ (readWav (run.output).audio.getNumSamples(), frames) << line;
        EXPECT_TRUE (namesIn (run.tmp).isEmpty()) << namesIn (run.tmp).joinIntoString (", ");
    }
}

TEST (RenderInput, DataBeforeTheFormatReadsAsInTheUsualOrder)
{
    TempFolder temp;
    const auto noise = noiseFrames();
    // The same three chunks in two orders; the second puts data first and the format chunk last.
    const std::pair<const char*, std::string> inputs[] {
        { "usual.wav", wavFile ({ wavFormat (2, 16), wavChunk ("LIST", "INFOxxxx"), wavChunk ("data", noise) }) },
        { "data-first.wav", wavFile ({ wavChunk ("data", noise), wavChunk ("LIST", "INFOxxxx"), wavFormat (2, 16) }) },
    };

    std::vector<WavContents> rendered;

    for (const auto& [name, bytes] : inputs)
    {
        const auto input = temp.file (name);
        const auto output = temp.file (juce::String ("out-") + name);
        writeBytes (input, bytes);

        const auto run = runTool ({ renderTool, "--input", input.getFullPathName(), "--tail", "0", "--output", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << name << "\n" << run.output;
        rendered.push_back (readWav (output));
    }

    ASSERT_EQ (rendered[0].audio.getNumSamples(), 4800);
    ASSERT_EQ (rendered[1].audio.getNumSamples(), 4800);
    // The magnitude check stops two equally silent renders from passing the sample comparison
    // below.
    EXPECT_GT (rendered[1].audio.getMagnitude (0, 4800), 0.01f);

    // Compares every sample of both channels, so reading data before the format must give exactly
    // the usual result.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (rendered[0].audio.getSample (channel, i), rendered[1].audio.getSample (channel, i)) << channel << ", " << i;
}

TEST (RenderOutput, IsNeverAFolderOrASocket)
{
    TempFolder temp;
    const auto folder = temp.file ("folder.wav");
    const auto folderLink = temp.file ("folder-link.wav");
    const auto socketFile = temp.file ("socket.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_EQ (::symlink (folder.getFullPathName().toRawUTF8(), folderLink.getFullPathName().toRawUTF8()), 0);

    // Binding a Unix socket creates a socket file at that path; address starts zeroed and at most
    // sizeof (sun_path) - 1 bytes are copied, so the path stays terminated.
    const int socket = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
    // Taken after the folder, link and socket exist, so the final comparison shows the refused
    // runs added and removed nothing.
    const auto before = namesIn (temp.folder);

    struct Case
    {
        juce::File target;
        const char* flag;
        const char* what;
    };

    // The folder link must be refused as a folder too, so the target is judged after following the
    // link; --save-state is held to the same rule as --output.
    const Case cases[] {
        { folder, "--output", "is a folder" },
        { folderLink, "--output", "is a folder" },
        { socketFile, "--output", "is a socket" },
        { folder, "--save-state", "is a folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target.getFileName() + " as " + c.flag);
        juce::StringArray command { renderTool, "--signal", "impulse", "--seconds", "0.01", "--tail", "0" };
        command.addArray ({ c.flag, c.target.getFullPathName() });
        // When --save-state is the flag under test, --output names a fresh file, so only the state
        // path can cause the refusal.
        if (juce::String (c.flag) != "--output")
            command.addArray ({ "--output", temp.file ("fine.wav").getFullPathName() });

        const auto run = runTool (command);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains (juce::String (c.flag) + " must be a new file, a regular file to replace, or a character "
                                                                  "device or pipe to write into"))
            << run.output;
        EXPECT_TRUE (run.output.contains (c.what)) << run.output;
    }

    ::close (socket);
    // The listing matches the one taken before the runs: no case created or removed anything in
    // the folder.
    EXPECT_EQ (namesIn (temp.folder), before);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (folderLink.isSymbolicLink());

    // A regular file is replaced.
    const auto existing = temp.file ("existing.wav");
    // Replacing an existing regular file is allowed; the render's 480 samples show the old text
    // was replaced by a WAV.
    ASSERT_TRUE (existing.replaceWithText ("old"));
    const auto run = runTool ({ renderTool, "--signal", "impulse", "--seconds", "0.01", "--tail", "0", "--output", existing.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (readWav (existing).audio.getNumSamples(), 480);
}

TEST (RenderOutput, NeverReplacesTheInput)
{
    TempFolder temp;
    const auto take = temp.file ("take.wav");
    writeNoise (take, 48000.0, 0.1);
    const auto recording = bytesOfFile (take);
    const auto hardLink = temp.file ("hard-link.wav");
    const auto softLink = temp.file ("soft-link.wav");
    ASSERT_EQ (::link (take.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    // The link target is the relative name "take.wav", resolved in the link's own folder.
    ASSERT_EQ (::symlink ("take.wav", softLink.getFullPathName().toRawUTF8()), 0);

    const auto in = take.getFullPathName().quoted ('\''), tool = "exec " + renderTool.quoted ('\'') + " --tail 0";

    struct Case
    {
        const char* what;
        juce::String line;
        const char* message;
    };

    // The standard-output case appends with >>, which opens the take for writing without
    // truncating it, so the take stays intact only if the tool refuses before writing anything.
    const Case cases[] {
        { "the same path", tool + " -i " + in + " -o " + in, "is the input file; the render would replace it" },
        { "a hard link", tool + " -i " + in + " -o " + hardLink.getFullPathName().quoted ('\''), "is the input file" },
        { "a symbolic link", tool + " -i " + in + " -o " + softLink.getFullPathName().quoted ('\''), "is the input file" },
        { "the saved state", tool + " -i " + in + " -o " + temp.file ("out.wav").getFullPathName().quoted ('\'') + " --save-state " + in,
          "--save-state" },
        { "standard output", tool + " -i " + in + " -o - >> " + in, "standard output is the input file" },
        { "standard input", tool + " -i - -o " + in + " < " + in, "is the file standard input reads" },
        { "the output as the state", tool + " --signal impulse -o " + temp.file ("x.wav").getFullPathName().quoted ('\'')
                                         + " --save-state " + temp.file ("x.wav").getFullPathName().quoted ('\''),
          "--output and --save-state name the same file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto run = runLimited (c.line);
        EXPECT_EQ (run.exitCode, 2) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // Whatever the case, the take's bytes must stay as recorded and the symbolic link must
        // still be a link.
        EXPECT_TRUE (bytesOfFile (take) == recording);
        EXPECT_TRUE (softLink.isSymbolicLink());
    }
}

TEST (RenderOutput, IsWrittenThroughSymbolicLinks)
{
    TempFolder temp;
    const auto folder = temp.file ("renders");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (temp.file ("renders/old.wav").replaceWithText ("old"));

    struct Case
    {
        const char* link;
        const char* target;        ///< as the link says it
        const char* landsIn;       ///< the file written, in the temporary folder
    };

    // The chain case links to another link, so both hops must be followed to reach
    // renders/old.wav.
    const Case cases[] {
        { "to-existing.wav", "renders/old.wav", "renders/old.wav" },
        { "to-new.wav", "renders/new.wav", "renders/new.wav" },
        { "chain.wav", "to-existing.wav", "renders/old.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        const auto link = temp.file (c.link);
        // Each link target is relative and resolved from the temporary folder the links live in.
        ASSERT_EQ (::symlink (c.target, link.getFullPathName().toRawUTF8()), 0);

        const auto run = runTool ({ renderTool, "--signal", "impulse", "--seconds", "0.01", "--tail", "0", "--output", link.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The link is still a link afterwards, so the tool wrote through to its target instead of
        // replacing the link with a file.
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (readWav (temp.file (c.landsIn)).audio.getNumSamples(), 480);
    }

    // The renders folder holds only new.wav and old.wav: the chain case wrote into old.wav rather
    // than adding a file.
    EXPECT_EQ (namesIn (folder), juce::StringArray ("new.wav", "old.wav"));
}

TEST (RenderOutput, AStoppedRenderLeavesTheFolderAsItWas)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav"), state = temp.file ("state.bin");
    ASSERT_TRUE (output.replaceWithText ("the take before"));
    const auto before = namesIn (temp.folder);

    // Kept as std::string so the c_str pointers placed in `arguments` stay valid for every spawn.
    const std::string tool = renderTool.toStdString(), outputPath = output.getFullPathName().toStdString(),
                      statePath = state.getFullPathName().toStdString();
    // An hour of noise, long enough that the render is still writing when the signal arrives.
    const char* const arguments[] { tool.c_str(), "--signal", "noise", "--seconds", "3600", "--tail", "0", "--quiet", "--output",
                                    outputPath.c_str(), "--save-state", statePath.c_str(), nullptr };

    for (const int stop : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (::strsignal (stop));
        pid_t render = -1;
        // posix_spawn with no file actions gives the child the test's own standard streams; the
        // tool path is used as given, without a PATH search.
        ASSERT_EQ (::posix_spawn (&render, tool.c_str(), nullptr, nullptr, const_cast<char* const*> (arguments), environ), 0);

        // Until it is well into writing.
        const auto partial = temp.file ("out.wav.vellaris-render-partial");
        for (int tries = 0; tries < 1000 && partial.getSize() < (1 << 20); ++tries)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        EXPECT_GE (partial.getSize(), 1 << 20) << "the render wrote nothing";

        ::kill (render, stop);
        int status = 0;
        // waitpid reaps the child and reports how it ended.
        ASSERT_EQ (::waitpid (render, &status, 0), render);

        // Ended by the signal, as a shell reports with 128 plus its number.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == stop) << status;
        // After the signal the partial file must be gone and the earlier output must not have been
        // replaced.
        EXPECT_EQ (namesIn (temp.folder), before);
        EXPECT_EQ (output.loadFileAsString(), "the take before");
    }
}

TEST (RenderOutput, AFinalMoveThatFailsSaysWhyAndReplacesNeitherFile)
{
    TempFolder temp, logs;
    const auto output = temp.file ("out.wav"), state = temp.file ("state.bin"), errors = logs.file ("errors");
    // partialFileFor gives the path the render writes into before its final move; its appearance
    // is taken as the sign that the render is writing.
    const auto partial = tools::OutputTarget::partialFileFor (output, "vellaris-render");
    const std::string tool = renderTool.toStdString(), outputPath = output.getFullPathName().toStdString(),
                      statePath = state.getFullPathName().toStdString(), errorsPath = errors.getFullPathName().toStdString();

    /** A render of `seconds` of noise, stopped while it writes its output. */
    const auto stoppedWhileWriting = [&] (const char* seconds)
    {
        const char* const arguments[] { tool.c_str(), "--signal", "noise", "--seconds", seconds, "--tail", "0", "--quiet", "--output",
                                        outputPath.c_str(), "--save-state", statePath.c_str(), nullptr };
        // Standard error goes to a file in a separate folder, so the message can be read after
        // exit without adding a name to the output folder's listing.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t render = -1;
        EXPECT_EQ (::posix_spawn (&render, tool.c_str(), &actions, nullptr, const_cast<char* const*> (arguments), environ), 0);
        ::posix_spawn_file_actions_destroy (&actions);

        // Polls every millisecond, up to 20,000 times, for the partial file; SIGSTOP then freezes
        // the render wherever it has got to.
        for (int tries = 0; tries < 20000 && ! partial.exists(); ++tries)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        ::kill (render, SIGSTOP);
        return render;
    };

    // Each pass blocks one of the two destinations and expects the other one to keep its old
    // contents.
    for (const auto& blocked : { output, state })
    {
        SCOPED_TRACE (blocked.getFileName());
        const auto other = blocked == output ? state : output;

        // Long enough to be caught writing; a machine that outruns it gets a longer one.
        pid_t render = -1;
        for (const auto* seconds : { "30", "300" })
        {
            // Both files are reset before each attempt, since a finished earlier attempt may have
            // replaced them.
            ASSERT_TRUE (output.replaceWithText ("the file before") && state.replaceWithText ("the file before"));
            render = stoppedWhileWriting (seconds);
            // No partial file means the render was not caught mid-write; it is resumed and reaped
            // before the longer attempt is tried.
            if (partial.exists())
                break;
            ::kill (render, SIGCONT);
            ::waitpid (render, nullptr, 0);
        }
        ASSERT_TRUE (partial.exists()) << "the render was not caught writing";

        // What it would replace becomes a folder before it is done.
        ASSERT_TRUE (blocked.deleteFile() && blocked.createDirectory() && blocked.getChildFile ("in-the-way").create());
        ::kill (render, SIGCONT);
        int status = 0;
        ASSERT_EQ (::waitpid (render, &status, 0), render);

        // The render must exit normally with 1 and write one line naming the blocked path.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << status;
        EXPECT_EQ (errors.loadFileAsString().trim(), "vellaris-render: cannot write \"" + blocked.getFullPathName()
                                                         + "\": the finished file cannot be moved into its place (Is a directory)");
        // The destination that was not blocked keeps its old contents, so a move that fails for
        // one file replaces neither.
        EXPECT_EQ (other.loadFileAsString(), "the file before");
        // Only the two names remain, so the partial file is removed after the failed move.
        EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("out.wav", "state.bin"));
        // The folder is removed so the next pass starts again from two plain files.
        ASSERT_TRUE (blocked.deleteRecursively());
    }
}

TEST (RenderOutput, TheNextRenderRemovesWhatAKilledOneLeft)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");
    const juce::StringArray shortRender { renderTool, "--signal", "impulse", "--seconds", "0.01", "--tail", "0",
                                          "--output", output.getFullPathName() };

    juce::ChildProcess longRender;
    // ChildProcess starts the hour-long render directly, with no shell.
    ASSERT_TRUE (longRender.start ({ renderTool, "--signal", "noise", "--seconds", "3600", "--tail", "0",
                                     "--output", output.getFullPathName() }));

    // Until it has written something.
    juce::File partial;
    // Polls for any file other than out.wav larger than 64 KiB and takes it as the long render's
    // partial file.
    for (int tries = 0; tries < 1000 && partial == juce::File(); ++tries)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        for (const auto& entry : juce::RangedDirectoryIterator (temp.folder, false, "*", juce::File::findFiles))
            if (entry.getFile() != output && entry.getFileSize() > 65536)
                partial = entry.getFile();
    }
    ASSERT_NE (partial, juce::File()) << "the long render wrote nothing";

    // While the long render is still running, a second render to the same output is refused with
    // exit 1.
    const auto meanwhile = runTool (shortRender);
    EXPECT_EQ (meanwhile.exitCode, 1) << meanwhile.output;
    EXPECT_TRUE (meanwhile.output.contains ("another vellaris-render is writing")) << meanwhile.output;

    ASSERT_TRUE (longRender.kill());
    longRender.waitForProcessToFinish (10000);
    ASSERT_TRUE (partial.existsAsFile()) << "a killed render leaves its partial file";
    // The output was never moved into place, because the long render did not finish.
    EXPECT_FALSE (output.exists());

    // The next render succeeds and the folder holds only its output, so it removed the partial
    // file the killed render left.
    const auto next = runTool (shortRender);
    EXPECT_EQ (next.exitCode, 0) << next.output;
    EXPECT_EQ (namesIn (temp.folder), juce::StringArray ("out.wav"));
}
} // namespace vellaris::testing
