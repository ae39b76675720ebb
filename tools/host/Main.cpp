// vellaris-host: loads a VST3 bundle the way a host does and checks it from outside.
#include "AudioPlayer.h"
#include "BrowserProcesses.h"
#include "EditorCheck.h"
#include "HostedPlugin.h"
#include "PluginLog.h"

#include "common/OptionReader.h"

#include <iostream>

namespace
{
constexpr auto usage = R"(Usage: vellaris-host COMMAND BUNDLE [options]
       vellaris-host --help | --version

Loads a VST3 bundle through JUCE's VST3 host. Options take their value as "--name VALUE" or
"--name=VALUE".

Commands:
  info     prints name, manufacturer, version, category, parameter count, latency and buses
  process  plays noise through the plug-in and checks that every output sample is finite
  state    saves the state, moves a parameter, restores the state and checks the value came back;
           then moves every parameter and restores the state into a second instance
  check    all of the above
  editor   opens the plug-in's editor in a window as a host does (needs an X display), waits up to
           --seconds for the page to boot (its log line "page: loaded"; for the built-in page,
           which sends none, its background and text on screen; the plug-in's notice that the
           page could not start, by its background, ends the wait as a failure), runs the actions
           below in order with synthetic X input, prints the --param values and gestures, the
           page's other log lines and timings, closes the window and counts the browser processes
           left
  values   sets each parameter in turn to NaN, +inf and -inf for a moment while playing noise,
           then back, and plays the finite value each stands for (NaN: the value it had;
           infinity: the end of the range) into a second instance; every output sample must be
           finite, no block may fall silent that the second instance plays, and both must sound
           the same
  latency  prepares the plug-in at each --rates rate in turn on a thread that is not the message
           thread (which goes on serving messages), as an offline host does, and plays one block
           with an impulse at its start; one line per rate
  buses    offers every named layout of 1 to 16 channels (and each --layout) as the output, with
           a mono, stereo, disabled and the same input; prints which the plug-in accepts and
           plays each accepted one briefly

Options:
  --rate HZ          sample rate (default 48000)
  --rates HZ,HZ,...  the rates latency walks, in this order, any numbers (default: --rate)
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
  --double-click X,Y,GAP
                     two clicks there, the second pressed GAP ms after the first is released;
                     with a --watch area, then waits until the area shows a change (3 s at most)
  --busy-double-click X,Y,GAP
                     the same, but the host handles nothing from the first release until 100 ms
                     after the second, as a host busy drawing: what the page says about the first
                     click reaches the plug-in after the second
  --wheel X,Y,STEPS  wheel steps there, one event each: negative up, positive down
  --keys TEXT        type printable ASCII text
  --key-pace MIN,MAX the keys typed from here on are MIN to MAX ms apart, as a hand types
  --watch X,Y,W,H    the area --timed-keys and --double-click watch (design coordinates)
  --timed-keys TEXT  type the text; after each key wait until the watched area shows it (more
                     than two pixel columns changed, so a blinking caret does not count) and print
                     the milliseconds each key took ("key latency ms") and the longest
  --key NAME         press and release an X key by its keysym name (Return, Escape, Tab)
  --key-down NAME    hold a key (Shift_L, Control_L, Alt_L); --key-up NAME releases it
  --wait-ms N        let N milliseconds pass
  --settle N         wait until the window looks the same N milliseconds apart (at most 10 s)
  --screenshot FILE  write the window as a PNG
  --resize WIDTH     ask for this width at the window's aspect and print the size it takes
  --cpu SECONDS      let the time pass and print the CPU used meanwhile, in percent of one
                     core: the host without its audio thread, the audio thread, the browser's
                     processes (all processes the host started, however deep), host and browser
  --close N          close the window N ms later without handling anything meanwhile (nor after
                     the key action before it), as a host closing while the page is still busy;
                     the actions after it are not run

Output: one "key: value" line per finding. For editor: process id, editor, editor size, window
size, boot (page, built-in, notice or none), boot ms and first content ms (from the host's
request; content is the first screen where the browser's white placeholder is gone and 1 % of
the window differs from the page's background), page colour, page text
pixels, browser helpers, param ID start, param ID, gesture begins ID, gesture ends ID, gestures on
other parameters, screenshot, resized to WIDTH, cpu over S s, key latency ms, key latency max
ms, page lines with each page line, browser processes left, action failed, first frames (how many
were written); with --repeat, "opening: N" before each opening; with
--layout, "output layout"; with --play, "late blocks" at the end. For latency, per rate: "rate R:
latency on activation A, after a block B, dry impulse at D" (A and B: what the host holds as the
plug-in's latency right after preparing and after the block; D: the block's first sample that is
not silent, where the dry part of the impulse lands).

Exit codes: 0 every check passed; 1 a check failed or the bundle did not load; 2 a bad command line.
)";

