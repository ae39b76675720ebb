#include "RenderOptions.h"

#include "LayoutChoice.h"
#include "PresetAndState.h"

#include <cmath>
#include <cstdlib>
#include <regex>

namespace vellaris::render
{
std::optional<double> parseNumber (const juce::String& text)
{
    // Plain decimal notation only: strtod would also take hexadecimal, "inf" and "nan".
    static const std::regex decimal (R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    const auto utf8 = text.trim().toStdString();

    if (! std::regex_match (utf8, decimal))
        return std::nullopt;

    const double value = std::strtod (utf8.c_str(), nullptr);

    if (! std::isfinite (value))
        return std::nullopt;

    return value;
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

    struct Reader
    {
        const juce::StringArray& arguments;
        int next = 0;
        juce::String error;

        bool done() const { return next >= arguments.size(); }

        std::optional<juce::String> valueOf (const juce::String& flag)
        {
            if (next >= arguments.size())
            {
                error = flag + " needs a value";
                return std::nullopt;
            }
            return arguments[next++];
        }

        std::optional<double> numberOf (const juce::String& flag, double minimum, double maximum)
        {
            const auto text = valueOf (flag);
            if (! text)
                return std::nullopt;

            const auto number = parseNumber (*text);
            if (! number || *number < minimum || *number > maximum)
            {
                error = flag + " takes a number from " + juce::String (minimum) + " to " + juce::String (maximum)
                      + ", not \"" + *text + "\"";
                return std::nullopt;
            }
            return number;
        }
    };
} // namespace

ParsedOptions parseRenderOptions (const juce::StringArray& arguments)
{
    RenderOptions options;
    Reader reader { arguments, 0, {} };
    juce::String outputLayoutName { "stereo" }, inputLayoutName { "stereo" };

    auto fail = [&reader] { return ParsedOptions { std::nullopt, reader.error }; };

    while (! reader.done())
    {
        const auto flag = arguments[reader.next++];

        if (flag == "--help" || flag == "-h")
        {
            options.showHelp = true;
            return { options, {} };
        }

        if (flag == "--input" || flag == "--output" || flag == "--state" || flag == "--save-state")
        {
            const auto path = reader.valueOf (flag);
            if (! path)
                return fail();

            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*path);
            (flag == "--input"    ? options.input
             : flag == "--output" ? options.output
             : flag == "--state"  ? options.stateToRestore
                                  : options.stateToSave) = file;
        }
        else if (flag == "--preset")
        {
            const auto name = reader.valueOf (flag);
            if (! name)
                return fail();

            options.preset = *name;
        }
        else if (flag == "--signal")
        {
            const auto name = reader.valueOf (flag);
            if (! name)
                return fail();

            const auto signal = signalNamed (*name);
            if (! signal)
                return { std::nullopt, "--signal takes impulse, sine, noise or silence, not \"" + *name + "\"" };

            options.signal = *signal;
        }
        else if (flag == "--seconds" || flag == "--frequency" || flag == "--level" || flag == "--rate"
                 || flag == "--block" || flag == "--tail")
        {
            std::optional<double> number;

            if (flag == "--seconds")        number = reader.numberOf (flag, 0.0, 3600.0);
            else if (flag == "--frequency") number = reader.numberOf (flag, 0.0, 1.0e6);
            else if (flag == "--level")     number = reader.numberOf (flag, -200.0, 24.0);
            else if (flag == "--rate")      number = reader.numberOf (flag, 8000.0, 768000.0);
            else if (flag == "--block")     number = reader.numberOf (flag, 1.0, maximumBlockSize);
            else                            number = reader.numberOf (flag, 0.0, 3600.0);

            if (! number)
                return fail();

            if (flag == "--seconds")        options.signalSeconds = *number;
            else if (flag == "--frequency") options.signalFrequency = *number;
            else if (flag == "--level")     options.signalLevelDb = *number;
            else if (flag == "--rate")      options.sampleRate = *number;
            else if (flag == "--tail")      options.tailSeconds = *number;
            else
            {
                if (*number != std::floor (*number))
                    return { std::nullopt, "--block takes a whole number of samples" };
                options.blockSize = static_cast<int> (*number);
            }
        }
        else if (flag == "--layout" || flag == "--input-layout")
        {
            const auto name = reader.valueOf (flag);
            if (! name)
                return fail();

            (flag == "--layout" ? outputLayoutName : inputLayoutName) = *name;
        }
        else if (flag == "--set")
        {
            const auto assignment = reader.valueOf (flag);
            if (! assignment)
                return fail();

            const auto id = assignment->upToFirstOccurrenceOf ("=", false, false).trim();
            if (! assignment->contains ("=") || id.isEmpty())
                return { std::nullopt, "--set takes ID=VALUE, not \"" + *assignment + "\"" };

            options.settings.push_back ({ id, assignment->fromFirstOccurrenceOf ("=", false, false).trim() });
        }
        else
        {
            return { std::nullopt, "unknown option \"" + flag + "\" (see --help)" };
        }
    }

    const bool hasInput = options.input != juce::File();
    if (hasInput == (options.signal != TestSignal::none))
        return { std::nullopt, "give either --input FILE or --signal NAME" };

    if (options.output == juce::File())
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

juce::String renderUsageText()
{
    return R"(Usage: vellaris-render (--input FILE | --signal NAME) --output FILE [options]

Runs audio through the VELLARIS processor offline (non-realtime) and writes the result as a
32-bit float WAV file with one channel per output speaker, then prints the layout and one line: peak and RMS level, the count of non-finite
output samples, the processor's latency and how many times faster than real time it ran.

Source (one of):
  --input FILE        a WAV file (see --input-layout for its channels). The render runs at the
                      file's own rate; an explicit --rate that differs from it is refused
                      rather than resampled. A file that holds fewer frames than its header
                      promises, or none, is refused.
  --signal NAME       impulse, sine, noise or silence, generated at --rate
    --seconds S       its length (default 1)
    --frequency HZ    the sine's frequency (default 1000)
    --level DB        its peak level in dBFS (default 0)

Processing:
  --rate HZ           the sample rate (default: the input file's, else 48000)
  --block N           the block size, 1 to 8192 (default 512); the processor is prepared with it
  --state FILE        restores a state block saved by the plug-in (or by --save-state) first
  --preset NAME       then loads a factory preset, by its name or index (list below)
  --set ID=VALUE      then sets a parameter before rendering; repeatable. VALUE is a plain decimal
                      number in the parameter's own units, optionally with its unit (250 ms; a
                      choice's index, 0 or 1 for a switch), or a value text as the plug-in shows
                      it (--set reverb_type=Hall, --set wet_pan_x="LEFT 25")
  --tail S            seconds of silence appended for the reverb tail (default: the processor's
                      tail length, at most 10)

Channels:
  --layout NAME       the output layout (default stereo), by its name or its speakers, from the
                      list below; 9.0, 9.1, 9.0.2 and 9.1.2 name the first of two layouts, the
                      other is chosen by its speakers (--layout "L R C Ls Rs Lss Rss Wl Wr")
  --input-layout NAME mono, stereo (the default) or same (the output layout). The source fills
                      the input channels: a test signal plays on each of them (noise different
                      on each), a mono file on all of them, any other file needs exactly as many
                      channels as the input layout.

Output:
  --save-state FILE   writes the processor's state block as it renders (replaced if it exists)
  --output FILE       the WAV file to write (replaced if it exists). Files of more than two
                      channels carry no speaker mask: their channels follow JUCE's order, the
                      order printed on the line "layout: ..." before the summary. While it
                      renders, the tool writes FILE.vellaris-render-partial beside it; a render
                      to the same output takes over one that a stopped render left.
                      Both files must be new or regular files, never a folder, device or pipe.

Exit codes: 0 done; 1 a file could not be read or written; 2 a bad command line (unknown
option, parameter ID or value); 3 written, but the output holds non-finite samples.

Factory presets:
)" + factoryPresetList() + R"(
Output layouts:
)" + outputLayoutList();
}
} // namespace vellaris::render
