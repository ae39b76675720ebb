/*
 * Turns the command line into RenderOptions. A table maps each flag to a small reader that stores
 * its value into a Parse record. parseRenderOptions walks the arguments through
 * tools::OptionReader, stops at the first failure, and answers help or version at once. finish
 * then checks that the options fit together and resolves the layout names. The file also holds the
 * usage and exit-status texts that --help prints.
 */
#include "RenderOptions.h"

#include "LayoutChoice.h"
#include "PresetAndState.h"

#include "common/OptionReader.h"
#include "dsp/common/PlayableSampleRates.h"

namespace vellaris::render
{
std::optional<double> parseNumber (const juce::String& text)
{
    // Delegates to the shared decimal parser, so --set values and option numbers follow the same
    // number rules.
    return tools::parseDecimal (text);
}

namespace
{
    using tools::OptionReader;

    /** What the command line fills in: the options, and the layouts by name until both are read. */
    struct Parse
    {
        // Starts from RenderOptions' defaults; each reader overwrites only what its flag gives.
        RenderOptions options;
        // Layout names stay text until the end, because the input layout "same" can only be
        // resolved once the output layout is known.
        juce::String outputLayoutName { "stereo" }, inputLayoutName { "stereo" };
    };

    // Relative paths are resolved against the current working directory at parse time.
    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** A file, or "-" for the standard stream. */
    void readFileOrStream (OptionReader& reader, juce::File& file, bool& isStandardStream)
    {
        // When the reader yields no value, file and flag are left untouched; the reader is
        // expected to have recorded the failure.
        if (const auto path = reader.value())
        {
            // "-" empties the file and sets the flag, so later checks see either a path or the
            // stream, never both.
            isStandardStream = *path == "-";
            file = isStandardStream ? juce::File() : fileFromArgument (*path);
        }
    }

    void readFile (OptionReader& reader, juce::File& file)
    {
        if (const auto path = reader.value())
            file = fileFromArgument (*path);
    }

    void readText (OptionReader& reader, juce::String& text)
    {
        if (const auto value = reader.value())
            text = *value;
    }

    // Serves any numeric field that is assignable from the reader's number; the reader
    // range-checks it against minimum and maximum.
    template <typename Number>
    void readNumber (OptionReader& reader, Number& number, double minimum, double maximum)
    {
        if (const auto value = reader.number (minimum, maximum))
            number = *value;
    }

    void readSwitch (OptionReader& reader, bool& flag)
    {
        // The flag is only set when the reader reports the switch came without a value.
        if (reader.noValue())
            flag = true;
    }

    void readSignal (OptionReader& reader, Parse& parse)
    {
        const auto name = reader.value();
        if (! name)
            return;

        // Names are matched exactly and case-sensitively; anything else fails the whole parse with
        // the accepted names listed.
        if (*name == "impulse")      parse.options.signal = TestSignal::impulse;
        else if (*name == "sine")    parse.options.signal = TestSignal::sine;
        else if (*name == "noise")   parse.options.signal = TestSignal::noise;
        else if (*name == "silence") parse.options.signal = TestSignal::silence;
        else reader.fail ("--signal takes impulse, sine, noise or silence, not \"" + *name + "\"");
    }

    void readBits (OptionReader& reader, Parse& parse)
    {
        if (const auto bits = reader.value())
        {
            // Only these three exact strings pass, so "016" or " 24" is refused before getIntValue
            // sees it.
            if (*bits == "16" || *bits == "24" || *bits == "32")
                parse.options.outputBits = bits->getIntValue();
            else
                reader.fail ("--bits takes 16, 24 (integer, dithered) or 32 (float), not \"" + *bits + "\"");
        }
    }

    void readSetting (OptionReader& reader, Parse& parse)
    {
        if (const auto assignment = reader.value())
        {
            // The ID is the trimmed text before the first "=" and the value is everything after
            // it, so "a=b=c" gives ID "a" and value "b=c". The contains check is needed because
            // upToFirstOccurrenceOf returns the whole text when no "=" exists. " =5" fails on its
            // empty ID.
            const auto id = assignment->upToFirstOccurrenceOf ("=", false, false).trim();
            if (! assignment->contains ("=") || id.isEmpty())
                reader.fail ("--set takes ID=VALUE, not \"" + *assignment + "\"");
            else
                parse.options.settings.push_back ({ id, assignment->fromFirstOccurrenceOf ("=", false, false).trim() });
        }
    }

