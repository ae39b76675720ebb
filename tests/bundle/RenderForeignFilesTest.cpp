// vellaris-render on files other programs wrote: sizes a streaming writer left open, chunks that
// come twice, a float format with integer sizes, headers cut inside a chunk, rates that are no
// number, Ogg and FLAC streams whose headers leave their length open, tags and other bytes after
// the audio, chunks without their pad byte. Each file renders the samples it holds, dry, exactly
// as the same samples in a plain WAV file do, or is refused in one line that names the fault.
#include "RenderFiles.h"
#include "ToolRun.h"
#include "common/AudioFileInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace vellaris::testing
{
namespace
{
    // 4800 frames is a tenth of a second at the 48 kHz that the hand-made headers default to; the
    // tests count rendered audio in multiples of it.
    constexpr int frames = 4800;

    /** The samples the tool reads from a file, through the processor at mix 0. */
    ToolRun renderDry (const juce::File& input, const juce::File& output)
    {
        // Every render that is compared with another goes through these same options: mix 0 for
        // the dry signal, no tail, and --quiet so that only refusals print. Renders made with
        // other options are not comparable with these.
        return runTool ({ renderTool, "--input", input.getFullPathName(), "--output", output.getFullPathName(), "--set", "mix=0",
                          "--compensate-latency", "--tail", "0", "--quiet" });
    }

    // Takes the bytes after the rendered file's "data" chunk header, or an empty string when no
    // such chunk is found, so a missing output compares as no audio.
    std::string audioOf (const juce::File& rendered) { return wavSamples (bytesOfFile (rendered)); }

    /** An ID3v1 tag, as taggers append it to the end of a file. */
    std::string id3v1Tag()
    {
        // Pads `text` with NULs and then cuts it to `size`, so every field keeps its fixed width
        // whether the text is shorter or longer.
        const auto field = [] (const char* text, size_t size) { return (std::string (text) + std::string (size, '\0')).substr (0, size); };
        // 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the fixed size of an ID3v1 tag; the last byte
        // is the genre.
        return "TAG" + field ("Take 3", 30) + field ("Band", 30) + field ("Album", 30) + "2026" + field ("", 30) + "\x0c";
    }

    /** The header or footer of an APEv2 tag whose items and footer take `size` bytes. */
    std::string apeFrame (std::uint32_t size, std::uint32_t flags)
    {
        // The preamble, version 2000, size, item count 1, flags and 8 reserved bytes come to 32
        // bytes, the same for header and footer.
        return "APETAGEX" + le32 (2000) + le32 (size) + le32 (1) + le32 (flags) + std::string (8, '\0');
    }

    /** An APEv2 tag: its header where asked, one item and its footer. */
    std::string apeTag (bool withHeader = true)
    {
        // A value length of 4, flags 0, the key with its terminating NUL, then the value: 4 + 4 +
        // 6 + 4 = 18 bytes.
        const std::string item = le32 (4) + le32 (0) + "Title" + std::string (1, '\0') + "Take";
        // The size counts the items and the footer but not the header: 18 + 32 = 50, so the tag is
        // 82 bytes with its header and 50 without.
        const auto size = (std::uint32_t) item.size() + 32;
        // 0xa0000000 sets the "has a header" bit and the "is the header" bit. The footer carries
        // only the "has a header" bit, and only when a header was written.
        return (withHeader ? apeFrame (size, 0xa0000000u) : std::string()) + item + apeFrame (size, withHeader ? 0x80000000u : 0);
    }

    /** An APE footer alone, whose size reaches back into the audio before it. */
    std::string falseApeFooter() { return apeFrame (1000, 0); }

    /** `bytes` as the render tool's reader takes a file, held in memory. */
    std::shared_ptr<tools::InputFile> fileInMemory (const std::string& bytes)
    {
        // An anonymous in-memory file, so the reader is given a real descriptor without touching
        // the disk.
        const auto descriptor = ::memfd_create ("input", MFD_CLOEXEC);
        // A short or failed write returns null, which the caller asserts against.
        if (descriptor < 0 || ::write (descriptor, bytes.data(), bytes.size()) != (ssize_t) bytes.size())
            return nullptr;
        // The descriptor goes to the reader together with the whole byte count.
        return std::make_shared<tools::InputFile> (descriptor, true, 0, (juce::int64) bytes.size());
    }

    // The IEEE bits of `value`, stored little-endian as a WAV float data chunk holds them.
    std::string floatBytes (float value)
    {
        std::uint32_t word;
        std::memcpy (&word, &value, 4);
        return le32 (word);
    }

    // One foreign file, together with either the refusal it must get or the clean file whose
    // render it must match.
    struct Case
    {
        // Shown by SCOPED_TRACE when any check for this case fails.
        const char* what;
        std::string bytes;
        const char* refusal;       ///< after "cannot read ..."; null when the file renders
        const std::string* holds;  ///< the file whose samples it must render; the plain WAV when null
        int mayEndEarlier = 0;     ///< frames of those it may leave out at the end
    };
} // namespace

// Each case is rendered and then either checked for a one-line refusal or compared, byte for byte,
// with the render of the file that holds the same samples.
TEST (RenderForeignFiles, RenderTheSamplesTheyHoldOrAreRefusedWithTheFault)
{
    // Holds the FLAC and Ogg files written by JUCE while their bytes are read back; the folder is
    // removed when the test ends.
    TempFolder temp;
    // Both come from Random(7), so otherNoise is the first half of noise: a second data chunk that
    // differs only in its length.
    const auto noise = noiseFrames16 (frames), otherNoise = noiseFrames16 (frames / 2);
    const auto bigEndianNoise = noiseFrames16 (frames, true);
    const auto plain = wavFile ({ wavFormat (2, 16), wavChunk ("data", noise) });
    // 7200 frames of 16-bit stereo make 28800 bytes, which are 4800 frames of 24-bit stereo at 6
    // bytes each.
    const auto noise24 = noiseFrames16 (frames * 3 / 2);  // the bytes of as many 24-bit frames
    const auto plain24 = wavFile ({ wavFormat (2, 24), wavChunk ("data", noise24) });
    const auto format = wavFormat (2, 16);

    // A streaming writer's file: the header's sizes left at 0, the samples after it.
    const auto streamed = "RIFF" + le32 (0) + "WAVE" + format + "data" + le32 (0) + noise;

    // The writers are local objects because noiseWrittenBy takes the format by reference.
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    // 4800 frames in JUCE's default block size make two FLAC frames, which the size check below
    // relies on.
    const auto flac = noiseWrittenBy (flacFormat, temp, frames);
    // 96000 frames, so that the stream spans many Ogg pages and its last page carries a position
    // worth changing.
    const auto ogg = noiseWrittenBy (oggFormat, temp, 20 * frames);

    // Rewrites only the 36-bit total in the stream info; the frames themselves are left as they
    // were written.
    const auto flacWithLength = [&flac] (std::uint64_t totalSamples)
    {
        auto bytes = flac;
        patchFlacStreamInfo (bytes, {}, totalSamples);
        return bytes;
    };
    // A total of 0 is how FLAC's stream info says that the length is unknown.
    const auto flacOfUnknownLength = flacWithLength (0);
    // Also has its MD5 signature zeroed below, which FLAC uses to mean that no signature was
    // computed.
    auto flacAsFromAPipe = flacOfUnknownLength;
    // The MD5 signature starts 18 bytes into the stream info, past "fLaC" and the 4-byte block
    // header, and runs for 16 bytes.
    flacAsFromAPipe.replace (8 + 18, 16, 16, '\0');
    // The frame starts found in the intact file stay valid for flacOfUnknownLength and
    // withWrongSignature, since both change bytes in place without changing the length.
    const auto flacBlocks = flacFrames (flac);
    // Frame 0 holds 4096 frames and frame 1 holds the remaining 704, which is why one refusal
    // below speaks of skipping "from frame 0 to frame 4096".
    ASSERT_EQ (flacBlocks.size(), 2u);
    auto withWrongSignature = flac;
    // Inverting the first byte of the signature is enough to make it disagree with the decoded
    // audio.
    withWrongSignature[8 + 18] = (char) ~withWrongSignature[8 + 18];
    const auto secondFlac = noiseWrittenBy (flacFormat, temp, 2 * frames);
    // The unknown-length cut below drops the last 1000 bytes, which ends the file inside frame 1;
    // the message names where that frame starts.
    const auto endsInsideItsLastFrame = "is cut short: it ends inside a frame at byte " + std::to_string (flacBlocks[1]);

    // 8-bit mono of odd length, with its pad byte; samples that end in what looks like a tag.
    const auto oddBytes = noise.substr (0, 4801);
    // 4801 bytes of 8-bit mono are 4801 frames, and wavChunk adds the pad byte that this odd size
    // needs before the list chunk.
    const auto padded8 = wavFile ({ wavFormat (1, 8), wavChunk ("data", oddBytes), wavChunk ("LIST", "INFOxxxx") });
    // 128 bytes of audio are swapped for an ID3v1 tag inside the data chunk, so those bytes belong
    // to the samples and are not a trailer.
    const auto endsLikeATag = wavFile ({ format, wavChunk ("data", noise.substr (0, noise.size() - 128) + id3v1Tag()) });

    // The granule position sits at offset 6 of an Ogg page as 8 little-endian bytes; reading from
    // byte 7 down to byte 0 assembles it.
    const auto lastOggPosition = [&ogg]
    {
        std::uint64_t position = 0;
        for (int i = 7; i >= 0; --i)
            position = position << 8 | (std::uint8_t) ogg[oggPages (ogg).back() + 6 + (size_t) i];
        return position;
    };
    const auto oggWithLastPosition = [&ogg] (std::uint64_t position)
    {
        auto bytes = ogg;
        const auto last = oggPages (bytes).back();
        // The new position is written back as two little-endian halves, low word first, matching
        // the layout read above.
        bytes.replace (last + 6, 8, le32 ((std::uint32_t) position) + le32 ((std::uint32_t) (position >> 32)));
        // The page checksum covers the whole page, so without rewriting it a reader would reject
        // the page rather than its position.
        fixOggChecksum (bytes, last);
        return bytes;
    };

    // Ten bytes of an 80-bit extended float: the sign and 15-bit exponent, then the 64-bit
    // mantissa with its explicit leading bit.
    const auto extended = [] (std::uint32_t signAndExponent, std::uint64_t mantissa)
    { return be16 (signAndExponent) + be32 ((std::uint32_t) (mantissa >> 32)) + be32 ((std::uint32_t) mantissa); };
    // Only the rate bytes vary between these files; 2 channels, 4800 frames and 16 bits stay
    // fixed, so each refusal can only come from the rate.
    const auto aiffAtRate = [&] (const std::string& rate)
    { return aiffFile ({ aiffCommonWithRateBytes (2, frames, 16, rate), aiffSound (bigEndianNoise) }); };

    // Refusals are matched as substrings, so each needs only its distinctive part. For example,
    // plain holds 19200 data bytes; cutting 100 leaves 19100, which is 4775 frames, and the
    // 128-byte tag that follows must not be counted as 32 more. The negative rate has exponent
    // 16383 + 15 and mantissa 44100 shifted up by 48, which puts its top bit at bit 63: the value
    // is 44100 with the sign set.
    const Case cases[] {
        // WAV
        { "WAV: a float format with 16-bit samples", wavFile ({ wavFormat (2, 16, 48000, 3), wavChunk ("data", noise) }),
          "its header says float samples of 16 bits, which no float format has", nullptr },
        { "WAV: an extensible float format with 24-bit samples",
          wavFile ({ wavExtensibleFormat (2, 24, 3, true), wavChunk ("data", noise.substr (0, 24000)) }),
          "its header says float samples of 24 bits", nullptr },
        { "WAV: the same format chunk twice", wavFile ({ format, format, wavChunk ("data", noise) }), nullptr, nullptr },
        { "WAV: a second format chunk at 44.1 kHz", wavFile ({ format, wavFormat (2, 16, 44100), wavChunk ("data", noise) }),
          "its two \"fmt \" chunks disagree", nullptr },
        { "WAV: a second data chunk of other samples", wavFile ({ format, wavChunk ("data", noise), wavChunk ("data", otherNoise) }),
          "its two \"data\" chunks disagree", nullptr },
        { "WAV: a RIFF size smaller than the header", "RIFF" + le32 (4) + plain.substr (8), nullptr, nullptr },
        { "WAV: RIFF and data sizes left at 0", streamed, nullptr, nullptr },
        { "WAV: a data size of 0xFFFFFFFF", "RIFF" + le32 (0xffffffffu) + "WAVE" + format + "data" + le32 (0xffffffffu) + noise, nullptr,
          nullptr },
        { "WAV: a data size of 0x7FFFF000, as sox and this tool write a stream",
          "RIFF" + le32 (0x7ffff024u) + "WAVE" + format + "data" + le32 (0x7ffff000u) + noise, nullptr, nullptr },
        { "WAV: 24-bit stereo with sox's stream size rounded down to whole frames",
          "RIFF" + le32 (0x7fffeffcu + 36) + "WAVE" + wavFormat (2, 24) + "data" + le32 (0x7fffeffcu) + noise24, nullptr,
          &plain24 },
        { "WAV: a data size left at 0, the samples, then a list chunk",
          "RIFF" + le32 (0) + "WAVE" + format + "data" + le32 (0) + noise + wavChunk ("LIST", "INFOISFT" + le32 (6) + "sox 1"), nullptr,
          nullptr },
        { "WAV: an empty data chunk before a list chunk", wavFile ({ format, wavChunk ("data", {}), wavChunk ("LIST", "INFOxxxx") }),
          "holds no audio frames", nullptr },
        { "WAV: cut inside its format chunk", plain.substr (0, 26), "its \"fmt \" chunk is cut short (6 of 16 bytes)", nullptr },
        { "WAV: bytes that are no chunk, claiming 4 GB", wavFile ({ format, std::string (4, '\xf7') + le32 (0xfffffff0u), wavChunk ("data", noise) }),
          "it is damaged at byte 36, where no chunk starts", nullptr },
        { "WAV: bytes that are no chunk before the data, an ID3v1 tag after it",
          wavFile ({ format, std::string (4, '\xf7') + le32 (0xfffffff0u), wavChunk ("data", noise) }) + id3v1Tag(),
          "it is damaged at byte 36, where no chunk starts", nullptr },
        // By less than the tag takes, which would otherwise play as samples.
        { "WAV: cut short by 100 bytes, then an ID3v1 tag", plain.substr (0, plain.size() - 100) + id3v1Tag(),
          "is cut short: its header promises 4800 frames, the file holds 4775", nullptr },
        { "WAV: a list chunk after the data that claims 300 bytes more than the file holds",
          wavFile ({ format, wavChunk ("data", noise), wavChunk ("LIST", "INFOISFT" + le32 (6) + "sox 1" + std::string (1, '\0'), 318) }),
          nullptr, nullptr },
        { "WAV: an 8-bit mono data chunk of odd size without its pad byte, then a list chunk",
          wavFile ({ wavFormat (1, 8), "data" + le32 (4801) + oddBytes, wavChunk ("LIST", "INFOxxxx") }), nullptr, &padded8 },
        { "WAV: an odd chunk without its pad byte before the data",
          wavFile ({ format, "LIST" + le32 (15) + "INFOINAM" + le32 (5) + "odd", wavChunk ("data", noise) }), nullptr, nullptr },
        { "WAV: a RIFF size that ends after the data, then a data chunk of other samples", plain + wavChunk ("data", otherNoise),
          nullptr, nullptr },
        { "WAV: samples whose last 128 bytes begin as an ID3v1 tag does", endsLikeATag, nullptr, &endsLikeATag },

        // AIFF
        { "AIFF: the same common chunk twice",
          aiffFile ({ aiffCommon (2, frames, 16), aiffCommon (2, frames, 16), aiffSound (bigEndianNoise) }), nullptr, nullptr },
        { "AIFF: a second common chunk at 44.1 kHz",
          aiffFile ({ aiffCommon (2, frames, 16), aiffCommon (2, frames, 16, 44100), aiffSound (bigEndianNoise) }),
          "its two \"COMM\" chunks disagree", nullptr },
        { "AIFF: a second sound chunk of other samples",
          aiffFile ({ aiffCommon (2, frames, 16), aiffSound (bigEndianNoise), aiffSound (noiseFrames16 (frames / 2, true)) }),
          "its two \"SSND\" chunks disagree", nullptr },
        { "AIFF: a common chunk of 16 bytes",
          aiffFile ({ aiffChunk ("COMM", aiffCommon (2, frames, 16).substr (8, 16)), aiffSound (bigEndianNoise) }),
          "its \"COMM\" chunk is cut short (16 of 18 bytes)", nullptr },
        { "AIFC: a common chunk that does not say how its samples are coded",
          aiffFile ({ aiffCommon (2, frames, 16), aiffSound (bigEndianNoise) }, "AIFC"),
          "its \"COMM\" chunk is cut short before the coding of its samples (18 of 22 bytes)", nullptr },
        { "AIFF: samples 2 GB into the sound chunk",
          aiffFile ({ aiffCommon (2, frames, 16), aiffChunk ("SSND", be32 (0x80000000u) + be32 (0) + bigEndianNoise) }),
          "its sound chunk's samples start past its end", nullptr },
        { "AIFF: 0xFFFFFFFF frames", aiffFile ({ aiffCommon (2, 0xffffffffu, 16), aiffSound (bigEndianNoise) }),
          "is cut short: its header promises 4294967295 frames, the file holds 4800", nullptr },
        { "AIFF: a rate that is no number", aiffAtRate (extended (0x7fff, 0xc000000000000000ull)), "its rate is not a number", nullptr },
        { "AIFF: an infinite rate", aiffAtRate (extended (0x7fff, 0x8000000000000000ull)), "its rate is infinite", nullptr },
        { "AIFF: a rate of 0", aiffAtRate (std::string (10, '\0')), "its rate of 0 Hz is outside", nullptr },
        { "AIFF: a negative rate", aiffAtRate (extended (0x8000 | (16383 + 15), 0xac44ull << 48)), "its rate of -44100 Hz is outside",
          nullptr },

        // FLAC and Ogg Vorbis, against the same file with its header intact
        { "FLAC: a stream info that gives no length", flacOfUnknownLength, nullptr, &flac },
        { "FLAC: a stream info that gives fewer frames than the stream holds", flacWithLength (3800),
          "its header says 3800 frames, its stream holds 4800", nullptr },
        { "FLAC: cut short, then an ID3v1 tag", flac.substr (0, flac.size() - 1000) + id3v1Tag(), "is cut short: its header promises 4800 frames",
          nullptr },
        { "FLAC: its first block left out, then an ID3v1 tag", flac.substr (0, flacBlocks[0]) + flac.substr (flacBlocks[1]) + id3v1Tag(),
          "its stream skips from frame 0 to frame 4096", nullptr },
        { "FLAC: of unknown length, cut short, then an ID3v1 tag", flacOfUnknownLength.substr (0, flac.size() - 1000) + id3v1Tag(),
          endsInsideItsLastFrame.c_str(), nullptr },
        { "FLAC: every block whole, the MD5 signature wrong, then an ID3v1 tag", withWrongSignature + id3v1Tag(),
          "its audio does not match its header's MD5 signature", nullptr },
        // Once every frame it promises has decoded, a second stream is bytes after its audio.
        { "FLAC: a second whole stream appended", flac + secondFlac, nullptr, &flac },
        { "FLAC: the MD5 signature wrong, then a second whole stream", withWrongSignature + secondFlac,
          "its audio does not match its header's MD5 signature", nullptr },
        { "FLAC: of unknown length, then a second whole stream", flacOfUnknownLength + secondFlac, "lost sync after 4800 frames",
          nullptr },
        // A footer alone is no tag, however far back its size reaches: here to the last frame of a
        // stream as flac writes it into a pipe.
        { "FLAC: of unknown length and without an MD5 signature, then an APE footer whose size reaches back to its last frame",
          flacAsFromAPipe + apeFrame ((std::uint32_t) (flac.size() - flacBlocks[1]) + 32, 0), "lost sync after 4800 frames", nullptr },
        // Without the last position a decoder cannot tell how much of the last block to keep;
        // libvorbis keeps less of it, as oggdec and sox do.
        { "Ogg: a last page at position 0", oggWithLastPosition (0), nullptr, &ogg, 2048 },
        { "Ogg: a last page at no position", oggWithLastPosition (~0ull), nullptr, &ogg },
        { "Ogg: a last page that ends the stream 100 frames early", oggWithLastPosition (lastOggPosition() - 100), nullptr, &ogg, 100 },
    };

    // input is rewritten for each case, and the reference render, once made, is kept in the map.
    const auto input = temp.file ("in"), output = temp.file ("out.wav"), reference = temp.file ("reference.wav");
    // Keyed by the `holds` pointer, with null standing for plain, so each clean file is rendered
    // only once however many cases share it.
    std::map<const std::string*, std::string> renders;
    const auto renderOf = [&] (const std::string* holds)
    {
        // The reference is rendered from the clean file written into `input`, which is why the
        // case's bytes are written only after renderOf has returned.
        if (! renders.contains (holds))
        {
            writeBytes (input, holds != nullptr ? *holds : plain);
            const auto run = renderDry (input, reference);
            EXPECT_EQ (run.exitCode, 0) << run.output;
            renders[holds] = audioOf (reference);
        }
        // Returns a copy, so later insertions into the map do not affect the caller.
        return renders[holds];
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A refused case needs no reference, so none is rendered for it.
        const auto expected = c.refusal == nullptr ? renderOf (c.holds) : std::string();
        writeBytes (input, c.bytes);
        // Removed first, so the check below that refusals leave no output cannot pass on a file
        // left by the case before.
        output.deleteFile();
        const auto run = renderDry (input, output);

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_TRUE (run.output.contains (c.refusal)) << run.output;
            // A refusal must be a single line under the tool's prefix: once trimmed, the output
            // holds no newline.
            EXPECT_TRUE (run.output.startsWith ("vellaris-render: ") && run.output.trim().indexOfChar ('\n') < 0) << run.output;
            EXPECT_FALSE (output.exists());
            continue;
        }

        ASSERT_EQ (run.exitCode, 0) << run.output;
        // At 8 bytes per rendered frame the reference must reach at least 4800 frames, so an empty
        // or short reference cannot make the prefix check below pass trivially.
        EXPECT_GE (expected.size(), (size_t) frames * 8);
        const auto got = audioOf (output);
        // With mayEndEarlier at 0, shortest is the whole reference. A longer render then fails the
        // equality, since substr stops at expected's end, so only an exact match passes. The Ogg
        // case at position 0 may instead be up to 2048 × 8 bytes short.
        const auto shortest = expected.size() - (size_t) c.mayEndEarlier * 8;
        EXPECT_TRUE (got.size() >= shortest && got == expected.substr (0, got.size()))
            << got.size() << " bytes of audio against " << expected.size();
    }
}

