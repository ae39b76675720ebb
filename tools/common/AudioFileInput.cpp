/*
 * Opens an audio file for the tools and either returns a reader or a refusal whose text can be
 * shown as it stands. The file's kind comes from a fresh stream. Then the checks for that kind
 * run: WAV and AIFF headers are walked chunk by chunk, and FLAC and Ogg Vorbis streams are decoded
 * once in full to find how long they really are. A refusal carries a null reader, the error, and
 * the channel count where the header gave one. Last, the input file's own read problem and the
 * reader's rate are checked, and the shared file is attached only when the result survives both.
 */
#include "AudioFileInput.h"

#include "AiffLayout.h"
#include "BytesAfterAudio.h"
#include "DecodedLength.h"
#include "OggPages.h"
#include "VorbisFileReader.h"
#include "WavDataReader.h"
#include "WavLayout.h"
#include "dsp/common/PlayableSampleRates.h"

#include <charconv>
#include <cmath>

namespace vellaris::tools
{
namespace
{
    // A refusal holds a null reader, the error text and the channel count where it is known; the
    // other fields stay empty.
    OpenedAudioFile refused (const juce::String& error, int channels = 0) { return { nullptr, error, channels, {}, {}, {} }; }

    // An empty description stays empty, so no note is attached when nothing follows the audio.
    juce::String noteOn (const juce::String& name, const juce::String& said) { return said.isEmpty() ? said : name + " " + said; }

    juce::String cutShort (const juce::String& name, juce::int64 promised, juce::int64 present)
    {
        return name + " is cut short: its header promises " + juce::String (promised) + " frames, the file holds "
             + juce::String (present);
    }

    /** A number as a header gives it: a whole one in full, any other as short as it stays exact. */
    juce::String numberText (long double value)
    {
        // Whole values below 2^62 print as integers, so 44100.0 prints as "44100"; the bound keeps
        // the cast to int64 in range.
        if (value == std::floor (value) && std::fabs (value) < 0x1p62L)
            return juce::String ((juce::int64) value);

        char text[64];
        // A value that survives a round trip through double is printed from the double, as its
        // shortest exact form, so 44100.5 gives "44100.5". Any other value prints as a long
        // double, so none of its precision is lost.
        const auto written = (long double) (double) value == value
                               ? std::to_chars (text, text + sizeof (text), (double) value, std::chars_format::general)
                               : std::to_chars (text, text + sizeof (text), value, std::chars_format::general);
        // The length comes from the end pointer that to_chars returns, because to_chars writes no
        // terminating zero.
        return juce::String (text, (size_t) (written.ptr - text));
    }

    /** Every buffer a render sizes from the rate stays bounded inside the rates the plug-in plays. */
    juce::String rateProblem (const juce::String& name, long double rate)
    {
        // A playable rate returns no problem at once; NaN and infinity get their own wording
        // because a range message would print them oddly.
        if (twdsp::PlayableSampleRates::contains ((double) rate))
            return {};

        if (std::isnan (rate))
            return "cannot read " + name + ": its rate is not a number";
        if (std::isinf (rate))
            return "cannot read " + name + ": its rate is infinite";

        return "cannot read " + name + ": its rate of " + numberText (rate) + " Hz is outside the "
             + numberText (twdsp::PlayableSampleRates::lowest) + " to " + numberText (twdsp::PlayableSampleRates::highest)
             + " Hz the plug-in plays";
    }

    /** The speakers of a WAV speaker mask's channels: its bits from the lowest up. */
    std::vector<int> speakersOfMask (juce::uint32 mask, int channels)
    {
        // A zero mask gives no speaker positions at all, instead of a list of unknowns.
        if (mask == 0)
            return {};

        std::vector<int> bits;
        // Set bits are taken lowest first until there are as many as channels. For example, mask
        // 0x3F with 2 channels gives {0, 1}, and mask 0x3 with 4 channels gives {0, 1, -1, -1}
        // after the resize below.
        for (int bit = 0; bit < 32 && (int) bits.size() < channels; ++bit)
            if ((mask & (1u << bit)) != 0)
                bits.push_back (bit);
        bits.resize ((size_t) channels, -1);
        return bits;
    }

