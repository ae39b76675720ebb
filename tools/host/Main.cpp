// vellaris-host: loads a VST3 bundle the way a host does and checks it from outside.
#include "EditorCheck.h"
#include "HostedPlugin.h"

#include <iostream>

namespace
{
constexpr auto usage = R"(Usage: vellaris-host COMMAND BUNDLE [options]

Loads a VST3 bundle through JUCE's VST3 host.

Commands:
  info     prints name, manufacturer, version, category, parameter count, latency and buses
  process  plays noise through the plug-in and checks that every output sample is finite
  state    saves the state, moves a parameter, restores the state and checks the value came back;
           then moves every parameter and restores the state into a second instance
  check    all of the above
  editor   opens the plug-in's editor in a window (needs an X display), waits up to --seconds for
           the page's background colour near its top-left corner, counts the pixels of the
           page's text colour, asks for each --resize width and prints the sizes the editor
           takes; then closes the window
  buses    offers every named layout of 1 to 16 channels (and each --layout) as the output, with
           a mono, stereo, disabled and the same input; prints which the plug-in accepts and
           plays each accepted one briefly

Options:
  --rate HZ          sample rate (default 48000)
  --block N          block size (default 512)
  --seconds S        length of the processing check, or how long editor waits for the page
                     (default 2)
  --parameter INDEX  the parameter the state check moves (default 0)
  --resize WIDTH     for editor: a width to ask the editor for (repeatable)
  --layout SPEAKERS  the output bus layout by speaker abbreviations ("L R C Lfe Ls Rs"), set
                     before the other commands run; for buses, one more layout to offer
                     (repeatable)
  --input-layout SPEAKERS
                     the input bus layout with --layout: speakers or "same" (default L R)

Exit codes: 0 every check passed; 1 a check failed or the bundle did not load; 2 a bad command line.
)";

struct HostOptions
{
    juce::String command;
    juce::File bundle;
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 2.0;
    int parameterIndex = 0;
    juce::Array<juce::AudioChannelSet> layouts;
    juce::String inputLayout { "L R" };
    juce::Array<int> resizeWidths;
};

/** A set from JUCE's speaker abbreviations, when every one of them is known. */
std::optional<juce::AudioChannelSet> speakerSet (const juce::String& text)
{
    const auto tokens = juce::StringArray::fromTokens (text, " ,", {});
    const auto set = juce::AudioChannelSet::fromAbbreviatedString (tokens.joinIntoString (" "));
    if (tokens.isEmpty() || set.size() != tokens.size())
        return std::nullopt;
    return set;
}

std::optional<HostOptions> parse (const juce::StringArray& arguments, juce::String& error)
{
    static const juce::StringArray commands { "info", "process", "state", "check", "buses", "editor" };

    if (arguments.size() < 2 || ! commands.contains (arguments[0]))
    {
        error = "expected a command (info, process, state, check, buses or editor) and a bundle";
        return std::nullopt;
    }

    HostOptions options;
    options.command = arguments[0];
    options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);

    for (int i = 2; i < arguments.size(); i += 2)
    {
        const auto& flag = arguments[i];
        const auto value = arguments[i + 1];

        if (flag == "--layout" || flag == "--input-layout")
        {
            const auto set = speakerSet (value);
            if (i + 1 >= arguments.size() || (! set && ! (flag == "--input-layout" && value == "same")))
            {
                error = flag + " takes speaker abbreviations (\"L R C Lfe Ls Rs\"), not \"" + value + "\"";
                return std::nullopt;
            }

            if (flag == "--layout")
                options.layouts.add (*set);
            else
                options.inputLayout = value;
            continue;
        }
        const bool hasValue = i + 1 < arguments.size() && value.trim().containsOnly ("0123456789.");

        if (! hasValue)
            error = flag + " needs a number";
        else if (flag == "--rate" && value.getDoubleValue() >= 8000.0)
            options.sampleRate = value.getDoubleValue();
        else if (flag == "--block" && value.getIntValue() >= 1)
            options.blockSize = value.getIntValue();
        else if (flag == "--seconds" && value.getDoubleValue() > 0.0)
            options.seconds = value.getDoubleValue();
        else if (flag == "--parameter")
            options.parameterIndex = value.getIntValue();
        else if (flag == "--resize" && value.getIntValue() >= 1)
            options.resizeWidths.add (value.getIntValue());
        else
            error = "bad option: " + flag + " " + value;

        if (error.isNotEmpty())
            return std::nullopt;
    }
    return options;
}

int run (const HostOptions& options)
{
    using namespace vellaris::host;

    auto loaded = loadBundle (options.bundle, options.sampleRate, options.blockSize);
    if (! loaded.plugin)
    {
        std::cerr << "vellaris-host: " << loaded.error << std::endl;
        return 1;
    }

    auto& plugin = *loaded.plugin;
    const bool all = options.command == "check";
    bool passed = true;

    if (options.command == "buses")
    {
        juce::Array<juce::AudioChannelSet> outputs;
        for (int channels = 1; channels <= 16; ++channels)
            outputs.addArray (juce::AudioChannelSet::channelSetsWithNumberOfChannels (channels));
        for (const auto& layout : options.layouts)
            outputs.addIfNotAlreadyThere (layout);

        passed = checkBusLayouts (*plugin.instance, outputs, options.sampleRate, options.blockSize, std::cout);
        std::cout << (passed ? "result: passed" : "result: FAILED") << std::endl;
        return passed ? 0 : 1;
    }

    if (options.command == "editor")
    {
        EditorCheckOptions editorOptions;
        editorOptions.seconds = options.seconds;
        editorOptions.resizeWidths = options.resizeWidths;
        passed = checkEditor (*plugin.instance, editorOptions, std::cout);
        std::cout << (passed ? "result: passed" : "result: FAILED") << std::endl;
        return passed ? 0 : 1;
    }

    if (! options.layouts.isEmpty())
    {
        const auto output = options.layouts.getFirst();
        const auto input = options.inputLayout == "same" ? output : *speakerSet (options.inputLayout);

        if (! applyBusLayout (*plugin.instance, input, output))
        {
            std::cerr << "vellaris-host: the plug-in refuses " << input.getSpeakerArrangementAsString() << " -> "
                      << output.getSpeakerArrangementAsString() << std::endl;
            return 1;
        }
    }

    if (all || options.command == "info")
        printIdentity (plugin, options.sampleRate, options.blockSize, std::cout);

    if (all || options.command == "process")
        passed = checkProcessing (*plugin.instance, options.sampleRate, options.blockSize, options.seconds, std::cout) && passed;

    if (all || options.command == "state")
    {
        passed = checkStateRoundTrip (*plugin.instance, options.parameterIndex, std::cout) && passed;
        passed = checkStateInFreshInstance (plugin, options.bundle, options.sampleRate, options.blockSize, std::cout) && passed;
    }

    std::cout << (passed ? "result: passed" : "result: FAILED") << std::endl;
    return passed ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    juce::String error;
    const auto options = parse (arguments, error);
    if (! options)
    {
        std::cerr << "vellaris-host: " << error << "\n\n" << usage;
        return 2;
    }
    return run (*options);
}