    // One table row per flag: the names it answers to, whether it may repeat, and the reader that
    // stores its value.
    struct Option
    {
        const char* name;
        const char* shortName;  ///< or null
        bool repeatable;        ///< any other given twice is refused
        // A plain function pointer, which the capture-free lambdas in the table convert to.
        void (*read) (OptionReader&, Parse&);
    };

    // Lookup is a linear scan, so order does not matter. Value ranges are enforced here at parse
    // time; --rate, --block and --tail call the reader directly so they can use their own bounds
    // and store into their own field types (--rate and --tail store into optionals, so "given"
    // stays distinct from "default").
    const Option optionTable[] {
        { "--input", "-i", false, [] (OptionReader& r, Parse& p) { readFileOrStream (r, p.options.input, p.options.readsStandardInput); } },
        { "--output", "-o", false, [] (OptionReader& r, Parse& p) { readFileOrStream (r, p.options.output, p.options.writesStandardOutput); } },
        { "--state", nullptr, false, [] (OptionReader& r, Parse& p) { readFile (r, p.options.stateToRestore); } },
        { "--save-state", nullptr, false, [] (OptionReader& r, Parse& p) { readFile (r, p.options.stateToSave); } },
        { "--preset", nullptr, false, [] (OptionReader& r, Parse& p) { readText (r, p.options.preset); } },
        { "--signal", nullptr, false, readSignal },
        { "--seconds", nullptr, false, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.signalSeconds, 0.0, 3600.0); } },
        { "--frequency", nullptr, false, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.signalFrequency, 0.0, 1.0e6); } },
        { "--level", nullptr, false, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.signalLevelDb, -200.0, 24.0); } },
        { "--rate", nullptr, false,
          [] (OptionReader& r, Parse& p)
          {
              // The bounds come from the DSP's playable rates, so a rate the processor cannot run
              // is refused on the command line.
              if (const auto rate = r.number (twdsp::PlayableSampleRates::lowest, twdsp::PlayableSampleRates::highest))
                  p.options.sampleRate = *rate;
          } },
        { "--block", nullptr, false,
          [] (OptionReader& r, Parse& p)
          {
              // A whole number from 1 to maximumBlockSize (8192); render later sizes its chunk
              // buffer from this.
              if (const auto size = r.wholeNumber (1, maximumBlockSize))
                  p.options.blockSize = *size;
          } },
        { "--tail", nullptr, false,
          [] (OptionReader& r, Parse& p)
          {
              if (const auto seconds = r.number (0.0, 3600.0))
                  p.options.tailSeconds = *seconds;
          } },
        { "--max-tail", nullptr, false, [] (OptionReader& r, Parse& p) { readNumber (r, p.options.tailCapSeconds, 0.0, 3600.0); } },
        { "--bits", nullptr, false, readBits },
        { "--layout", nullptr, false, [] (OptionReader& r, Parse& p) { readText (r, p.outputLayoutName); } },
        { "--input-layout", nullptr, false, [] (OptionReader& r, Parse& p) { readText (r, p.inputLayoutName); } },
        { "--set", nullptr, true, readSetting },
        { "--compensate-latency", nullptr, true, [] (OptionReader& r, Parse& p) { readSwitch (r, p.options.compensateLatency); } },
        { "--quiet", "-q", true, [] (OptionReader& r, Parse& p) { readSwitch (r, p.options.quiet); } },
        { "--log", nullptr, true, [] (OptionReader& r, Parse& p) { readSwitch (r, p.options.writesLog); } },
    };

    // Matches either the long name or, when one exists, the short name; an unknown flag returns
    // null.
    const Option* optionNamed (const juce::String& flag)
    {
        for (const auto& option : optionTable)
            if (flag == option.name || (option.shortName != nullptr && flag == option.shortName))
                return &option;
        return nullptr;
    }

    /** The layouts by name, and what the options say together; an error text when they do not fit. */
    juce::String finish (Parse& parse)
    {
        auto& options = parse.options;
        // With --input - the file is empty but the stream flag is set, so both forms count as an
        // input.
        const bool hasInput = options.input != juce::File() || options.readsStandardInput;
        // Both a file and a signal, or neither, land here: the two sides of the comparison are
        // then equal.
        if (hasInput == (options.signal != TestSignal::none))
            return "give either --input FILE or --signal NAME";

        if (options.output == juce::File() && ! options.writesStandardOutput)
            return "--output FILE is missing";

        const auto output = outputLayoutNamed (parse.outputLayoutName);
        if (! output)
            return "--layout takes one of the layouts listed by --help, not \"" + parse.outputLayoutName + "\"";

        // The input layout is resolved against the already resolved output layout, which is what
        // lets "same" mean the output layout.
        const auto input = inputLayoutNamed (parse.inputLayoutName, *output);
        if (! input)
            return "--input-layout takes mono, stereo, same or a layout listed by --help, not \"" + parse.inputLayoutName + "\"";

        // The options are only written once both names have resolved, so a failed finish leaves
        // the defaults in place.
        options.outputLayout = *output;
        options.inputLayout = *input;
        return {};
    }
} // namespace

