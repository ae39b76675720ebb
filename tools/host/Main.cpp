// vellaris-host: loads a VST3 bundle the way a host does and checks it from outside.
#include "AudioPlayer.h"
#include "BrowserProcesses.h"
#include "EditorCheck.h"
#include "HostedPlugin.h"
#include "PluginLog.h"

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
  editor   opens the plug-in's editor in a window as a host does (needs an X display), waits up to
           --seconds for the page to boot (its log line "page: loaded"; for the built-in page,
           which sends none, its background and text on screen), runs the actions below in order
           with synthetic X input, prints the --param values and gestures, the page's other log
           lines and timings, closes the window and counts the browser processes left
  values   sets each parameter in turn to NaN, +inf and -inf for a moment while playing noise,
           then back, and plays the finite value each stands for (NaN: the value it had;
           infinity: the end of the range) into a second instance; every output sample must be
           finite, no block may fall silent that the second instance plays, and both must sound
           the same
  buses    offers every named layout of 1 to 16 channels (and each --layout) as the output, with
           a mono, stereo, disabled and the same input; prints which the plug-in accepts and
           plays each accepted one briefly

Options:
  --rate HZ          sample rate (default 48000)
  --block N          block size (default 512)
  --seconds S        length of the processing check, or how long editor waits for the page
                     (default 2)
  --parameter INDEX  the parameter the state check moves (default 0)
  --layout SPEAKERS  the output bus layout by speaker abbreviations ("L R C Lfe Ls Rs"), set
                     before the other commands run (editor prepares the plug-in in it, so the
                     page shows it); for buses, one more layout to offer (repeatable)
  --input-layout SPEAKERS
                     the input bus layout with --layout: speakers or "same" (default L R)

Options of editor (positions X,Y are the page's design coordinates, the window at width 1000;
they are scaled by the window's width / 1000 when the action runs):
  --width W          the window's width once open, at its aspect (default: as the plug-in opens)
  --play             plays noise through the plug-in at real-time pace on a thread of its own
                     while the editor is open, as a host's audio thread does, so the meters move
  --repeat N         open and close the editor N times, each with the actions (default 1)
  --param ID         print this parameter's normalised value after boot ("param ID start") and
                     after the actions ("param ID"), and its gestures (repeatable)
  --log FILE         the plug-in's diagnostic log (default: the plug-in's own under $HOME)
  --first-frames DIR from the page's first content, the window every 100 ms for 1.5 s, written
                     as DIR/first-frame-0000.png to first-frame-1500.png before the actions run
  actions, run in the order given:
  --move X,Y  --down X,Y  --up X,Y  --click X,Y
                     move the pointer there; press, release or click the left button
  --drag X0,Y0,X1,Y1 press at the first point, move in small steps, release at the second
  --wheel X,Y,STEPS  wheel steps there, one event each: negative up, positive down
  --keys TEXT        type printable ASCII text
  --key NAME         press and release an X key by its keysym name (Return, Escape, Tab)
  --key-down NAME    hold a key (Shift_L, Control_L, Alt_L); --key-up NAME releases it
  --wait-ms N        let N milliseconds pass
  --settle N         wait until the window looks the same N milliseconds apart (at most 10 s)
  --screenshot FILE  write the window as a PNG
  --resize WIDTH     ask for this width at the window's aspect and print the size it takes
  --cpu SECONDS      let the time pass and print the CPU used meanwhile, in percent of one
                     core: the host without its audio thread, the audio thread, the browser's
                     processes (all processes the host started, however deep), host and browser

