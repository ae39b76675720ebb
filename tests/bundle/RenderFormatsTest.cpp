// The files vellaris-render reads and writes: input formats, standard input and output, the
// output's header, speaker mask and sample format, and latency compensation.
#include "RenderFiles.h"
#include "ToolRun.h"
#include "LayoutChoice.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace vellaris::testing
{
namespace
{
    // Loads the whole file into memory so tests can read header fields at fixed byte offsets with
    // wordAt.
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    // Reads four bytes at the offset as a little-endian unsigned word, the byte order of RIFF
    // fields; the caller must leave four bytes after the offset in the block, since nothing checks
    // the size.
    juce::uint32 wordAt (const juce::MemoryBlock& bytes, size_t offset)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + offset);
    }

    // Used wherever two files must hold the same audio, including the streamed cases below where
    // their full bytes may differ.
    std::string audioBytes (const juce::File& file) { return wavSamples (bytesOfFile (file)); }

    // Puts extra options after --output, so a caller's additions follow the fixed ones; "-" as
    // input reads standard input. The 0.1 s tail adds 4800 frames at 48000 Hz, which the length
    // checks below count on.
    juce::StringArray renderFrom (const juce::String& input, const juce::File& output, const juce::StringArray& extra = {})
    {
        juce::StringArray command { renderTool, "--input", input, "--tail", "0.1", "--output", output.getFullPathName() };
        command.addArray (extra);
        return command;
    }

    /** The peak of the summary line ("peak -3.01 dBFS, RMS ..."), in dBFS. */
    double summaryPeak (const juce::String& output)
    {
        // Takes the first line beginning "peak " and the token up to the next space, so "peak
        // -3.01 dBFS, RMS ..." gives -3.01.
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith ("peak "))
                return line.fromFirstOccurrenceOf ("peak ", false, false).upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        // With no summary line the result is far below any real peak, so a comparison against it
        // fails rather than passing by chance.
        return -1000.0;
    }

    /** Runs a command line through the shell, for its redirections. */
    ToolRun runShell (const juce::String& line) { return runTool ({ "sh", "-c", line }); }

    // Seed 7 makes every call return the same noise. Each sample is rounded to a multiple of
    // 1/32768 within [-0.5, 0.5), so it is held exactly by 24-bit integer and 64-bit float files,
    // and lossless inputs must decode to identical samples.
    juce::AudioBuffer<float> noiseBuffer (int channels, int length)
    {
        juce::AudioBuffer<float> noise (channels, length);
        juce::Random random { 7 };
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < length; ++i)
                noise.setSample (channel, i, std::round ((random.nextFloat() - 0.5f) * 32768.0f) / 32768.0f);
        return noise;
    }

    /** A WAV file of 64-bit float samples, written by hand: JUCE's writer has no such format. */
    void writeFloat64Wav (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        // RIFF size is 36 plus the audio bytes: "WAVE", the 24-byte fmt chunk and the 8-byte data
        // chunk header. For 2 channels and 9600 frames that is 153600 audio bytes and a RIFF size
        // of 153636. Format tag 3 is IEEE float; the byte rate and block align follow from 8 bytes
        // per sample at a fixed 48000 Hz.
        const int channels = audio.getNumChannels(), frames = audio.getNumSamples();
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + channels * frames * 8);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3);
        out.writeShort ((short) channels);
        out.writeInt (48000);
        out.writeInt (48000 * channels * 8);
        out.writeShort ((short) (channels * 8));
        out.writeShort (64);
        out.write ("data", 4);
        out.writeInt (channels * frames * 8);
        // Samples are interleaved frame by frame, channel 0 first, as WAV data requires.
        for (int i = 0; i < frames; ++i)
            for (int channel = 0; channel < channels; ++channel)
                out.writeDouble ((double) audio.getSample (channel, i));
        ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    }
} // namespace