// The result holds either the options with an empty error, or no options with the error text.
ParsedOptions parseRenderOptions (const juce::StringArray& arguments)
{
    Parse parse;
    OptionReader reader (arguments);

    // The loop stops at the first failure, so one message reports the first problem only.
    while (! reader.atEnd() && ! reader.failed())
    {
        const auto flag = reader.advance();

        // These answer at once, whatever else the command line holds.
        if (flag == "--help" || flag == "-h" || flag == "--version")
        {
            // Returns with whatever was parsed so far and skips finish, so "--help" alone needs no
            // --input or --output.
            parse.options.request = flag == "--version" ? RenderOptions::Request::version : RenderOptions::Request::help;
            return { parse.options, {} };
        }

        if (flag == "--list-parameters")
        {
            // Unlike help, parsing continues, so the other options are still read and checked;
            // finish is skipped below.
            parse.options.request = RenderOptions::Request::listParameters;
            continue;
        }

        // An operand is never looked up as an option, so a bare word fails as unknown like a
        // misspelled flag.
        const auto* option = reader.isOperand() ? nullptr : optionNamed (flag);
        if (option == nullptr)
        {
            reader.failUnknown();
            continue;
        }

        // Called before read, so a second occurrence of a non-repeatable option fails through the
        // reader instead of overwriting the first value.
        if (! option->repeatable)
            reader.once (option->name);
        option->read (reader, parse);
    }

    // A failure from any reader or from once ends up here, with the reader's stored error text.
    if (reader.failed())
        return { std::nullopt, reader.error };

    // Listing parameters needs no source, output or layouts, so finish's checks would only get in
    // the way.
    if (parse.options.request == RenderOptions::Request::listParameters)
        return { parse.options, {} };

    // The if-initializer keeps the error text scoped to this check.
    if (const auto error = finish (parse); error.isNotEmpty())
        return { std::nullopt, error };

    return { parse.options, {} };
}

juce::String exitStatusTable()
{
    // A raw string, so its line breaks and indentation print exactly as written; --help embeds it
    // as well.
    return R"(Exit status:
  0  done
  1  a file could not be read or written: missing, cut short, damaged, of a format the tool
     does not read, or with a header no format allows or a rate outside 8000 to 768000 Hz (the
     input, a --state file or a --preset file); an output folder that does not exist or cannot
     be written to; a full disk, a file-size limit, or a closed or full standard output for
     --help, --version or --list-parameters
  2  a bad command line: an unknown option, parameter ID, preset name or value, an option given
     twice, an input whose channels or speakers are not those of --input-layout, an output
     that is the input, or "-" for a standard stream that is closed
  3  written, but the output holds non-finite samples
  Stopped by SIGINT (Ctrl-C), SIGTERM or SIGHUP, the tool removes what it was writing and ends
  by that signal, which a shell reports as 128 plus its number (130 for Ctrl-C).)";
}