// Each clean source is rendered with each trailer appended, once by path and once through a pipe,
// and the note, the refusal or the samples are checked against what the source's end calls for.
TEST (RenderForeignFiles, BytesAfterTheAudioAreLeftUnreadWithANote)
{
    TempFolder temp;
    juce::FlacAudioFormat flacFormat;
    const auto noise = noiseFrames16 (frames);

    // Both buffers draw from one Random(11), interleaved per frame, so their contents depend on
    // the order of these three calls.
    juce::AudioBuffer<float> floats (2, frames), mono (1, frames);
    juce::Random random (11);
    for (int i = 0; i < frames; ++i)
    {
        floats.setSample (0, i, random.nextFloat() - 0.5f);
        floats.setSample (1, i, random.nextFloat() - 0.5f);
        mono.setSample (0, i, random.nextFloat() - 0.5f);
    }
    const auto flacFile = temp.file ("mono24.flac");
    writeWith (flacFormat, flacFile, mono, 24);
    // A mono 24-bit FLAC written by JUCE, whose MD5 signature is zeroed on the next line.
    auto flac24WithoutSignature = bytesOfFile (flacFile);
    flac24WithoutSignature.replace (8 + 18, 16, 16, '\0');
    auto flacOfUnknownLength = noiseWrittenBy (flacFormat, temp, frames);
    // Only the total is cleared; this file keeps its MD5 signature.
    patchFlacStreamInfo (flacOfUnknownLength, {}, 0);

    // Where a file's audio ends: where its header says, at the end of the file (a WAV data size
    // left open, which takes bytes that are no tag for more of its sound), or at the last frame of
    // a FLAC stream that does not say its length.
    enum class End
    {
        // The data size or frame count in the header marks the end, and anything after it is a
        // trailer.
        saidByTheHeader,
        // A WAV data size left at 0 leaves the audio running to the file's end, taking in any
        // trailer that is not a recognised tag.
        atTheFileEnd,
        // A FLAC stream without a total ends at its last whole frame, so bytes after it are either
        // a known tag or damage.
        atTheLastFrame
    };
    // A clean file, together with the way its end is found.
    struct Source
    {
        const char* what;
        std::string bytes;
        End end = End::saidByTheHeader;
    };
    // The 8-bit source holds 4801 one-byte frames, and the 24-bit mono source 14400 bytes, which
    // are 4800 frames.
    const Source sources[] {
        { "8-bit mono WAV of odd length", wavFile ({ wavFormat (1, 8), wavChunk ("data", noise.substr (0, frames + 1)) }) },
        { "16-bit stereo WAV", wavFile ({ wavFormat (2, 16), wavChunk ("data", noise) }) },
        { "24-bit mono WAV", wavFile ({ wavFormat (1, 24), wavChunk ("data", noise.substr (0, frames * 3)) }) },
        { "32-bit float stereo WAV", wavFile ({ wavFormat (2, 32, 48000, 3), wavChunk ("data", floatFrames (floats)) }) },
        { "16-bit stereo WAV with its sizes left at 0", "RIFF" + le32 (0) + "WAVE" + wavFormat (2, 16) + "data" + le32 (0) + noise,
          End::atTheFileEnd },
        { "16-bit stereo FLAC", noiseWrittenBy (flacFormat, temp, frames) },
        { "24-bit mono FLAC without an MD5 signature", flac24WithoutSignature },
        { "16-bit stereo FLAC of unknown length", flacOfUnknownLength, End::atTheLastFrame },
    };

    // Continues the same Random(11) after the samples above, so these 500 bytes are the same on
    // every run.
    std::string garbage;
    for (int i = 0; i < 500; ++i)
        garbage += (char) random.nextInt (256);

    // Bytes appended to each source, together with the note the tool must print about them.
    struct Trailer
    {
        const char* what;
        std::string bytes;
        juce::String note;  ///< after the file's name
        bool isTag = true;  ///< one a stream that does not say its length is read with
    };
    // 82 bytes with the header and 50 without, as worked out in apeTag.
    const auto apeBytes = juce::String ((int) apeTag().size()), headlessApeBytes = juce::String ((int) apeTag (false).size());
    // A note that ends in "\n" right after "left unread" means the tool must name no kind of
    // trailer. The false APE footer is only its 32 bytes: its size of 1000 reaches into the audio,
    // so it is not taken as a tag.
    const Trailer trailers[] {
        { "an ID3v1 tag", id3v1Tag(), "has 128 bytes after its audio, left unread: an ID3v1 tag" },
        { "an APEv2 tag", apeTag(), "has " + apeBytes + " bytes after its audio, left unread: an APEv2 tag" },
        { "an APEv2 tag without its header", apeTag (false),
          "has " + headlessApeBytes + " bytes after its audio, left unread: an APEv2 tag" },
        { "an APEv2 tag and an ID3v1 tag", apeTag() + id3v1Tag(),
          "has " + juce::String ((int) (apeTag() + id3v1Tag()).size()) + " bytes after its audio, left unread: an APEv2 tag and an ID3v1 tag" },
        { "zero padding", std::string (4096, '\0'), "has 4096 bytes after its audio, left unread: zero padding", false },
        { "garbage", garbage, "has 500 bytes after its audio, left unread\n", false },
        { "a stray byte", "\x07", "has 1 byte after its audio, left unread\n", false },
        { "an APE footer whose size reaches into the audio", falseApeFooter(), "has 32 bytes after its audio, left unread\n", false },
    };

    const auto input = temp.file ("in"), output = temp.file ("out.wav");
    // Without --quiet, so that the note about trailing bytes reaches the output; the paths are
    // single-quoted for the shell.
    const auto render = [&] (const std::string& bytes, bool throughAPipe)
    {
        writeBytes (input, bytes);
        output.deleteFile();
        const auto options = " -o " + output.getFullPathName().quoted ('\'') + " --set mix=0 --compensate-latency --tail 0";
        // Through `cat |` the tool reads "-" as standard input, which it cannot seek, so the end
        // of the audio must be found without looking ahead in the file.
        return throughAPipe ? runLimited ("cat " + input.getFullPathName().quoted ('\'') + " | " + renderTool.quoted ('\'') + " -i -" + options)
                            : runLimited (renderTool.quoted ('\'') + " -i " + input.getFullPathName().quoted ('\'') + options);
    };

    // Always renders by path, since it only serves to build the expected audio.
    const auto audioOfBytes = [&] (const std::string& bytes)
    {
        const auto run = render (bytes, false);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return audioOf (output);
    };

    for (const auto& source : sources)
    {
        // The source without a trailer gives both the expected audio and the proof that a clean
        // file gets no note.
        const auto clean = render (source.bytes, false);
        ASSERT_EQ (clean.exitCode, 0) << source.what << ": " << clean.output;
        EXPECT_FALSE (clean.output.contains ("after its audio")) << clean.output;
        const auto expected = audioOf (output);

        for (const auto& trailer : trailers)
        {
            // The trailer's whole frames played after the clean file's, as a plain file holds them.
            const auto wholeFrames = trailer.bytes.substr (0, trailer.bytes.size() / 4 * 4);
            // Only a WAV with its sizes left at 0 plays the trailer as sound, so only then is a
            // reference needed. Whole 16-bit stereo frames are 4 bytes each, so the 500 garbage
            // bytes give 125 frames, the stray byte gives none and the false footer gives 8.
            const auto asSound = source.end == End::atTheFileEnd && ! trailer.isTag
                                   ? audioOfBytes (wavFile ({ wavFormat (2, 16), wavChunk ("data", noise + wholeFrames) }))
                                   : std::string();

            for (const bool throughAPipe : { false, true })
            {
                // Names the source, the trailer and the way of reading, since the same checks run
                // 8 × 8 × 2 times.
                SCOPED_TRACE (juce::String (source.what) + " with " + trailer.what + (throughAPipe ? ", through a pipe" : ", by path"));
                const auto run = render (source.bytes + trailer.bytes, throughAPipe);
                // The name the tool uses for its input in messages: the quoted path, or "standard
                // input" for a pipe.
                const auto name = throughAPipe ? juce::String ("standard input") : "input \"" + input.getFullPathName() + "\"";

                // Without a length, a decoder cannot tell bytes it does not recognise from damage.
                if (source.end == End::atTheLastFrame && ! trailer.isTag)
                {
                    // A FLAC stream of unknown length followed by bytes that are no tag must be
                    // refused with the frame count where sync was lost.
                    EXPECT_EQ (run.exitCode, 1) << run.output;
                    EXPECT_TRUE (run.output.contains (name + ": lost sync after 4800 frames")) << run.output;
                    EXPECT_FALSE (output.exists());
                    continue;
                }

                ASSERT_EQ (run.exitCode, 0) << run.output;
                if (source.end == End::atTheFileEnd && ! trailer.isTag)
                {
                    EXPECT_FALSE (run.output.contains ("after its audio")) << run.output;
                    EXPECT_TRUE (audioOf (output) == asSound) << audioOf (output).size() << " bytes of audio against " << asSound.size();
                    continue;
                }

                // The note comes after the tool's prefix and the input's name, and the audio must
                // match the clean file's, with no trailing byte rendered.
                EXPECT_TRUE (run.output.contains ("vellaris-render: " + name + " " + trailer.note)) << run.output;
                EXPECT_TRUE (audioOf (output) == expected) << audioOf (output).size() << " bytes of audio against " << expected.size();
            }
        }
    }

    // --quiet leaves the note out too.
    writeBytes (input, sources[1].bytes + id3v1Tag());
    EXPECT_EQ (renderDry (input, output).output, "");
}