    /** FLAC's and Vorbis's fixed channel orders, as WAV mask bits (FL 0, FR 1, FC 2, LFE 3,
        BL 4, BR 5, BC 8, SL 9, SR 10). */
    std::vector<int> fixedOrder (AudioFileKind kind, int channels)
    {
        // Each table is indexed by channel count, so 0 and 1 channels have no order.
        static const std::vector<int> flac[] { {}, {}, { 0, 1 }, { 0, 1, 2 }, { 0, 1, 4, 5 }, { 0, 1, 2, 4, 5 },
                                               { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 8, 9, 10 }, { 0, 1, 2, 3, 4, 5, 9, 10 } };
        static const std::vector<int> vorbis[] { {}, {}, { 0, 1 }, { 0, 2, 1 }, { 0, 1, 4, 5 }, { 0, 2, 1, 4, 5 },
                                                 { 0, 2, 1, 4, 5, 3 }, { 0, 2, 1, 9, 10, 8, 3 }, { 0, 2, 1, 9, 10, 4, 5, 3 } };
        // Negative counts, and counts above 8, fall outside both tables and get no order.
        if (channels < 0 || channels > 8)
            return {};
        // Any kind other than FLAC takes the Vorbis table; only FLAC and Ogg reach this function.
        return kind == AudioFileKind::flac ? flac[channels] : vorbis[channels];
    }

