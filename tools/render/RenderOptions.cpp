#include "RenderOptions.h"

#include "LayoutChoice.h"
#include "PresetAndState.h"

#include "common/OptionReader.h"
#include "dsp/common/PlayableSampleRates.h"

namespace vellaris::render
{
std::optional<double> parseNumber (const juce::String& text)
{
    return tools::parseDecimal (text);
}

namespace
{
    std::optional<TestSignal> signalNamed (const juce::String& name)
    {
        if (name == "impulse") return TestSignal::impulse;
        if (name == "sine")    return TestSignal::sine;
        if (name == "noise")   return TestSignal::noise;
        if (name == "silence") return TestSignal::silence;
        return std::nullopt;
    }

    juce::String longNameOf (const juce::String& flag)
    {
        return flag == "-i" ? "--input" : flag == "-o" ? "--output" : flag == "-q" ? "--quiet" : flag;
    }

    /** Options that may come more than once; any other given twice is refused. */
    const juce::StringArray repeatable { "--set", "--compensate-latency", "--quiet", "--log" };

    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** Reads one option into `options`; false when it is not one of the tool's options. */
    bool readOption (tools::OptionReader& reader, const juce::String& flag, RenderOptions& options,
                     juce::String& outputLayoutName, juce::String& inputLayoutName)
    {
        if (flag == "--input" || flag == "-i")
        {
            if (const auto path = reader.value())
            {
                options.readsStandardInput = *path == "-";
                options.input = options.readsStandardInput ? juce::File() : fileFromArgument (*path);
            }
        }
        else if (flag == "--output" || flag == "-o")
        {
            if (const auto path = reader.value())
            {
                options.writesStandardOutput = *path == "-";
                options.output = options.writesStandardOutput ? juce::File() : fileFromArgument (*path);
            }
        }
        else if (flag == "--state" || flag == "--save-state")
        {
            if (const auto path = reader.value())
                (flag == "--state" ? options.stateToRestore : options.stateToSave) = fileFromArgument (*path);
        }
        else if (flag == "--preset")
        {
            if (const auto name = reader.value())
                options.preset = *name;
        }
        else if (flag == "--signal")
        {
            if (const auto name = reader.value())
            {
                if (const auto signal = signalNamed (*name))
                    options.signal = *signal;
                else
                    reader.fail ("--signal takes impulse, sine, noise or silence, not \"" + *name + "\"");
            }
        }
        else if (flag == "--seconds")
        {
            if (const auto number = reader.number (0.0, 3600.0)) options.signalSeconds = *number;
        }
        else if (flag == "--frequency")
        {
            if (const auto number = reader.number (0.0, 1.0e6)) options.signalFrequency = *number;
        }
        else if (flag == "--level")
        {
            if (const auto number = reader.number (-200.0, 24.0)) options.signalLevelDb = *number;
        }
        else if (flag == "--rate")
        {
            if (const auto number = reader.number (twdsp::PlayableSampleRates::lowest, twdsp::PlayableSampleRates::highest))
                options.sampleRate = *number;
        }
        else if (flag == "--block")
        {
            if (const auto number = reader.wholeNumber (1, maximumBlockSize)) options.blockSize = *number;
        }
        else if (flag == "--tail")
        {
            if (const auto number = reader.number (0.0, 3600.0)) options.tailSeconds = *number;
        }
        else if (flag == "--max-tail")
        {
            if (const auto number = reader.number (0.0, 3600.0)) options.tailCapSeconds = *number;
        }
        else if (flag == "--bits")
        {
            if (const auto bits = reader.value())
            {
                if (*bits == "16" || *bits == "24" || *bits == "32")
                    options.outputBits = bits->getIntValue();
                else
                    reader.fail ("--bits takes 16, 24 (integer, dithered) or 32 (float), not \"" + *bits + "\"");
            }
        }
        else if (flag == "--layout" || flag == "--input-layout")
        {
            if (const auto name = reader.value())
                (flag == "--layout" ? outputLayoutName : inputLayoutName) = *name;
        }
        else if (flag == "--set")
        {
            if (const auto assignment = reader.value())
            {
                const auto id = assignment->upToFirstOccurrenceOf ("=", false, false).trim();
                if (! assignment->contains ("=") || id.isEmpty())
                    reader.fail ("--set takes ID=VALUE, not \"" + *assignment + "\"");
                else
                    options.settings.push_back ({ id, assignment->fromFirstOccurrenceOf ("=", false, false).trim() });
            }
        }
        else if (flag == "--compensate-latency" || flag == "--quiet" || flag == "-q" || flag == "--log")
        {
            if (reader.noValue())
                (flag == "--compensate-latency" ? options.compensateLatency
                 : flag == "--log"              ? options.writesLog
                                                : options.quiet) = true;
        }
        else
        {
            return false;
        }
        return true;
    }
} // namespace

ParsedOptions parseRenderOptions (const juce::StringArray& arguments)
{
    RenderOptions options;
    tools::OptionReader reader (arguments);
    juce::String outputLayoutName { "stereo" }, inputLayoutName { "stereo" };

    while (! reader.atEnd() && ! reader.failed())
    {
        const auto flag = reader.advance();

        // These answer at once, whatever else the command line holds.
        if (flag == "--help" || flag == "-h" || flag == "--version")
        {
            options.request = flag == "--version" ? RenderOptions::Request::version : RenderOptions::Request::help;
            return { options, {} };
        }

        if (flag == "--list-parameters")
        {
            options.request = RenderOptions::Request::listParameters;
            continue;
        }

        if (reader.isOperand())
        {
            reader.failUnknown();
            continue;
        }

        if (const auto name = longNameOf (flag); ! repeatable.contains (name))
            reader.once (name);

        if (! readOption (reader, flag, options, outputLayoutName, inputLayoutName))
            reader.failUnknown();
    }

    if (reader.failed())
        return { std::nullopt, reader.error };

    if (options.request == RenderOptions::Request::listParameters)
        return { options, {} };

    const bool hasInput = options.input != juce::File() || options.readsStandardInput;
    if (hasInput == (options.signal != TestSignal::none))
        return { std::nullopt, "give either --input FILE or --signal NAME" };

    if (options.output == juce::File() && ! options.writesStandardOutput)
        return { std::nullopt, "--output FILE is missing" };

    const auto output = outputLayoutNamed (outputLayoutName);
    if (! output)
        return { std::nullopt, "--layout takes one of the layouts listed by --help, not \"" + outputLayoutName + "\"" };

    const auto input = inputLayoutNamed (inputLayoutName, *output);
    if (! input)
        return { std::nullopt, "--input-layout takes mono, stereo, same or a layout listed by --help, not \""
                                   + inputLayoutName + "\"" };

    options.outputLayout = *output;
    options.inputLayout = *input;

    return { options, {} };
}

juce::String exitStatusTable()
{
    return R"(Exit status:
  0  done
  1  a file could not be read or written: missing, cut short, damaged, or with a header no
     format allows or a rate outside 8000 to 768000 Hz; a full disk, a file-size limit, or a
     closed or full standard output for --help, --version or --list-parameters
  2  a bad command line: an unknown option, parameter ID or value, an option given twice, an
     input whose channels or speakers are not those of --input-layout, an output that is the
     input, or "-" for a standard stream that is closed
  3  written, but the output holds non-finite samples)";
}