// Every possible cut of a three-frame FLAC stream of unknown length is opened with and without an
// MD5 signature and a trailing tag. Only cuts at a frame boundary may read; all other cuts must be
// refused as ending inside a frame.
TEST (RenderForeignFiles, AFlacStreamOfUnknownLengthIsWholeOnlyWhereItEndsAtAFramesEnd)
{
    TempFolder temp;
    juce::FlacAudioFormat flacFormat;

    // Quiet mono noise in blocks of 1152 frames (the writer's lowest compression but one, since 0
    // leaves its own default): three short frames.
    constexpr int length = 3000;
    // Samples between -8 and 8 in 16-bit steps, small enough that frames stay short and the cuts
    // below stay few.
    juce::AudioBuffer<float> quiet (1, length);
    juce::Random random (5);
    for (int i = 0; i < length; ++i)
        quiet.setSample (0, i, (float) (random.nextInt (17) - 8) / 32768.0f);
    // Quality option 1, per the comment above, gives blocks of 1152 frames: 3000 frames make
    // frames of 1152, 1152 and 696.
    writeWith (flacFormat, temp.file ("quiet.flac"), quiet, 16, 1);
    auto withSignature = bytesOfFile (temp.file ("quiet.flac"));
    patchFlacStreamInfo (withSignature, {}, 0);
    auto withoutSignature = withSignature;
    withoutSignature.replace (8 + 18, 16, 16, '\0');
    // Found in the signed copy; the unsigned one differs only inside the signature, so the frame
    // starts are the same.
    const auto blocks = flacFrames (withSignature);
    ASSERT_EQ (blocks.size(), 3u);

    // Every cut from the first frame on, read as the render tool reads its input.
    std::vector<std::string> faults;
    // Four variants: signed or not, each with and without an ID3v1 tag after the cut.
    for (const bool hasSignature : { false, true })
        for (const auto& tag : { std::string(), id3v1Tag() })
        {
            const auto& stream = hasSignature ? withSignature : withoutSignature;
            // At each frame boundary, the frames a reader may return: 1152 at frame 1, 2304 at
            // frame 2 and all 3000 at the stream's end.
            const std::map<size_t, int> framesBefore { { blocks[1], 1152 }, { blocks[2], 2304 }, { stream.size(), length } };

            // From the first frame's start, where the stream holds no audio, through every byte up
            // to the whole stream.
            for (auto cut = blocks[0]; cut <= stream.size(); ++cut)
            {
                // Read in memory through the tool's own opening code rather than by running the
                // tool, so that thousands of cuts stay cheap.
                const auto file = fileInMemory (stream.substr (0, cut) + tag);
                ASSERT_NE (file, nullptr);
                // The messages use the name passed here, which is why the expected strings start
                // with "it".
                const auto opened = tools::openAudioFile (file, "it");
                // upper_bound finds the first frame start past the cut, and the one before it is
                // the frame the cut falls in; since cut starts at blocks[0], such a frame always
                // exists.
                const auto frameStart = *std::prev (std::upper_bound (blocks.begin(), blocks.end(), cut));

                // The default covers cuts inside a frame. For example, a cut one byte past
                // blocks[2] names blocks[2].
                juce::String expected = "it is cut short: it ends inside a frame at byte " + juce::String ((juce::int64) frameStart);
                if (cut == blocks[0])
                    expected = "it holds no audio frames";
                else if (hasSignature && framesBefore.contains (cut) && cut < stream.size())
                    expected = "cannot read it: its audio does not match its header's MD5 signature";
                else if (framesBefore.contains (cut))
                    expected = "reads " + juce::String (framesBefore.at (cut)) + " frames";

                // The result is put in the same words as the expectation, so both outcomes compare
                // as one string.
                const auto got = opened.reader != nullptr ? "reads " + juce::String (opened.reader->lengthInSamples) + " frames"
                                                          : opened.error;
                // Mismatches are collected rather than checked one by one, so a fault shows once
                // with a count instead of once per cut.
                if (got != expected)
                    faults.push_back ((juce::String (hasSignature ? "signed" : "unsigned") + (tag.empty() ? "" : ", tagged") + ", cut at "
                                       + juce::String ((juce::int64) cut) + ": " + got + ", not " + expected)
                                          .toStdString());
            }
        }
    // GoogleTest streams the message only on failure, so front() is reached only when faults holds
    // at least one entry.
    EXPECT_TRUE (faults.empty()) << faults.size() << " cuts read otherwise, the first: " << faults.front();

    // The tool says so, by path and from standard input.
    const auto input = temp.file ("cut.flac");
    // Cut one byte into the third frame, then tagged, so the tool must report the frame at
    // blocks[2].
    writeBytes (input, withoutSignature.substr (0, blocks[2] + 1) + id3v1Tag());
    const auto output = temp.file ("out.wav");
    const auto path = input.getFullPathName().quoted ('\'');
    for (const auto& [name, source] : { std::pair { "input \"" + input.getFullPathName() + "\"", "-i " + path },
                                        std::pair { juce::String ("standard input"), "-i - < " + path } })
    {
        // "exec" replaces the shell with the tool, so the exit code and output are the tool's own.
        // Without --quiet, the one refusal line must be the whole output.
        const auto run = runLimited ("exec " + renderTool.quoted ('\'') + " -o " + output.getFullPathName().quoted ('\'') + " " + source);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_EQ (run.output, "vellaris-render: " + name + " is cut short: it ends inside a frame at byte "
                                   + juce::String ((juce::int64) blocks[2]) + "\n");
        EXPECT_FALSE (output.exists());
    }
}