juce::String renderUsageText()
{
    // Built from raw strings joined with the exit-status table, the factory preset list and the
    // output layout list, in that order, so the lists always match what the code accepts.
    return R"(Usage: vellaris-render (--input FILE | --signal NAME) --output FILE [options]
       vellaris-render --list-parameters | --help | --version

Runs audio through the VELLARIS processor offline (non-realtime) and writes the result as a WAV
file with one channel per output speaker, then prints the layout, the tail's length and one line:
peak and RMS level, the count of non-finite output samples, the processor's latency and how many
times faster than real time it ran. While it renders it shows its progress on standard error when
that is a terminal. Options take their value as "--name VALUE" or "--name=VALUE".

Source (one of):
  -i, --input FILE      a WAV (8 to 32-bit integer, 32 or 64-bit float, RF64 included), AIFF,
                        FLAC or Ogg Vorbis file, or "-" for standard input (see --input-layout
                        for its channels). The render runs at the file's own rate; an explicit
                        --rate that differs from it is refused rather than resampled. A WAV
                        file's data chunk whose size says 0 or 0xFFFFFFFF with sound behind it,
                        or 0x7FFFF000 (sox's size for a stream) with less sound behind it, as
                        streaming writers leave it, holds the sound to the end of the file; a
                        chunk that comes twice counts once when both say the same. Refused with
                        the reason: a file that holds fewer frames than its header promises, or
                        none; a rate outside 8000 to 768000 Hz; a sample size, channel count or
                        coding its format does not have; chunks that contradict each other (two
                        format or data chunks that differ); a FLAC stream that breaks before its
                        end, whose blocks skip or step back (by their numbers), or whose audio
                        does not match its MD5 signature (an all-zero one is none), or that does
                        not say its length and ends inside a frame; an Ogg Vorbis stream with a
                        page that fails its checksum or is missing, or that ends without its
                        end-of-stream page (cut short), or a chained stream that begins before
                        the one before it has ended; Ogg that holds FLAC, Opus or Speex; an MP3
                        or any other file; a file that reads back shorter than it was while the
                        tool reads it. Each stream of a chained Ogg Vorbis file ends where its
                        own last position says and the next follows it. A whole WAV or FLAC
                        file's tags and other bytes after its audio (a second FLAC stream after
                        one that says its length) are left unread and counted on standard error
                        (a FLAC stream that does not say its length, only an ID3v1 or APE tag; an
                        APE tag only where its items fill it); a WAV chunk without the pad byte
                        after its odd size is followed where the next chunk starts. NaN or
                        infinite input samples play as silence and are counted on standard error.
  --signal NAME         impulse, sine, noise or silence, generated at --rate
    --seconds S         its length (default 1)
    --frequency HZ      the sine's frequency (default 1000)
    --level DB          its peak level in dBFS (default 0)

Processing:
  --rate HZ             the sample rate (default: the input file's, else 48000)
  --block N             the block size, 1 to 8192 (default 512); the processor is prepared with it
  --state FILE          restores a state block saved by the plug-in (or by --save-state) first
  --preset PRESET       then loads a preset: a factory preset by its name or index (list below),
                        else a user preset by its name (from the plug-in's user preset folder),
                        or a preset file by its path ending in .vlpreset. A user preset's
                        setting that does not load as written (an unknown ID, a text that is no
                        number, a value out of range) is reported on standard error with the
                        value used instead
  --set ID=VALUE        then sets a parameter before rendering; repeatable. VALUE is a plain decimal
                        number in the parameter's own range (a choice's index, 0 or 1 for a
                        switch); or a number with the unit the plug-in's editor shows the
                        parameter in, set where the editor sets it typed: --set mix=42% is what
                        the MIX knob shows as 42 %, --set hpf_freq=100Hz, --set lpf_freq=1.2kHz,
                        --set input_gain=-6dB, --set gate=-40dB, --set predelay=25ms. --set
                        expanse=2.5s is the setting whose decay EXPANSE shows as 2.5 sec at the
                        pair's reverb_type, dimension, diffusion and mod_depth as all the --set
                        options leave them, in any order (side_expanse: the side pair's). Hz
                        are hertz (40.5Hz; the editor reads a decimal point as kHz). A number
                        beyond the range, or with a sign it has no room for (mix=-5%,
                        gate=40dB, ducking_amount=-12dB), is refused where the editor would
                        clamp it or drop the sign. Or a value text as the plug-in shows it
                        (--set reverb_type=Hall, --set wet_pan_x="LEFT 25"). --list-parameters
                        prints every ID with its name, default, unit and range, the default and
                        range also in that unit where it is not the parameter's own (expanse's
                        seconds at the default sound).
  --tail S              renders S seconds after the source's end for the reverb tail. Without it
                        the tail runs until the output stays below -90 dBFS, and ends there
  --max-tail S          the longest tail without --tail (default 60); a tail cut at it is reported
                        on standard error with the level it was cut at
  --compensate-latency  leaves the processor's latency out of the output's start (and renders
                        that much longer), so the output lines up with the input

Channels:
  --layout NAME         the output layout (default stereo), by its name or its speakers, from the
                        list below; 9.0, 9.1, 9.0.2 and 9.1.2 name the first of two layouts, the
                        other is chosen by its speakers (--layout "L R C Ls Rs Lss Rss Wl Wr")
  --input-layout NAME   mono, stereo (the default), same (the output layout) or a layout from the
                        list below. The source fills the input channels: a test signal plays on
                        each of them (noise different on each), a mono file on all of them, any
                        other file needs exactly as many channels as the input layout. A file
                        that names its speakers (a WAV file's speaker mask; FLAC and Ogg Vorbis
                        files of 2 to 8 channels by their formats' fixed orders) feeds each
                        speaker from its own channel and must name the layout's speakers (a side
                        pair stands for Ls Rs); a file that names none is taken in the order
                        this tool writes the layout (see --output).

Output:
  --save-state FILE     writes the processor's state block as it renders (replaced if it exists,
                        together with the output: a render that fails or is stopped, also when
                        either file cannot be moved into place, leaves both as they were)
  -o, --output FILE     the WAV file to write (replaced if it exists), or "-" for standard output.
                        Stereo float is a plain float WAV (format 3 with a fact chunk); other
                        layouts and integer samples are WAVE_FORMAT_EXTENSIBLE with the layout's
                        speaker mask, channels in the mask's order (L R C Lfe, back pair, side
                        pair, top); layouts with wide (Wl Wr) or top side (Tsl Tsr) speakers,
                        which no mask bit names, carry an empty mask and keep the order printed
                        on the line "layout: ...". Outputs past 4 GiB are RF64. On standard
                        output that is a pipe the header's data size is 0x7FFFF000, as sox writes
                        a stream, and readers read on to its end (beyond 2 GiB, some stop
                        there); into a regular file (> FILE) it gets the true sizes. The summary
                        then goes to standard error.
                        While it renders, the tool writes FILE.vellaris-render-partial beside
                        FILE and moves it over FILE once complete; a render that fails or is
                        stopped by a signal removes it, and one to the same output takes over a
                        file that a killed render left. A move that fails is said with its
                        reason. A character device (/dev/null) or a pipe (FIFO) is written
                        straight into and stays what it is, with the sizes given as for
                        standard output. FILE and --save-state may be new or regular files,
                        character devices or pipes, never a folder, disk device or socket, nor
                        the input; a symbolic link is written through, not replaced.
  --bits N              32 (float, the default), or 24 or 16 (integer, with triangular dither).
                        Integer samples beyond full scale are clipped and counted on standard
                        error ("clipped 1148 samples; peak +2.92 dBFS")
  -q, --quiet           prints neither the progress nor the summary; errors and warnings still go
                        to standard error
  --log                 appends the processor's diagnostic log to the plug-in's log file,
                        ~/.config/Tarnwick/VELLARIS/diagnostics.log, as a plug-in session does;
                        without it the render writes nothing into the user's folders

Other:
  --list-parameters     prints every parameter: ID, name, default, unit and range (or values)
  -h, --help            prints this text
  --version             prints the tool's version

An option that takes a value comes at most once; --set may come many times.

)" + exitStatusTable() + R"(

Factory presets:
)" + factoryPresetList() + R"(
Output layouts:
)" + outputLayoutList();
}
} // namespace vellaris::render