juce::String renderUsageText()
{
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
                        as streaming writers leave it, holds the sound to the end of the file; a
                        chunk that comes twice counts once when both say the same. Refused with
                        the reason: a file that holds fewer frames than its header promises, or
                        none; a rate outside 8000 to 768000 Hz; a sample size, channel count or
                        coding its format does not have; chunks that contradict each other (two
                        format or data chunks that differ); a FLAC or Ogg Vorbis stream that
                        breaks before its end. NaN or infinite input samples play as silence and
                        are counted on standard error.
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
  --save-state FILE     writes the processor's state block as it renders (replaced if it exists)
  -o, --output FILE     the WAV file to write (replaced if it exists), or "-" for standard output.
                        It is WAVE_FORMAT_EXTENSIBLE with the layout's speaker mask, channels in
                        the mask's order (L R C Lfe, back pair, side pair, top); layouts with wide
                        (Wl Wr) or top side (Tsl Tsr) speakers, which no mask bit names, carry an
                        empty mask and keep the order printed on the line "layout: ...". Outputs
                        past 4 GiB are RF64. On standard output that is a pipe the header gives
                        no length (the data runs to the end of the stream), as other streaming
                        tools write it; into a regular file (> FILE) it gets the true sizes. The
                        summary then goes to standard error.
                        While it renders, the tool writes FILE.vellaris-render-partial beside
                        FILE and moves it over FILE once complete; a render to the same output
                        takes over one that a stopped render left. A character device
                        (/dev/null) or a pipe (FIFO) is written straight into and stays what it
                        is, with the sizes given as for standard output. FILE and --save-state
                        may be new or regular files, character devices or pipes, never a folder,
                        disk device or socket, nor the input; a symbolic link is written
                        through, not replaced.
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