// Two Ogg streams chained in one file must render as each stream rendered alone, one after the
// other. A chain whose second stream starts before the first has ended must be refused.
TEST (RenderForeignFiles, AChainedOggFilePlaysEachStreamToItsOwnEnd)
{
    TempFolder temp;
    juce::OggVorbisAudioFormat oggFormat;
    // 14400 and 9600 frames, which together make the 5 × 4800 checked below.
    const auto first = noiseWrittenBy (oggFormat, temp, 3 * frames), second = noiseWrittenBy (oggFormat, temp, 2 * frames);
    const auto firstPages = oggPages (first), secondPages = oggPages (second);
    // The start of the first stream's last page, where both the trim and the interleaving are
    // made.
    const auto firstEnd = firstPages.back();

    // An end trim is the last page's position short of the frames its packets decode to.
    auto trimmed = first;
    // The last page's granule position, read little-endian from offset 6 as in the first test.
    std::uint64_t position = 0;
    for (int i = 7; i >= 0; --i)
        position = position << 8 | (std::uint8_t) first[firstEnd + 6 + (size_t) i];
    // 100 short of the frames the packets decode to, so the first stream must end 100 frames
    // early.
    position -= 100;
    trimmed.replace (firstEnd + 6, 8, le32 ((std::uint32_t) position) + le32 ((std::uint32_t) (position >> 32)));
    // Without a rewritten checksum the changed page would be rejected.
    fixOggChecksum (trimmed, firstEnd);

    // The second stream's first page before the first stream's last.
    const auto interleaved = first.substr (0, firstEnd) + second.substr (0, secondPages[1]) + first.substr (firstEnd)
                           + second.substr (secondPages[1]);

    const auto input = temp.file ("in.ogg"), output = temp.file ("out.wav");
    const auto render = [&] (const std::string& bytes, bool throughStandardInput)
    {
        writeBytes (input, bytes);
        output.deleteFile();
        // By path the run goes through renderDry, whose result is wrapped so both ways return the
        // same type.
        if (! throughStandardInput)
            return LimitedRun { renderDry (input, output) };
        // Redirected standard input with --quiet, the same options renderDry passes, so both ways
        // render alike.
        return runLimited ("exec " + renderTool.quoted ('\'') + " -i - -o " + output.getFullPathName().quoted ('\'')
                           + " --set mix=0 --compensate-latency --tail 0 --quiet < " + input.getFullPathName().quoted ('\''));
    };
    // Each stream rendered alone by path builds the expected audio of a chain.
    const auto audioAlone = [&] (const std::string& bytes)
    {
        const auto run = render (bytes, false);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return audioOf (output);
    };

    const auto secondAlone = audioAlone (second);
    const std::tuple<const char*, std::string, std::string> chains[] {
        { "the first stream whole", first + second, audioAlone (first) + secondAlone },
        { "the first stream trimmed by 100 frames", trimmed + second, audioAlone (trimmed) + secondAlone },
    };
    // 5 × 4800 frames at 8 bytes each: 192000 bytes for the two whole streams.
    ASSERT_EQ (std::get<2> (chains[0]).size(), (size_t) 5 * frames * 8);
    // The trimmed first stream leaves 23900 frames in all.
    ASSERT_EQ (std::get<2> (chains[1]).size(), (size_t) (5 * frames - 100) * 8);

    for (const bool throughStandardInput : { false, true })
    {
        for (const auto& [what, chain, expected] : chains)
        {
            SCOPED_TRACE (juce::String (what) + (throughStandardInput ? ", through standard input" : ""));
            const auto run = render (chain, throughStandardInput);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_TRUE (audioOf (output) == expected) << audioOf (output).size() << " bytes of audio against " << expected.size();
        }

        const auto run = render (interleaved, throughStandardInput);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        // The first stream's last page now follows the second stream's first page, so the new
        // stream is seen at firstEnd.
        EXPECT_TRUE (run.output.contains ("a stream begins at byte " + juce::String ((juce::int64) firstEnd)
                                          + " before the one before it has ended"))
            << run.output;
        EXPECT_FALSE (output.exists());
    }
}

