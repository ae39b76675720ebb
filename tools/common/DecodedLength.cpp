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

        /** Whether a block starts before where the blocks so far have ended, as the first block
            of a stream appended to this one does. */
        bool startsBefore (const FLAC__FrameHeader& header) const noexcept
        {
            const bool numbered = header.number_type == FLAC__FRAME_NUMBER_TYPE_FRAME_NUMBER;
            const auto start = numbered ? (juce::int64) header.number.frame_number : (juce::int64) header.number.sample_number;
            return start < (numbered || byNumber ? now.blocks : now.frames);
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
        bool anotherStreamFollows = false;  ///< after every promised frame, a block of another stream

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

        // Once every promised frame has decoded, a block that starts before where they end, the
        // first of a second stream appended, is no part of this stream.
        if (decoding.result.promised > 0 && decoding.result.decoded == decoding.result.promised && decoding.order.startsBefore (header))
        {
            decoding.anotherStreamFollows = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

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

    /** What one decoding of a FLAC stream found. */
    struct FlacPass
    {
        DecodedLength length;
        juce::int64 lastBlockEnd = 0;       ///< where the last block that decoded ends, or the metadata before the first
        bool anotherStreamFollows = false;  ///< after every promised frame, a block of another stream
    };

    /** Decodes the stream from its start up to `end`. */
    FlacPass decodeFlacUpTo (juce::InputStream& stream, juce::int64 end)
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
            return { decoding.result };
        }

        // Past damage to the end, as the decoder finds the next frame; a decoder that neither reads
        // nor decodes any more is stopped.
        const auto stopped = [&decoding]
        {
            return decoding.result.contradiction.isNotEmpty() || decoding.result.outOfOrder.isNotEmpty() || decoding.anotherStreamFollows;
        };
        FLAC__uint64 afterLastBlock = 0;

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

            // Where the last block ends, or where the metadata does before the first.
            const bool beforeTheFirstBlock = decoding.result.decoded == 0 && decoding.result.damage.isEmpty()
                                          && FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC;
            if (decoding.result.decoded != decoded || beforeTheFirstBlock)
                FLAC__stream_decoder_get_decode_position (decoder.get(), &afterLastBlock);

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
            result.audioEnd = (juce::int64) afterLastBlock;
        return { result, (juce::int64) afterLastBlock, decoding.anotherStreamFollows };
    }

    /** Whether the bytes from `at` to `end` begin as a FLAC frame does, as far as they go. */
    bool frameBeginsAt (juce::InputStream& stream, juce::int64 at, juce::int64 end)
    {
        juce::uint8 sync[2] {};
        const auto got = stream.setPosition (at) ? stream.read (sync, (int) std::clamp<juce::int64> (end - at, 0, 2)) : 0;
        return got >= 1 && sync[0] == 0xff && (got < 2 || (sync[1] & 0xfe) == 0xf8);
    }

    /** A stream that does not say its length is whole where its last block ends the file, or where
        only tags the tool recognises follow that block. Otherwise, where the bytes left begin as a
        frame does, the stream ends inside that frame, whether libFLAC reports it or ends quietly. */
    DecodedLength ofUnknownLength (juce::InputStream& stream, FlacPass pass)
    {
        auto end = stream.getTotalLength();
        const auto endsWhole = [] (const FlacPass& p, juce::int64 at) { return p.length.audioEnd == at; };

        if (! endsWhole (pass, end))
            if (const auto tags = findAppendedTags (stream, 0); ! tags.names.isEmpty())
            {
                pass = decodeFlacUpTo (stream, tags.start);
                end = tags.start;
            }

        auto& result = pass.length;
        const bool faultBeforeTheEnd = result.contradiction.isNotEmpty() || result.outOfOrder.isNotEmpty()
                                    || (result.damage.isNotEmpty() && ! result.endsAtDamage());
        if (endsWhole (pass, end) || faultBeforeTheEnd)
            return result;

        if (result.damage.isEmpty() || frameBeginsAt (stream, pass.lastBlockEnd, end))
        {
            result.cutFrameAt = pass.lastBlockEnd;
            result.audioEnd = -1;
        }
        return result;
    }
} // namespace

DecodedLength decodeFlacLength (juce::InputStream& stream)
{
    const auto pass = decodeFlacUpTo (stream, stream.getTotalLength());

    // Decoded again up to the end of its own frames, so that the signature covers them alone.
    if (pass.anotherStreamFollows)
        return decodeFlacUpTo (stream, pass.lastBlockEnd).length;

    return pass.length.promised > 0 ? pass.length : ofUnknownLength (stream, pass);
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
