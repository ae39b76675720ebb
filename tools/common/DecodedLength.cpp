#include "DecodedLength.h"

#include "BytesAfterAudio.h"
#include "VorbisFileReader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vellaris::tools
{
namespace
{
    /** Whether a FLAC stream's blocks follow one another: each starts where the one before it
        ended, by its first frame or, where libFLAC cannot tell the frame, by its number (a stream
        of one block size its stream info does not give: libFLAC passes the numbers on as they
        are). libFLAC writes silence for missing blocks before the block after them, in the one
        step that decodes that block. */
    class BlockOrder
    {
    public:
        void beginStep() noexcept
        {
            beforeStep = now;
            blocksInStep = 0;
        }

        /** Counts a block; where it is out of order, that worded for the user. */
        juce::String add (const FLAC__FrameHeader& header)
        {
            const bool numbered = header.number_type == FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER;
            last = numbered ? (juce::int64) header.number.frame_number : (juce::int64) header.number.sample_number;
            byNumber = numbered || byNumber || (now.blocks == 1 && last == 1 && now.frames > 1);
            const auto expected = at (now);
            ++blocksInStep;
            now.frames += header.blocksize;
            ++now.blocks;
            return last == expected ? juce::String() : outOfOrder (last > expected ? at (beforeStep) : expected);
        }

        /** After a step, a gap libFLAC filled with silence, worded for the user; empty when none. */
        juce::String filledGap() const { return blocksInStep > 1 ? outOfOrder (at (beforeStep)) : juce::String(); }

    private:
        struct Count
        {
            juce::int64 frames = 0, blocks = 0;
        };

        juce::int64 at (Count count) const noexcept { return byNumber ? count.blocks : count.frames; }

        juce::String outOfOrder (juce::int64 from) const
        {
            const auto unit = juce::String (byNumber ? " block " : " frame ");
            return "its stream " + juce::String (last > from ? "skips" : "steps back") + " from" + unit + juce::String (from) + " to" + unit
                 + juce::String (last);
        }

        Count now, beforeStep;
        juce::int64 last = 0;  ///< where the latest block says it starts
        bool byNumber = false;
        int blocksInStep = 0;
    };

    struct FlacDecoding
    {
        juce::InputStream& stream;
        juce::int64 end;  ///< where the decoder's input stops
        DecodedLength result;
        FLAC__StreamMetadata_StreamInfo info {};
        BlockOrder order;

        void damaged (const juce::String& what)
        {
            if (result.damage.isEmpty())
            {
                result.damage = what;
                result.damagedAt = result.decoded;
            }
        }
    };

    FLAC__StreamDecoderReadStatus readFlac (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        auto& decoding = *static_cast<FlacDecoding*> (client);
        const auto left = std::max<juce::int64> (0, decoding.end - decoding.stream.getPosition());
        const auto got = decoding.stream.read (buffer, (int) std::min<juce::int64> ({ (juce::int64) *bytes, 1 << 20, left }));
        *bytes = got > 0 ? (size_t) got : 0;
        return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    FLAC__StreamDecoderTellStatus tellFlac (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
    {
        *offset = (FLAC__uint64) static_cast<FlacDecoding*> (client)->stream.getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    FLAC__StreamDecoderWriteStatus countFlac (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                                              void* client)
    {
        auto& decoding = *static_cast<FlacDecoding*> (client);
        const auto& header = frame->header;
        const auto& info = decoding.info;

        // JUCE's reader scales and places samples by the stream info, whatever each frame says.
        if (header.bits_per_sample != info.bits_per_sample || header.channels != info.channels || header.sample_rate != info.sample_rate)
        {
            decoding.result.contradiction = "its audio is " + juce::String (header.channels) + " channels of "
                                          + juce::String (header.bits_per_sample) + "-bit samples at " + juce::String (header.sample_rate)
                                          + " Hz, its header says " + juce::String (info.channels) + " of "
                                          + juce::String (info.bits_per_sample) + " bits at " + juce::String (info.sample_rate) + " Hz";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        // JUCE's reader finds each block by the number in its header: one missing or repeated
        // moves every later block.
        if (auto fault = decoding.order.add (header); fault.isNotEmpty() && decoding.result.damage.isEmpty())
        {
            decoding.result.outOfOrder = std::move (fault);
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        decoding.result.decoded += header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void flacInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        auto& decoding = *static_cast<FlacDecoding*> (client);
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            decoding.info = metadata->data.stream_info;
            decoding.result.promised = (juce::int64) decoding.info.total_samples;
        }
    }

    void flacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* client)
    {
        static_cast<FlacDecoding*> (client)->damaged (juce::String (FLAC__StreamDecoderErrorStatusString[status])
                                                          .fromFirstOccurrenceOf ("ERROR_STATUS_", false, false)
                                                          .replaceCharacter ('_', ' ')
                                                          .toLowerCase());
    }

    /** Decodes the stream from its start up to `end`. */
    DecodedLength decodeFlacUpTo (juce::InputStream& stream, juce::int64 end)
    {
        stream.setPosition (0);
        FlacDecoding decoding { stream, end, {}, {}, {} };
        const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                                   &FLAC__stream_decoder_delete);
        if (decoder == nullptr || ! FLAC__stream_decoder_set_md5_checking (decoder.get(), true)
            || FLAC__stream_decoder_init_stream (decoder.get(), readFlac, nullptr, tellFlac, nullptr, nullptr, countFlac, flacInfo,
                                                 flacError, &decoding)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            decoding.damaged ("the FLAC decoder does not start");
            return decoding.result;
        }

        // Past damage to the end, as the decoder finds the next frame; a decoder that neither reads
        // nor decodes any more is stopped.
        const auto stopped = [&result = decoding.result] { return result.contradiction.isNotEmpty() || result.outOfOrder.isNotEmpty(); };
        FLAC__uint64 afterLastFrame = 0;

        for (int idle = 0; ! stopped() && FLAC__stream_decoder_get_state (decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM;)
        {
            const auto position = stream.getPosition();
            const auto decoded = decoding.result.decoded;
            decoding.order.beginStep();

            if (! FLAC__stream_decoder_process_single (decoder.get()))
            {
                if (! stopped())
                    decoding.damaged ("the stream cannot be decoded");
                break;
            }

            if (auto gap = decoding.order.filledGap(); gap.isNotEmpty() && decoding.result.damage.isEmpty() && ! stopped())
            {
                decoding.result.outOfOrder = std::move (gap);
                break;
            }

            if (decoding.result.decoded != decoded)
                FLAC__stream_decoder_get_decode_position (decoder.get(), &afterLastFrame);

            idle = stream.getPosition() == position && decoding.result.decoded == decoded ? idle + 1 : 0;
            if (idle > 100000)
            {
                decoding.damaged ("the decoder stopped making progress");
                break;
            }
        }

        // Whatever follows every promised frame, when nothing more decodes from it, is bytes after the
        // audio: a tag, padding or other bytes some programs leave.
        auto& result = decoding.result;
        if (result.promised > 0 && result.decoded == result.promised && result.damagedAt == result.promised && ! stopped())
        {
            result.damage.clear();
            result.damagedAt = -1;
        }

        // The signature covers the whole stream, and libFLAC checks it only where it is not all zero.
        const bool whole = FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM && ! stopped()
                        && decoding.result.damage.isEmpty();
        result.signatureMismatch = ! FLAC__stream_decoder_finish (decoder.get()) && whole;
        if (whole)
            result.audioEnd = (juce::int64) afterLastFrame;
        return result;
    }
} // namespace

DecodedLength decodeFlacLength (juce::InputStream& stream)
{
    auto result = decodeFlacUpTo (stream, stream.getTotalLength());

    // A stream that does not say its length cannot tell bytes after its last frame from damage,
    // but for tags it recognises.
    if (result.promised == 0 && result.damage.isNotEmpty())
        if (const auto tags = findAppendedTags (stream, 0); ! tags.names.isEmpty())
            result = decodeFlacUpTo (stream, tags.start);

    return result;
}

DecodedLength decodeVorbisLength (juce::InputStream& stream)
{
    DecodedLength result;
    OggVorbis_File file {};

    if (! openVorbisFile (file, stream))
    {
        result.damage = "its Vorbis headers cannot be read";
        result.damagedAt = 0;
        return result;
    }

    const auto* first = ov_info (&file, -1);
    const auto channels = first != nullptr ? first->channels : 0;
    const auto rate = first != nullptr ? first->rate : 0;
    result.promised = std::max<juce::int64> (0, ov_pcm_total (&file, -1));

    ChainedVorbisDecoder decoder;

    for (;;)
    {
        float** samples = nullptr;
        const auto got = decoder.read (file, samples, 4096);

        if (got == 0)
            break;

        if (got < 0)
        {
            if (result.damage.isEmpty())
            {
                result.damage = got == OV_HOLE ? "a page is missing or damaged" : "its stream is damaged";
                result.damagedAt = result.decoded;
            }

            // A missing page is passed over; anything else ends the stream.
            if (got == OV_HOLE)
                continue;
            break;
        }

        // JUCE's reader takes every chained stream as the first one.
        if (const auto* now = ov_info (&file, -1); now == nullptr || now->channels != channels || now->rate != rate)
        {
            result.contradiction = "its chained streams differ in channels or rate";
            break;
        }
        result.decoded += got;
    }

    ov_clear (&file);
    return result;
}
} // namespace vellaris::tools