// Float samples that are NaN or infinite must be counted in a note and rendered exactly as zeros
// in their place would be.
TEST (RenderForeignFiles, NonFiniteInputSamplesAreCountedAndPlayAsSilence)
{
    TempFolder temp;
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    // Both files are built in one loop, so they differ only at the spoilt samples.
    std::string samples, zeroed;
    for (int i = 0; i < 2 * frames; ++i)
    {
        const auto value = 0.25f * std::sin ((float) i * 0.01f);
        // i = 7, 1007, ..., 9007 among the 9600 interleaved values: 10 samples, the count the note
        // must give.
        const bool spoilt = i % 1000 == 7;
        // i % 3 picks the kind: 7 gives infinity, 1007 minus infinity and 2007 NaN, so all three
        // occur.
        samples += floatBytes (! spoilt ? value : i % 3 == 0 ? nan : i % 3 == 1 ? inf : -inf);
        zeroed += floatBytes (spoilt ? 0.0f : value);
    }

    const auto spoiltFile = temp.file ("spoilt.wav"), zeroedFile = temp.file ("zeroed.wav");
    writeBytes (spoiltFile, wavFile ({ wavFormat (2, 32, 48000, 3), wavChunk ("data", samples) }));
    writeBytes (zeroedFile, wavFile ({ wavFormat (2, 32, 48000, 3), wavChunk ("data", zeroed) }));

    // Both go through the same dry render, so their outputs can be compared byte for byte.
    const auto spoilt = renderDry (spoiltFile, temp.file ("spoilt-out.wav"));
    const auto clean = renderDry (zeroedFile, temp.file ("zeroed-out.wav"));
    ASSERT_EQ (spoilt.exitCode, 0) << spoilt.output;
    ASSERT_EQ (clean.exitCode, 0) << clean.output;
    EXPECT_TRUE (spoilt.output.contains ("the input holds 10 non-finite samples (NaN or infinite); they were played as silence"))
        << spoilt.output;
    EXPECT_FALSE (clean.output.contains ("non-finite")) << clean.output;
    // The spoilt render must equal the zeroed one, so each non-finite sample plays as silence.
    EXPECT_TRUE (audioOf (temp.file ("spoilt-out.wav")) == audioOf (temp.file ("zeroed-out.wav")));
}
} // namespace vellaris::testing