    OpenedAudioFile openWav (InputFile& file, const juce::String& name)
    {
        auto stream = file.createStream();
        const auto layout = readWavLayout (*stream);
        // The refusal keeps the header's channel count, so a caller learns it even from a file it
        // cannot read.
        const auto refuse = [&layout] (const juce::String& error) { return refused (error, layout.channels); };

        if (! layout.isRiff)
            return refuse ("cannot read " + name + " as a WAV file");

        if (layout.problem.isNotEmpty())
            return refuse ("cannot read " + name + ": " + layout.problem);

        if (! layout.hasFormat)
            return refuse ("cannot read " + name + " as a WAV file: it has no \"fmt \" chunk");

        // For the extensible tag 0xfffe, the message names the sub-format, because that is what
        // says how the samples are coded.
        if (! layout.isInteger() && ! layout.isFloat())
            return refuse ("cannot read " + name + ": its samples are coded as WAV format 0x"
                           + juce::String::toHexString (layout.formatTag == 0xfffe ? (int) layout.subFormat : layout.formatTag)
                                 .paddedLeft ('0', 4)
                           + ", not as integers or floats");

        if (layout.channels < 1)
            return refuse ("cannot read " + name + ": 0 channels");

        if (const auto problem = rateProblem (name, layout.sampleRate); problem.isNotEmpty())
            return refuse (problem);

        const auto bits = layout.bitsPerSample;
        if (layout.isFloat() && bits != 32 && bits != 64)
            return refuse ("cannot read " + name + ": its header says float samples of " + juce::String (bits)
                           + " bits, which no float format has");

        if (layout.isInteger() && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return refuse ("cannot read " + name + ": samples of " + juce::String (bits) + " bits");

        // This check comes after the sample-size checks, so the sizes it multiplies are known to
        // be valid.
        if (layout.bytesPerFrame() > largestFrameBytes)
            return refuse ("cannot read " + name + ": " + juce::String (layout.channels) + " channels of " + juce::String (bits)
                           + " bits are more than a frame the reader takes (" + juce::String (largestFrameBytes) + " bytes)");

        if (layout.chunkPastTheEnd.isNotEmpty())
            return refuse ("cannot read " + name + ": " + layout.chunkPastTheEnd);

        const auto promised = layout.promisedFrames();
        const auto present = layout.framesInFile();

        // Zero promised frames is refused before the length comparison, which a zero count would
        // pass.
        if (promised == 0)
            return refuse (name + " holds no audio frames");

        if (promised > present)
            return refuse (cutShort (name, promised, present));

        // Bytes left after the audio only add a note on success and never cause a refusal.
        const auto bytesAfter = describeBytesAfterAudio (*stream, layout.unreadFrom);
        return { std::make_unique<WavDataReader> (stream.release(), layout), {}, layout.channels,
                 speakersOfMask (layout.speakerMask, layout.channels), {}, noteOn (name, bytesAfter) };
    }

    OpenedAudioFile openAiff (InputFile& file, const juce::String& name)
    {
        auto stream = file.createStream();
        const auto layout = readAiffLayout (*stream);
        // The layout walk moved the stream; JUCE's reader is later given this same stream, so it
        // has to start again from the file's first byte.
        stream->setPosition (0);
        // The header's channel count is signed, so a negative value is reported as 0 channels.
        const auto refuse = [&layout] (const juce::String& error) { return refused (error, std::max (0, layout.channels)); };

        if (! layout.isForm || ! layout.hasCommon)
            return refuse ("cannot read " + name + " as an AIFF file");

        if (layout.problem.isNotEmpty())
            return refuse ("cannot read " + name + ": " + layout.problem);

        if (layout.channels < 1)
            return refuse ("cannot read " + name + ": " + juce::String (layout.channels) + " channels");

        // JUCE's reader reads frames of any other size zero bytes at a time, for ever.
        const bool floats = layout.coding.equalsIgnoreCase ("fl32");
        if ((layout.bitsPerSample != 8 && layout.bitsPerSample != 16 && layout.bitsPerSample != 24 && layout.bitsPerSample != 32)
            || (floats && layout.bitsPerSample != 32))
            return refuse ("cannot read " + name + ": samples of " + juce::String (layout.bitsPerSample) + " bits"
                           + (floats ? " coded as float" : ""));

        if (layout.bytesPerFrame() > largestFrameBytes)
            return refuse ("cannot read " + name + ": " + juce::String (layout.channels) + " channels of "
                           + juce::String (layout.bitsPerSample) + " bits are more than a frame the reader takes ("
                           + juce::String (largestFrameBytes) + " bytes)");

        // JUCE's reader stops at a rate it cannot read, and keeps only the whole hertz of any other.
        if (const auto problem = rateProblem (name, layout.sampleRate); problem.isNotEmpty())
            return refuse (problem);

        if (! layout.hasSound)
            return refuse (name + " holds no audio frames");

        // A data start before the file or past its last byte cannot be read from.
        if (layout.dataStart < 0 || layout.dataStart > layout.fileBytes)
            return refuse ("cannot read " + name + ": its sound chunk points outside the file");

        OpenedAudioFile opened { nullptr, {}, layout.channels, {}, {}, {} };
        // With true as its last argument, JUCE's createReaderFor deletes the stream itself if
        // opening fails.
        opened.reader.reset (juce::AiffAudioFormat().createReaderFor (stream.release(), true));
        if (opened.reader == nullptr)
            return refuse ("cannot read " + name + " as an AIFF file");

        // JUCE's reader takes a count past 2^31 as negative.
        const auto promised = opened.reader->lengthInSamples > 0 ? opened.reader->lengthInSamples : layout.promisedFrames;
        // After falling back to the header's count, a count that is still zero or negative means
        // there is nothing to play.
        if (promised <= 0)
            return refuse (name + " holds no audio frames");

        // The file's whole frames after the data start must cover the count, or the reader would
        // play silence for the frames that are missing.
        if (promised > layout.framesInFile())
            return refuse (cutShort (name, promised, layout.framesInFile()));

        return opened;
    }

    /** How the audio a compressed stream decodes to falls short of, or contradicts, its header;
        empty when it holds what it says. */
    juce::String decodingProblem (const DecodedLength& length, const juce::String& name)
    {
        // The checks run in a fixed order, and the first that fails decides the message:
        // contradictions, then out-of-order data, then a shortfall, a cut frame, damage, emptiness
        // and finally the signature.
        if (length.contradiction.isNotEmpty())
            return "cannot read " + name + ": " + length.contradiction;

        if (length.outOfOrder.isNotEmpty())
            return "cannot read " + name + ": " + length.outOfOrder;

        // A shortfall is reported as cut short only when the stream has no damage or ends at its
        // damage. Damage in the middle goes on to the damage message instead.
        if (length.promised > length.decoded && (length.damage.isEmpty() || length.endsAtDamage()))
            return cutShort (name, length.promised, length.decoded);

        if (length.cutFrameAt >= 0)
            return name + " is cut short: it ends inside a frame at byte " + juce::String (length.cutFrameAt);

        if (length.damage.isNotEmpty())
            return "cannot read " + name + ": " + length.damage + " after " + juce::String (length.damagedAt) + " frames";

        if (length.decoded == 0)
            return name + " holds no audio frames";

        if (length.signatureMismatch)
            return "cannot read " + name + ": its audio does not match its header's MD5 signature";

        return {};
    }

    /** A FLAC or Ogg Vorbis reader with the length that decoding the whole stream finds; where
        the header gives a length, what passes the checks decodes to just that. */
    OpenedAudioFile withDecodedLength (std::unique_ptr<juce::AudioFormatReader> reader, AudioFileKind kind, InputFile& file,
                                       const juce::String& name)
    {
        const auto channels = (int) reader->numChannels;
        const bool flac = kind == AudioFileKind::flac;

        // Before a decoder runs through it.
        if (const auto problem = rateProblem (name, reader->sampleRate); problem.isNotEmpty())
            return refused (problem, channels);

        // The decode reads its own fresh stream, so the reader's stream position stays untouched.
        const auto length = flac ? decodeFlacLength (*file.createStream()) : decodeVorbisLength (*file.createStream());
        if (const auto problem = decodingProblem (length, name); problem.isNotEmpty())
            return refused (problem, channels);

        // For FLAC only, a header that promises fewer frames than the stream decodes to is
        // refused; a promise of 0 is FLAC's way of saying the length is unknown, so it is let
        // through.
        if (flac && length.promised > 0 && length.promised < length.decoded)
            return refused ("cannot read " + name + ": its header says " + juce::String (length.promised) + " frames, its stream holds "
                                + juce::String (length.decoded),
                            channels);

        // The reader reports the decoded count, not the header's.
        reader->lengthInSamples = length.decoded;
        // When the decode found no end of audio, there is nothing to describe after it.
        const auto bytesAfter = length.audioEnd >= 0 ? describeBytesAfterAudio (*file.createStream(), length.audioEnd) : juce::String();
        return { std::move (reader), {}, channels, fixedOrder (kind, channels), {}, noteOn (name, bytesAfter) };
    }

    OpenedAudioFile openFlac (InputFile& file, const juce::String& name)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (file.createStream().release(), true));
        if (reader == nullptr)
            return refused ("cannot read " + name + " as a FLAC file");