// Renders a 24-bit WAV first; its output audio is the result every other lossless source must
// reproduce exactly.
TEST (RenderFormats, EveryLosslessInputFormatRendersLikeTheSameAudioInAWav)
{
    TempFolder temp;
    const auto noise = noiseBuffer (2, 9600);
    const auto reference = temp.file ("reference.wav");
    juce::WavAudioFormat wav;
    writeWith (wav, reference, noise, 24);

    const auto referenceRun = runTool (renderFrom (reference.getFullPathName(), temp.file ("reference-out.wav")));
    ASSERT_EQ (referenceRun.exitCode, 0) << referenceRun.output;
    const auto expected = audioBytes (temp.file ("reference-out.wav"));

    juce::FlacAudioFormat flac;
    juce::AiffAudioFormat aiff;
    writeWith (flac, temp.file ("in.flac"), noise, 24);
    writeWith (aiff, temp.file ("in.aiff"), noise, 24);
    writeFloat64Wav (temp.file ("in64.wav"), noise);

    // The name labels failures and also names each output file, with spaces made hyphens, so
    // "64-bit float WAV" writes 64-bit-float-WAV.wav.
    struct Case
    {
        const char* name;
        std::function<ToolRun (const juce::File& output)> run;
    };

    // The standard-input case passes "-" as the input and feeds the reference WAV through a shell
    // redirection, so it must match the reference render itself.
    const Case cases[] {
        { "FLAC", [&] (const juce::File& out) { return runTool (renderFrom (temp.file ("in.flac").getFullPathName(), out)); } },
        { "AIFF", [&] (const juce::File& out) { return runTool (renderFrom (temp.file ("in.aiff").getFullPathName(), out)); } },
        { "64-bit float WAV", [&] (const juce::File& out) { return runTool (renderFrom (temp.file ("in64.wav").getFullPathName(), out)); } },
        { "standard input", [&] (const juce::File& out)
          { return runShell (renderFrom ("-", out).joinIntoString (" ") + " < " + reference.getFullPathName().quoted()); } },
    };

    for (const auto& c : cases)
    {
        const auto output = temp.file (juce::String (c.name).replace (" ", "-") + ".wav");
        const auto run = c.run (output);
        ASSERT_EQ (run.exitCode, 0) << c.name << "\n" << run.output;
        EXPECT_TRUE (audioBytes (output) == expected) << c.name;
    }

    // Ogg Vorbis is lossy: only its length and rate are the reference's.
    juce::OggVorbisAudioFormat ogg;
    writeWith (ogg, temp.file ("in.ogg"), noise, 16);
    const auto oggRun = runTool (renderFrom (temp.file ("in.ogg").getFullPathName(), temp.file ("ogg.wav")));
    ASSERT_EQ (oggRun.exitCode, 0) << oggRun.output;
    // 9600 input frames plus the 0.1 s tail of 4800 frames; the samples are not compared because
    // Vorbis changes them.
    EXPECT_EQ (readWav (temp.file ("ogg.wav")).audio.getNumSamples(), 9600 + 4800);
}