struct HostOptions
{
    juce::String command;
    juce::File bundle;
    double sampleRate = 48000.0;
    std::vector<double> sampleRates;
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

std::optional<HostOptions> parse (const juce::StringArray& arguments, juce::String& error)
{
    static const juce::StringArray commands { "info", "process", "state", "check", "buses", "editor", "values", "latency" };

    vellaris::tools::OptionReader reader (arguments);
    const auto command = reader.atEnd() ? juce::String() : reader.advance();
    const auto bundle = reader.atEnd() || ! commands.contains (command) ? juce::String() : reader.advance();

    if (bundle.isEmpty() || ! reader.isOperand())
    {
        error = "expected a command (info, process, state, check, buses, editor, values or latency) and a bundle";
        return std::nullopt;
    }

    HostOptions options;
    options.command = command;
    options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (bundle);

    // Every option but --play takes one value.
    while (! reader.atEnd() && error.isEmpty())
    {
        const auto flag = reader.advance();

        if (reader.isOperand())
        {
            reader.failUnknown();
            error = reader.error;
            break;
        }

        if (flag == "--play")
        {
            if (reader.noValue())
                options.play = true;
            error = reader.error;
            continue;
        }

        const auto read = reader.value();
        if (! read)
        {
            error = reader.error;
            break;
        }
        const auto value = *read;

        if (auto action = vellaris::host::parseEditorAction (flag, value, error))
        {
            if (error.isNotEmpty())
                return std::nullopt;
            options.editor.actions.push_back (std::move (*action));
            continue;
        }
        if (flag == "--param" || flag == "--log" || flag == "--first-frames")
        {
            if (value.isEmpty())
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

        if (flag == "--rates")
        {
            for (const auto& rate : juce::StringArray::fromTokens (value, ",", {}))
            {
                const auto number = vellaris::tools::parseDecimal (rate);
                if (! number)
                {
                    error = "--rates takes numbers separated by commas, not \"" + value + "\"";
                    return std::nullopt;
                }
                options.sampleRates.push_back (*number);
            }
            continue;
        }

        if (flag == "--layout" || flag == "--input-layout")
        {
            const auto set = speakerSet (value);
            if (! set && ! (flag == "--input-layout" && value == "same"))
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
        const auto number = vellaris::tools::parseDecimal (value);

        if (! number)
            error = flag + " needs a number, not \"" + value + "\"";
        else if (flag == "--rate" && *number >= 8000.0)
            options.sampleRate = *number;
        else if (flag == "--block" && *number >= 1.0)
            options.blockSize = value.getIntValue();
        else if (flag == "--seconds" && *number > 0.0)
            options.seconds = *number;
        else if (flag == "--parameter")
            options.parameterIndex = value.getIntValue();
        else if (flag == "--width" && *number >= 1.0)
            options.editor.width = value.getIntValue();
        else if (flag == "--repeat" && *number >= 1.0)
            options.editor.openings = value.getIntValue();
        else
            error = "bad option: " + flag + " " + value;
    }

    if (error.isNotEmpty())
        return std::nullopt;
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

    if (options.command == "latency")
    {
        printLatencies (*plugin.instance, options.sampleRates.empty() ? std::vector<double> { options.sampleRate } : options.sampleRates,
                        options.blockSize, std::cout);
        std::cout << "result: passed" << std::endl;
        return 0;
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
        return vellaris::tools::exitDone;
    }

    if (arguments.contains ("--version"))
    {
        std::cout << vellaris::tools::versionLine ("vellaris-host") << std::endl;
        return vellaris::tools::exitDone;
    }

    juce::String error;
    const auto options = parse (arguments, error);
    if (! options)
        return vellaris::tools::reportFailure ("vellaris-host", error + " (see --help)", vellaris::tools::exitUsageError);
    return run (*options);
}