        return withDecodedLength (std::move (reader), AudioFileKind::flac, file, name);
    }

    /** Every page checked first: libvorbis passes over pages that are damaged or missing. */
    OpenedAudioFile openOgg (InputFile& file, const juce::String& name)
    {
        // An empty codec name goes on to the page walk; only a named codec other than Vorbis is
        // refused here.
        if (const auto codec = oggCodecOf (*file.createStream()); codec.isNotEmpty() && codec != "Vorbis")
            return refused ("cannot read " + name + ": it holds " + codec + " in Ogg, which this tool does not read");

        // Damage is reported ahead of a cut-short ending.
        const auto pages = walkOggPages (*file.createStream());
        if (pages.damage.isNotEmpty())
            return refused ("cannot read " + name + ": " + pages.damage);
        if (pages.cutShort.isNotEmpty())
            return refused (name + " is cut short: " + pages.cutShort);

        auto reader = makeVorbisFileReader (file.createStream());
        if (reader == nullptr)
            return refused ("cannot read " + name + " as an Ogg Vorbis file");

        return withDecodedLength (std::move (reader), AudioFileKind::ogg, file, name);
    }

    OpenedAudioFile openOfKind (AudioFileKind kind, InputFile& file, const juce::String& name)
    {
        switch (kind)
        {
            case AudioFileKind::wav:  return openWav (file, name);
            case AudioFileKind::aiff: return openAiff (file, name);
            case AudioFileKind::flac: return openFlac (file, name);
            case AudioFileKind::ogg:  return openOgg (file, name);
            // These kinds have no reader and get the refusal below.
            case AudioFileKind::id3Tag:
            case AudioFileKind::mp3:
            case AudioFileKind::unknown: break;
        }
        return refused (notReadable (kind, name));
    }
} // namespace

OpenedAudioFile openAudioFile (std::shared_ptr<InputFile> file, const juce::String& name)
{
    // The kind is sniffed from its own stream, so each opener starts with fresh streams.
    auto opened = openOfKind (kindOfFile (*file->createStream()), *file, name);

    // What the checks read must have been all there was to read.
    if (const auto& problem = file->getReadProblem(); problem.isNotEmpty())
        return refused ("cannot read " + name + ": " + problem, opened.channels);

    // The rate is checked again on every reader. For AIFF, JUCE's reader keeps only the whole
    // hertz, so its rate can differ from the header's.
    if (opened.reader != nullptr)
        if (const auto problem = rateProblem (name, opened.reader->sampleRate); problem.isNotEmpty())
            return refused (problem, opened.channels);

    // The shared file is attached only once every check has passed.
    opened.file = std::move (file);
    return opened;
}

OpenedAudioFile openAudioFile (const juce::File& file, const juce::String& name)
{
    juce::String error;
    // On failure the input is null, and the error holds the reason.
    auto input = InputFile::open (file, error);
    if (input == nullptr)
        return refused ("cannot open " + name + ": " + error);
    return openAudioFile (std::move (input), name);
}
} // namespace vellaris::tools
