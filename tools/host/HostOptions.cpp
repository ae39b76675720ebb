/*
 * Turns the command line into HostOptions. It first reads a command from a fixed list and a bundle
 * path, then reads the flags one by one. Each flag is either looked up in a table whose entry
 * reads its value through the shared OptionReader, or handed to parseEditorAction. Parsing stops
 * at the first failure, and the reader's error then becomes the result's error with no options
 * returned. Relative paths are resolved against the working directory when they are parsed.
 */
#include "HostOptions.h"

#include "common/OptionReader.h"
#include "dsp/common/PlayableSampleRates.h"

#include <limits>

namespace vellaris::host
{
namespace
{
    using tools::OptionReader;

    // Rates the latency walk offers: past the plug-in's own range both ways, as a careless host may.
    constexpr double lowestOfferedRate = 1.0, highestOfferedRate = 1.0e7;

    // A first word missing from this list leaves the bundle unread, which gives the usage error
    // below.
    const juce::StringArray commands { "info", "process", "state", "check", "buses", "editor", "values", "latency" };

    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** The value, unless it is empty. */
    std::optional<juce::String> textValue (OptionReader& reader, const juce::String& flag)
    {
        auto text = reader.value();
        // A value given but empty is refused here, so an empty folder or parameter id never
        // reaches the options.
        if (text && text->isEmpty())
        {
            reader.fail (flag + " needs a value");
            return std::nullopt;
        }
        return text;
    }

    void readRates (OptionReader& reader, HostOptions& options)
    {
        const auto text = reader.value();
        // Without a value nothing is added.
        if (! text)
            return;

        juce::StringArray rates;
        rates.addTokens (*text, ",", {});
        // An empty value yields no tokens, so one empty token is added; it then fails to parse and
        // is reported instead of silently giving no rates.
        if (rates.isEmpty())
            rates.add ({});
        for (const auto& rate : rates)
        {
            const auto number = tools::parseDecimal (rate);
            // Each rate must parse and lie in [1, 1e7] Hz, wider than the --rate range. For
            // example, "48000,0.5" fails on 0.5, and the whole text is quoted in the error.
            if (! number || *number < lowestOfferedRate || *number > highestOfferedRate)
            {
                reader.fail ("--rates takes rates from " + juce::String ((int) lowestOfferedRate) + " to " + juce::String ((int) highestOfferedRate)
                             + " Hz separated by commas, not \"" + *text + "\"");
                return;
            }
            // Rates pushed before a bad one stay in options, but the failure discards the options
            // as a whole.
            options.sampleRates.push_back (*number);
        }
    }

    void readLayout (OptionReader& reader, HostOptions& options, bool isInput)
    {
        const auto flag = juce::String (isInput ? "--input-layout" : "--layout");
        const auto text = reader.value();
        if (! text)
            return;

        const auto set = speakerSet (*text);
        // The input layout is kept as text so that "same" can be resolved later; output layouts
        // are stored as channel sets and accumulate.
        if (isInput && (set || *text == "same"))
            options.inputLayout = *text;
        else if (! isInput && set)
            options.layouts.add (*set);
        else
            reader.fail (flag + " takes speaker abbreviations (\"L R C Lfe Ls Rs\")" + (isInput ? " or \"same\"" : "") + ", not \"" + *text
                         + "\"");
    }

    enum class Repeats
    {
        never,
        always,
        // A --layout repeats only for the buses command; any other command holds it to one use
        // through reader.once.
        forBuses ///< each --layout is one more layout the buses command offers
    };

    struct Option
    {
        const char* name;
        Repeats repeats;
        void (*read) (OptionReader&, HostOptions&);
    };