TEST (RenderFormats, StandardOutputCarriesTheSameFileWithTrueSizesWhereItCanSeek)
{
    TempFolder temp;
    const auto file = temp.file ("file.wav");
    const auto streamed = temp.file ("streamed.wav");

    // Written with --output FILE, this is the byte-for-byte reference for the streamed copies.
    const auto toFile = runTool ({ renderTool, "--signal", "noise", "--seconds", "0.2", "--tail", "0.1", "--output", file.getFullPathName() });
    ASSERT_EQ (toFile.exitCode, 0) << toFile.output;

    struct Case
    {
        const char* what;
        juce::String redirection;
        bool trueSizes;
    };

    // Single quotes keep the shell from splitting or expanding the path.
    const auto quoted = streamed.getFullPathName().quoted ('\'');
    // Sizes can be written true only where the descriptor starts at offset 0 and can seek back: a
    // plain > truncation and a read-write open. A pipe cannot seek, and an append-mode descriptor
    // writes each byte at the end, so those keep placeholder sizes.
    const Case cases[] {
        { "a pipe", "| cat > " + quoted, false },
        { "a regular file", "> " + quoted, true },
        { "a file opened to append", ">> " + quoted, false },
        { "a file opened to read and write", "1<> " + quoted, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Deleting first makes each case start from an empty file; otherwise the append case would
        // add to the previous case's bytes.
        streamed.deleteFile();
        const auto run = runShell (renderTool.quoted() + " --signal noise --seconds 0.2 --tail 0.1 --output - " + c.redirection);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The summary must reach standard error, since standard output carries the audio;
        // run.output holds what the tool printed there.
        EXPECT_TRUE (run.output.contains ("non-finite 0")) << "the summary goes to standard error\n" << run.output;

        const auto header = bytesOf (streamed);
        const auto headerBytes = (size_t) render::WavWriter::headerBytesFor (2, 32);
        // The file must run past the header, so the wordAt reads below stay inside it.
        ASSERT_GT (header.getSize(), headerBytes);
        EXPECT_TRUE (audioBytes (streamed) == audioBytes (file));

        if (c.trueSizes)
        {
            EXPECT_TRUE (bytesOf (streamed) == bytesOf (file)) << "the same bytes as --output FILE writes";
        }
        else
        {
            // The sizes sox writes into a pipe, and reads back to the stream's end.
            EXPECT_EQ (wordAt (header, headerBytes - 4), 0x7ffff000u);
            EXPECT_EQ (wordAt (header, 4), 0x7ffff000u + headerBytes - 8);
        }
    }

    // A stream of unknown length reads back to its end, from a file or from standard input.
    const auto fromStreamed = runTool (renderFrom (streamed.getFullPathName(), temp.file ("again.wav"), { "--set", "mix=0" }));
    ASSERT_EQ (fromStreamed.exitCode, 0) << fromStreamed.output;
    // The last streamed copy holds 0.2 s of signal and 0.1 s of tail, 14400 frames; rendering it
    // again adds another 4800-frame tail.
    EXPECT_EQ (readWav (temp.file ("again.wav")).audio.getNumSamples(), 14400 + 4800);
}

TEST (RenderFormats, AClosedStandardStreamIsNeitherReadNorWritten)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav").getFullPathName().quoted ('\'');
    // exec replaces the shell with the tool, so the descriptors closed by each redirection are
    // closed in the tool itself.
    const auto tool = "exec " + renderTool.quoted ('\'');

    struct Case
    {
        const char* what;
        juce::String line;
        int exitCode;
        const char* message;
    };

    // Only an explicit "-" on a closed stream fails, with exit code 2 and a message; a closed
    // stream the tool is not told to use leaves exit code 0. An empty message always matches, so
    // those cases check the exit code alone.
    const Case cases[] {
        { "-o - with standard output closed", tool + " --signal noise --seconds 0.1 --output - >&-", 2,
          "--output - writes standard output, which is closed" },
        { "-i - with standard input closed", tool + " --input - --output " + output + " <&-", 2,
          "--input - reads standard input, which is closed" },
        { "a file with standard output closed", tool + " --signal noise --seconds 0.1 --tail 0 --output " + output + " >&-", 0, "" },
        { "a file with standard input closed", tool + " --signal noise --seconds 0.1 --tail 0 --output " + output + " <&-", 0,
          "non-finite 0" },
        { "-o - with standard error closed", tool + " --signal noise --seconds 0.1 --tail 0 --output - 2>&- > /dev/null", 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        temp.file ("out.wav").deleteFile();
        const auto run = runLimited (c.line, { 20, 1536 });
        // A tool blocked on a closed stream would run until the limit; timing out fails the case
        // before its exit code is judged.
        ASSERT_FALSE (run.timedOut) << run.output;
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;

        // Only successful cases that wrote out.wav are read back: 0.1 s with no tail is 4800
        // frames.
        if (c.exitCode == 0 && c.line.contains (output))
            EXPECT_EQ (readWav (temp.file ("out.wav")).audio.getNumSamples(), 4800);
    }
}

TEST (RenderFormats, StereoFloatIsAPlainFloatFileWithAFactChunk)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");
    // 0.05 s at 48000 Hz with no tail gives the 2400 frames checked below.
    const auto run = runTool ({ renderTool, "--signal", "noise", "--seconds", "0.05", "--tail", "0", "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // As sox and libsndfile write it: format 3 with no extension, then the frame count.
    const auto bytes = bytesOf (output);
    // The fmt chunk starts at byte 48 and its body at 56: tag and channel count share the word at
    // 56, bits per sample is the high half of the word at 68, and the extension size sits at 72.
    EXPECT_EQ (wordAt (bytes, 48), juce::ByteOrder::littleEndianInt ("fmt "));
    EXPECT_EQ (wordAt (bytes, 52), 18u);
    EXPECT_EQ (wordAt (bytes, 56), 3u | 2u << 16);
    EXPECT_EQ (wordAt (bytes, 68) >> 16, 32u);
    EXPECT_EQ (wordAt (bytes, 72) & 0xffff, 0u) << "no extension after the bit depth";
    // The fmt body of 18 bytes ends at 74, where the fact chunk begins; its size word is at 78 and
    // the frame count at 82.
    EXPECT_EQ (wordAt (bytes, 74), juce::ByteOrder::littleEndianInt ("fact"));
    EXPECT_EQ (wordAt (bytes, 82), 2400u);

    const auto written = readWav (output);
    EXPECT_TRUE (written.isFloat);
    EXPECT_EQ (written.audio.getNumSamples(), 2400);
}

struct MaskCase
{
    const char* layout;
    juce::uint32 mask;

    // Makes gtest print the layout name for a failing parameter instead of the struct's raw bytes.
    friend void PrintTo (const MaskCase& c, std::ostream* out) { *out << c.layout; }
};

class RenderSpeakerMask : public ::testing::TestWithParam<MaskCase>
{
};

TEST_P (RenderSpeakerMask, OutputIsExtensibleWithTheLayoutsMask)
{
    const auto [layout, mask] = GetParam();
    TempFolder temp;
    const auto output = temp.file ("out.wav");

    // Integer samples: stereo float takes the plain float format.
    const auto run = runTool ({ renderTool, "--signal", "impulse", "--seconds", "0.05", "--tail", "0.05", "--layout", layout,
                                "--bits", "24", "--output", output.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto bytes = bytesOf (output);
    EXPECT_EQ (wordAt (bytes, 48), juce::ByteOrder::littleEndianInt ("fmt "));
    // An extensible fmt body is 40 bytes with tag 0xFFFE; its channel mask sits 20 bytes into the
    // body, at 76.
    EXPECT_EQ (wordAt (bytes, 52), 40u);
    EXPECT_EQ (wordAt (bytes, 56) & 0xffff, 0xfffeu);
    EXPECT_EQ (wordAt (bytes, 76), mask);

    // JUCE's reader names a speaker for every channel from the mask (the back pair of a 7.1
    // file as Ls Rs, its own name for the 5.1 pair on those bits).
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (output.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // Every channel must get a speaker name; a zero mask gives a discrete layout instead.
    EXPECT_EQ (reader->getChannelLayout().size(), render::outputLayoutNamed (layout)->size());
    EXPECT_EQ (reader->getChannelLayout().isDiscreteLayout(), mask == 0) << reader->getChannelLayout().getDescription();
}

// 7.1.4: L R C Lfe, back pair (bits 4, 5), side pair (9, 10), Tfl 12, Tfr 14, Trl 15, Trr 17.
// Top sides and wides have no bit: no mask.
INSTANTIATE_TEST_SUITE_P (Layouts, RenderSpeakerMask,
                          ::testing::Values (MaskCase { "stereo", 0x3 }, MaskCase { "5.1", 0x3f }, MaskCase { "7.1", 0x63f },
                                             MaskCase { "7.1.4", 0x2d63f }, MaskCase { "7.1.2", 0 }, MaskCase { "9.1.6", 0 }),
                          [] (const auto& info) { return juce::String (info.param.layout).replace (".", "_").toStdString(); });

TEST (RenderFormats, TheFileChannelsFollowTheMasksOrder)
{
    // JUCE's 7.1.4 order is L R C Lfe Lss Rss Tfl Tfr Trl Trr Lrs Rrs; a WAV file puts the back
    // pair (Lrs Rrs) before the sides.
    const auto order = render::WavChannelOrder::of (*render::outputLayoutNamed ("7.1.4"));
    // Index is the file channel, value the layout channel: file channels 4 and 5 take layout 10
    // and 11 (Lrs Rrs), then layout 4 and 5 (Lss Rss) follow, then the four top channels.
    EXPECT_EQ (order.layoutChannelOfFileChannel, (std::vector<int> { 0, 1, 2, 3, 10, 11, 4, 5, 6, 7, 8, 9 }));

    // A layout with no mask keeps JUCE's order, so all 16 channels map to themselves.
    const auto unmasked = render::WavChannelOrder::of (*render::outputLayoutNamed ("9.1.6"));
    EXPECT_EQ (unmasked.layoutChannelOfFileChannel.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (unmasked.layoutChannelOfFileChannel[(size_t) i], i);
}

TEST (RenderFormats, IntegerOutputIsDitheredWithinOneAndAHalfSteps)
{
    TempFolder temp;
    const auto common = juce::StringArray { renderTool, "--signal", "sine", "--level", "-20", "--seconds", "0.2", "--tail", "0" };

    // The float render is the undithered reference the integer files are measured against.
    auto floatCommand = common;
    floatCommand.addArray ({ "--output", temp.file ("float.wav").getFullPathName() });
    ASSERT_EQ (runTool (floatCommand).exitCode, 0);
    const auto reference = readWav (temp.file ("float.wav"));

    for (const int bits : { 16, 24 })
    {
        auto command = common;
        command.addArray ({ "--bits", juce::String (bits), "--output", temp.file ("int.wav").getFullPathName() });
        const auto run = runTool (command);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto written = readWav (temp.file ("int.wav"));
        EXPECT_EQ (written.bitsPerSample, bits);
        EXPECT_FALSE (written.isFloat);
        ASSERT_EQ (written.audio.getNumSamples(), reference.audio.getNumSamples());

        // One step is one least significant bit: 2^-15 at 16 bits, 2^-23 at 24.
        const double step = 1.0 / (bits == 16 ? 32768.0 : 8388608.0);
        double largest = 0.0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < written.audio.getNumSamples(); ++i)
                largest = std::max (largest, std::abs ((double) written.audio.getSample (channel, i) - reference.audio.getSample (channel, i)));

        // Plain rounding stays within half a step; the lower bound proves noise was added, the
        // upper bound that it stayed within a step of rounding.
        EXPECT_LE (largest, 1.5 * step + 1e-9) << bits;
        EXPECT_GT (largest, 0.5 * step) << bits << ": plain rounding, no dither";
    }
}

TEST (RenderFormats, IntegerOutputSaysHowManySamplesItClipped)
{
    TempFolder temp;
    const auto output = temp.file ("out.wav");

    struct Case
    {
        const char* level;
        const char* bits;
        bool clips;
    };

    // The default chain lifts a full-scale sine above full scale; at -20 dBFS it stays below.
    const Case cases[] { { "0", "16", true }, { "0", "24", true }, { "0", "32", false }, { "-20", "16", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.level) + " dBFS in " + c.bits + " bits");
        const auto run = runTool ({ renderTool, "--signal", "sine", "--level", c.level, "--seconds", "0.2", "--tail", "0", "--bits", c.bits,
                                    "--output", output.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output.contains ("clipped"), c.clips) << run.output;

        if (! c.clips)
            continue;

        // As many as the file holds at full scale, give or take the ones the dither put there.
        const auto line = run.output.fromFirstOccurrenceOf ("vellaris-render: clipped ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        const auto clipped = line.getLargeIntValue();
        const auto written = readWav (output);
        int atFullScale = 0;
        for (int channel = 0; channel < written.channels; ++channel)
            for (int i = 0; i < written.audio.getNumSamples(); ++i)
                atFullScale += std::abs (written.audio.getSample (channel, i)) >= 1.0f - 1.0f / (juce::String (c.bits) == "16" ? 16384.0f : 4194304.0f);

        EXPECT_GT (clipped, 0) << run.output;
        EXPECT_LE (clipped, atFullScale) << run.output;
        // At least 90% of the full-scale samples must be counted; integer division rounds that
        // bound down.
        EXPECT_GT (clipped, atFullScale * 9 / 10) << run.output;
        EXPECT_TRUE (line.contains (" samples; peak +")) << run.output;
        // The reported peak must be the summary line's peak with two decimals and an explicit plus
        // sign.
        EXPECT_EQ (line.fromFirstOccurrenceOf ("peak ", false, false), "+" + juce::String (summaryPeak (run.output), 2) + " dBFS") << run.output;
    }
}

TEST (RenderFormats, LatencyCompensationMovesTheDryImpulseToTheStart)
{
    TempFolder temp;

    for (const bool compensate : { false, true })
    {
        juce::StringArray command { renderTool, "--signal", "impulse", "--seconds", "0.05", "--tail", "0.05",
                                    "--set", "mix=0", "--output", temp.file ("out.wav").getFullPathName() };
        if (compensate)
            command.add ("--compensate-latency");

        const auto run = runTool (command);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Both runs report the same 240-sample latency; only the compensated one moves the output.
        ASSERT_TRUE (run.output.contains ("latency 240 samples")) << run.output;

        const auto written = readWav (temp.file ("out.wav"));
        // 0.05 s of signal and 0.05 s of tail at 48000 Hz make 4800 frames either way.
        ASSERT_EQ (written.audio.getNumSamples(), 4800);
        const int at = compensate ? 0 : 240;
        EXPECT_GT (written.audio.getMagnitude (0, at, 1), 0.1f) << compensate;
        // With compensation this range is empty, and a zero-length magnitude is 0, so the check
        // still holds.
        EXPECT_EQ (written.audio.getMagnitude (0, 0, at), 0.0f) << compensate;
        EXPECT_EQ (written.audio.getMagnitude (0, at + 1, 4800 - at - 1), 0.0f) << compensate;
    }
}

namespace
{
    /** A stream that can seek and keeps only the bytes of a WAV header, so that a file of more
        than 4 GiB can be written without the disk. */
    class HeaderKeepingStream final : public juce::OutputStream
    {
    public:
        using Header = std::array<juce::uint8, render::WavWriter::largestHeaderBytes>;

        // The stream writes into the caller's array by reference, so that array must outlive the
        // writer that owns the stream.
        explicit HeaderKeepingStream (Header& kept) : header (kept) {}

        void flush() override {}
        // Every seek succeeds, so the writer treats this as a seekable file and goes back to write
        // true sizes.
        bool setPosition (juce::int64 newPosition) override { position = newPosition; return true; }
        juce::int64 getPosition() override { return position; }

        bool write (const void* data, size_t numBytes) override
        {
            // Only bytes below the largest header size are kept; the rest are dropped, but the
            // position still advances, so offsets stay those of a real file.
            for (size_t i = 0; i < numBytes && position + (juce::int64) i < render::WavWriter::largestHeaderBytes; ++i)
                header[(size_t) position + i] = static_cast<const juce::uint8*> (data)[i];
            position += (juce::int64) numBytes;
            return true;
        }

    private:
        Header& header;
        juce::int64 position = 0;
    };
} // namespace

TEST (RenderFormats, OutputsPastFourGibibytesBecomeRf64)
{
    // 2^26 + 1 frames of 16 float channels: 4 GiB + 64 bytes of audio.
    const juce::int64 frames = (1 << 26) + 1;
    // One zeroed block of 65536 frames is written 1024 times and then once with a single frame.
    juce::AudioBuffer<float> block (16, 1 << 16);
    block.clear();

    // Zero-initialised, so header bytes the writer never touches read as zero.
    HeaderKeepingStream::Header header {};
    render::WavWriter writer (std::make_unique<HeaderKeepingStream> (header), true, juce::AudioChannelSet::discreteChannels (16),
                              48000.0, 32);

    for (juce::int64 done = 0; done < frames;)
    {
        const auto length = (int) std::min<juce::int64> (block.getNumSamples(), frames - done);
        ASSERT_TRUE (writer.write (block, 0, length));
        done += length;
    }

    ASSERT_TRUE (writer.finish());

    // Readers over the kept header: a four-character chunk tag, a 32-bit word and a 64-bit word,
    // all little-endian.
    auto tag = [&header] (size_t at) { return juce::String (reinterpret_cast<const char*> (header.data()) + at, 4); };
    auto word = [&header] (size_t at) { return juce::ByteOrder::littleEndianInt (header.data() + at); };
    auto wide = [&header] (size_t at) { return (juce::uint64) juce::ByteOrder::littleEndianInt64 (header.data() + at); };

    // 16 channels of 4 bytes is 64 bytes per frame, so 2^26 frames make exactly 2^32 bytes and the
    // extra frame crosses the 32-bit limit.
    const juce::uint64 dataBytes = (juce::uint64) frames * 16 * 4;
    EXPECT_EQ (tag (0), "RF64");
    // Past 4 GiB the 32-bit RIFF size holds 0xffffffff and the true sizes move to the ds64 chunk:
    // RIFF size at 20, data size at 28, frame count at 36.
    EXPECT_EQ (word (4), 0xffffffffu);
    EXPECT_EQ (tag (12), "ds64");
    EXPECT_EQ (wide (20), dataBytes + (juce::uint64) render::WavWriter::headerBytesFor (16, 32) - 8);
    EXPECT_EQ (wide (28), dataBytes);
    EXPECT_EQ (wide (36), (juce::uint64) frames);
    EXPECT_EQ (tag (96), "data");
    // The data chunk keeps the same 0xffffffff marker for its size, whose true value is the ds64
    // one.
    EXPECT_EQ (word (100), 0xffffffffu);
}
} // namespace vellaris::testing
