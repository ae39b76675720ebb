#pragma once

#include "AudioFileKind.h"
#include "InputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace vellaris::tools
{
struct OpenedAudioFile
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;  ///< worded for the user, naming the file as asked
    int channels = 0;    ///< what the file says, also when it cannot be read; 0 when it says nothing

    /** For each channel, the bit of a WAV speaker mask naming its speaker (-1: the file names
        none for it); empty when the file names no speakers. From a WAV file's speaker mask, and
        the fixed orders of FLAC and Ogg Vorbis files of 2 to 8 channels. */
    std::vector<int> speakerBits;

    /** What the reader reads; its read problem tells whether every read got what it asked for. */
    std::shared_ptr<InputFile> file;

    /** What a file that is read carries after its audio, worded to follow nothing ("input "x.wav"
        has 128 bytes after its audio, left unread: an ID3v1 tag"); empty when nothing follows it. */
    juce::String note;
};

/** A reader for a WAV file (8 to 32-bit integer, 32 or 64-bit float samples, RF64, or a streamed
    file whose header gives no length: it runs to the file's end), an AIFF, FLAC or Ogg Vorbis file,
    its header checked first. WAV samples are read where the checked chunks say they are, Ogg Vorbis
    by decoding from the start; AIFF and FLAC by JUCE's readers. Refused, with the reason: a header
    that promises frames the file does not hold, or none; chunks that say different things (two
    format, data, common or sound chunks that differ); a sample size, channel count, coding or rate
    the format does not have, or outside the rates the plug-in plays; a chunk that runs past the end
    of the file or is cut short; a FLAC stream that breaks before its end, holds more than its
    header says, whose blocks skip or step back, whose audio does not match its MD5 signature, or
    which does not say its length and ends inside a frame; an Ogg stream with a page that fails its
    checksum, is missing or ends it early, a chained stream that begins before the one before it has
    ended, or one that holds another codec than Vorbis; a file of another format (an MP3 file by
    name). Read, with a note: a WAV or FLAC file whose audio is whole and which carries bytes after
    it (a tag, padding, a chunk cut short after the audio, a second FLAC stream; see readWavLayout
    and decodeFlacLength). Messages name the file as `name`. */
OpenedAudioFile openAudioFile (std::shared_ptr<InputFile> file, const juce::String& name);

/** The same for a file by its path. */
OpenedAudioFile openAudioFile (const juce::File& file, const juce::String& name);
} // namespace vellaris::tools