    // Each entry's reader gets the shared reader and the options being built; a reader that fails
    // leaves the options untouched.
    const Option optionTable[] {
        { "--rate", Repeats::never,
          [] (OptionReader& r, HostOptions& o)
          {
              // --rate is held to the playable range, unlike the deliberately wider --rates.
              if (const auto rate = r.number (twdsp::PlayableSampleRates::lowest, twdsp::PlayableSampleRates::highest))
                  o.sampleRate = *rate;
          } },
        { "--rates", Repeats::never, readRates },
        { "--block", Repeats::never,
          [] (OptionReader& r, HostOptions& o)
          {
              if (const auto size = r.wholeNumber (1, maximumBlockSize))
                  o.blockSize = *size;
          } },
        { "--seconds", Repeats::never,
          [] (OptionReader& r, HostOptions& o)
          {
              if (const auto seconds = r.number (0.001, 3600.0))
                  o.seconds = *seconds;
          } },
        // Checked against the plug-in's parameter count once it is loaded.
        { "--parameter", Repeats::never,
          [] (OptionReader& r, HostOptions& o)
          {
              // Any non-negative int is accepted here, because the real bound is only known once
              // the plug-in is loaded.
              if (const auto index = r.wholeNumber (0, std::numeric_limits<int>::max()))
                  o.parameterIndex = *index;
          } },
        { "--layout", Repeats::forBuses, [] (OptionReader& r, HostOptions& o) { readLayout (r, o, false); } },
        { "--input-layout", Repeats::never, [] (OptionReader& r, HostOptions& o) { readLayout (r, o, true); } },
        { "--play", Repeats::always,
          [] (OptionReader& r, HostOptions& o)
          {
              // --play takes no value and may repeat, as it only sets a flag.
              if (r.noValue())
                  o.play = true;
          } },
        { "--width", Repeats::never,
          [] (OptionReader& r, HostOptions& o)
          {
              if (const auto width = r.wholeNumber (1, maximumWindowWidth))
                  o.editor.width = *width;
          } },
        { "--repeat", Repeats::never,
          [] (OptionReader& r, HostOptions& o)
          {
              if (const auto openings = r.wholeNumber (1, 1000))
                  o.editor.openings = *openings;
          } },
        { "--param", Repeats::always,
          [] (OptionReader& r, HostOptions& o)
          {
              if (const auto id = textValue (r, "--param"))
                  o.editor.parameterIds.add (*id);
          } },
        { "--first-frames", Repeats::never,
          [] (OptionReader& r, HostOptions& o)
          {
              if (const auto folder = textValue (r, "--first-frames"))
                  o.editor.firstFrames = fileFromArgument (*folder);
          } },
    };

    // Exact, case-sensitive match on the flag; a flag not in the table falls through to the
    // editor-action check.
    const Option* optionNamed (const juce::String& flag)
    {
        for (const auto& option : optionTable)
            if (flag == option.name)
                return &option;
        return nullptr;
    }

    void readEditorAction (OptionReader& reader, const juce::String& flag, HostOptions& options)
    {
        const auto value = reader.value();
        if (! value)
            return;

        juce::String error;
        auto action = parseEditorAction (flag, *value, error);
        // An error wins; a parse that gives neither an error nor an action adds nothing.
        if (error.isNotEmpty())
            reader.fail (error);
        else if (action)
            options.editor.actions.push_back (std::move (*action));
    }
} // namespace

// Splits on spaces or commas and rejoins with spaces, then requires one channel for each token. So
// "L,R" gives stereo, while "L L" (one channel from two tokens) and text with an unknown
// abbreviation give a size mismatch and no set. Empty text gives no tokens and no set.
std::optional<juce::AudioChannelSet> speakerSet (const juce::String& text)
{
    const auto tokens = juce::StringArray::fromTokens (text, " ,", {});
    const auto set = juce::AudioChannelSet::fromAbbreviatedString (tokens.joinIntoString (" "));
    if (tokens.isEmpty() || set.size() != tokens.size())
        return std::nullopt;
    return set;
}

ParsedHostOptions parseHostOptions (const juce::StringArray& arguments)
{
    OptionReader reader (arguments);
    // The bundle is read only after a known command, so an unknown command fails before its next
    // word is taken as a bundle.
    const auto command = reader.atEnd() ? juce::String() : reader.advance();
    const auto bundle = reader.atEnd() || ! commands.contains (command) ? juce::String() : reader.advance();

    // The bundle must be an operand, not something the reader takes for a flag.
    if (bundle.isEmpty() || ! reader.isOperand())
        return { std::nullopt, "expected a command (" + commands.joinIntoString (", ") + ") and a bundle (see --help)" };

    HostOptions options;
    options.command = command;
    options.bundle = fileFromArgument (bundle);

    while (! reader.atEnd() && ! reader.failed())
    {
        const auto flag = reader.advance();

        // A stray operand where a flag is expected is an error.
        if (reader.isOperand())
        {
            reader.failUnknown();
        }
        else if (const auto* option = optionNamed (flag))
        {
            // reader.once is called before the value is read, so a second use of a single-use flag
            // fails before that value is parsed.
            if (option->repeats == Repeats::never || (option->repeats == Repeats::forBuses && command != "buses"))
                reader.once (option->name);
            option->read (reader, options);
        }
        else if (isEditorActionFlag (flag))
        {
            readEditorAction (reader, flag, options);
        }
        else
        {
            reader.failUnknown();
        }
    }

    // A failure at any point drops every option read so far.
    if (reader.failed())
        return { std::nullopt, reader.error };
    return { std::move (options), {} };
}
} // namespace vellaris::host