Output: one "key: value" line per finding. For editor: editor, editor size, window size, boot
(page, built-in or none), boot ms and first content ms (from the host's request; content is the
first screen where the browser's white placeholder is gone and 1 % of the window differs from
the page's background), page colour, page text
pixels, browser helpers, param ID start, param ID, gesture begins ID, gesture ends ID, gestures on
other parameters, screenshot, resized to WIDTH, cpu over S s, page lines with each page line,
browser processes left, action failed, first frames (how many were written); with --repeat, "opening: N" before each opening; with
--layout, "output layout"; with --play, "late blocks" at the end.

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
    bool play = false;
    vellaris::host::EditorCheckOptions editor;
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

std::optional<HostOptions> parse (juce::StringArray arguments, juce::String& error)
{
    static const juce::StringArray commands { "info", "process", "state", "check", "buses", "editor", "values" };

    if (arguments.size() < 2 || ! commands.contains (arguments[0]))
    {
        error = "expected a command (info, process, state, check, buses, editor or values) and a bundle";
        return std::nullopt;
    }

    HostOptions options;
    options.command = arguments[0];
    options.play = arguments.contains ("--play");
    arguments.removeString ("--play");
    options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);

    for (int i = 2; i < arguments.size(); i += 2)
    {
        const auto& flag = arguments[i];
        const auto value = arguments[i + 1];

        if (auto action = vellaris::host::parseEditorAction (flag, value, error))
        {
            if (i + 1 >= arguments.size())
                error = flag + " needs a value";
            if (error.isNotEmpty())
                return std::nullopt;
            options.editor.actions.push_back (std::move (*action));
            continue;
        }
        if (flag == "--param" || flag == "--log" || flag == "--first-frames")
        {
            if (i + 1 >= arguments.size() || value.isEmpty())
            {
                error = flag + " needs a value";
                return std::nullopt;
            }
            if (flag == "--param")
                options.editor.parameterIds.add (value);
            else if (flag == "--first-frames")
                options.editor.firstFrames = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else
                options.editor.logFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            continue;
        }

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
        else if (flag == "--width" && value.getIntValue() >= 1)
            options.editor.width = value.getIntValue();
        else if (flag == "--repeat" && value.getIntValue() >= 1)
            options.editor.openings = value.getIntValue();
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

    if (options.command == "editor")
    {
        auto editorOptions = options.editor;
        editorOptions.seconds = options.seconds;
        if (editorOptions.logFile == juce::File())
            editorOptions.logFile = PluginLog::defaultFile();

        // A host prepares the plug-in in its layout before it plays; the page shows that layout.
        const bool prepare = options.play || ! options.layouts.isEmpty();
        if (! options.layouts.isEmpty())
            std::cout << "output layout: " << plugin.instance->getBus (false, 0)->getCurrentLayout().getSpeakerArrangementAsString() << "\n";
        if (prepare)
        {
            plugin.instance->setNonRealtime (false);
            plugin.instance->prepareToPlay (options.sampleRate, options.blockSize);
        }
        std::unique_ptr<AudioPlayer> player;
        if (options.play)
            player = std::make_unique<AudioPlayer> (*plugin.instance, options.sampleRate, options.blockSize);

        passed = checkEditor (*plugin.instance, editorOptions, std::cout, player.get());

        if (player)
            std::cout << "late blocks: " << player->lateBlocks() << "\n";
        player = nullptr;
        if (prepare)
            plugin.instance->releaseResources();
        std::cout << (passed ? "result: passed" : "result: FAILED") << std::endl;
        return passed ? 0 : 1;
    }

    if ((all || options.command == "state") && ! juce::isPositiveAndBelow (options.parameterIndex, plugin.instance->getParameters().size()))
    {
        std::cerr << "vellaris-host: --parameter takes 0 to " << plugin.instance->getParameters().size() - 1 << ", not "
                  << options.parameterIndex << std::endl;
        return 2;
    }

    if (options.command == "values")
    {
        passed = checkHostileParameterValues (plugin, options.bundle, options.sampleRate, options.blockSize, std::cout);
        std::cout << (passed ? "result: passed" : "result: FAILED") << std::endl;
        return passed ? 0 : 1;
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
    // Before any thread starts: the browser processes the editor starts carry the mark.
    vellaris::host::BrowserProcesses::markThisProcess();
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
