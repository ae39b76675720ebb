// vellaris-host: loads a VST3 bundle the way a host does and checks it from outside.
#include "AudioPlayer.h"
#include "BrowserProcesses.h"
#include "EditorCheck.h"
#include "EditorOutputs.h"
#include "HostOptions.h"
#include "HostedPlugin.h"
#include "Screen.h"

#include "common/OptionReader.h"
#include "common/StopSignals.h"

#include <csignal>
#include <iostream>

namespace
{
// Printed unchanged for --help or -h, before any other argument is looked at. It is where a user
// learns the commands, option ranges, output keys and exit codes, so a command or option added to
// run or to the parser needs its line here too.
constexpr auto usage = R"(Usage: vellaris-host COMMAND BUNDLE [options]
       vellaris-host --help | --version

Loads a VST3 bundle through JUCE's VST3 host. Options take their value as "--name VALUE" or
"--name=VALUE". An option that takes a value comes at most once, except --param, the editor's
actions and, for buses, --layout.

Commands:
  info     prints name, manufacturer, version, category, parameter count, latency and buses
  process  plays noise through the plug-in and checks that every output sample is finite
  state    saves the state, moves a parameter, restores the state and checks the value came back;
           then moves every parameter and restores the state into a second instance
  check    all of the above
  editor   opens the plug-in's editor in a window as a host does (needs an X display: without
           one, run it under xvfb-run -a -s "-screen 0 2560x1600x24"), waits up to
           --seconds for the page to boot (its log line "page: loaded"; for the built-in page,
           which sends none, its background and text on screen; the plug-in's notice that the
           page could not start, by its background, ends the wait as a failure), runs the actions
           below in order with synthetic X input, prints the --param values and gestures, the
           page's other log lines and timings, closes the window and counts the browser processes
           left. The page's lines come from the plug-in's diagnostic log, which the plug-in writes
           to $HOME/.config/Tarnwick/VELLARIS/diagnostics.log: set HOME to give it a fresh one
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
  --rate HZ          sample rate, 8000 to 768000 (default 48000)
  --rates HZ,HZ,...  the rates latency walks, in this order, each from 1 to 10000000: also rates
                     the plug-in refuses (default: --rate)
  --block N          block size, 1 to 8192 (default 512)
  --seconds S        length of the processing check, or how long editor waits for the page,
                     0.001 to 3600 (default 2)
  --parameter INDEX  the parameter the state check moves, 0 to the parameter count less one
                     (default 0)
  --layout SPEAKERS  the output bus layout by speaker abbreviations ("L R C Lfe Ls Rs"), set
                     before the other commands run (editor prepares the plug-in in it, so the
                     page shows it); for buses, one more layout to offer (repeatable)
  --input-layout SPEAKERS
                     the input bus layout with --layout: speakers or "same" (default L R)

Options of editor (positions X,Y are the page's design coordinates, the window at width 1000;
they are scaled by the window's width / 1000 when the action runs):
  --width W          the window's width once open, at its aspect, 1 to 10000 (default: as the
                     plug-in opens)
  --play             plays noise through the plug-in at real-time pace on a thread of its own
                     while the editor is open, as a host's audio thread does, so the meters move
  --repeat N         open and close the editor N times, 1 to 1000, each with the actions
                     (default 1)
  --param ID         print this parameter's normalised value after boot ("param ID start") and
                     after the actions ("param ID"), and its gestures (repeatable)
  --first-frames DIR from the page's first content, the window every 100 ms for 1.5 s, written
                     as DIR/first-frame-0000.png to first-frame-1500.png before the actions run;
                     DIR is a folder, or a new one made in an existing folder
  actions, run in the order given (X and Y from -10000 to 10000, GAP, MIN, MAX and --settle's N
  up to 10000 ms):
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
  --wheel X,Y,STEPS  wheel steps there, one event each: negative up, positive down (-1000 to 1000)
  --keys TEXT        type printable ASCII text
  --key-pace MIN,MAX the keys typed from here on are MIN to MAX ms apart, as a hand types
  --watch X,Y,W,H    the area --timed-keys and --double-click watch (design coordinates; W and H
                     from 1)
  --timed-keys TEXT  type the text; after each key wait until the watched area shows it (more
                     than two pixel columns changed, so a blinking caret does not count) and print
                     the milliseconds each key took ("key latency ms") and the longest
  --key NAME         press and release an X key by its keysym name (Return, Escape, Tab)
  --key-down NAME    hold a key (Shift_L, Control_L, Alt_L); --key-up NAME releases it
  --wait-ms N        let N milliseconds pass (up to an hour)
  --settle N         wait until the window looks the same N milliseconds apart (at most 10 s)
  --screenshot FILE  write the window as a PNG, whole or not at all: a partial file beside FILE,
                     moved over it when complete (a failed write keeps the old FILE). FILE is a
                     new or regular file in an existing folder, checked before the editor opens
  --resize WIDTH     ask for this width (1 to 10000) at the window's aspect and print the size it
                     takes
  --cpu SECONDS      let the time pass (up to 3600 s) and print the CPU used meanwhile, in
                     percent of one core: the host without its audio thread, the audio thread,
                     the browser's processes (all processes the host started, however deep),
                     host and browser
  --close N          close the window N ms later (up to 60000) without handling anything
                     meanwhile (nor after the key action before it), as a host closing while the
                     page is still busy; the actions after it are not run

Output: one "key: value" line per finding. For editor: process id, editor, editor size, window
size, boot (page, built-in, notice or none), boot ms and first content ms (from the host's
request; content is the first screen where the browser's white placeholder is gone and 1 % of
the window differs from the page's background), page colour, page text
pixels, browser helpers, param ID start, param ID, gesture begins ID, gesture ends ID, gestures on
other parameters, screenshot, resized to WIDTH, cpu over S s, key latency ms, key latency max
ms, page lines with each page line, browser processes left, action failed, action skipped (each
action not run because there was no editor or the page did not boot), first frames (how many
were written) or first frames failed; with --repeat, "opening: N" before each opening; with
--layout, "output layout"; with --play, "late blocks" at the end. For latency, per rate: "rate R:
latency on activation A, after a block B, dry impulse at D" (A and B: what the host holds as the
plug-in's latency right after preparing and after the block; D: the block's first sample that is
not silent, where the dry part of the impulse lands).

Exit codes: 0 every check passed; 1 a check failed, the bundle did not load, a file could not be
written (also a --screenshot or --first-frames folder that does not exist) or editor found no X
display; 2 a bad command line: an unknown option or value, a value outside its range, an option
given twice, a --parameter past the plug-in's count, a folder given as a --screenshot file or a
file as the --first-frames folder.
)";

using vellaris::host::HostOptions;

/** What the editor needs before it opens: its outputs where they can be written, and a display;
    the exit code of the first that is missing, or 0. */
int checkEditorPrerequisites (const HostOptions& options)
{
    // The editor's outputs are checked before the display, so a bad --screenshot or --first-frames
    // path is reported with its own exit code (2 for a folder given as a file, 1 for a missing
    // folder) even on a machine with no display.
    if (const auto refusal = vellaris::host::checkEditorOutputs (options.editor))
        return vellaris::tools::reportFailure ("vellaris-host", refusal.message, refusal.exitCode);

    // JUCE would crash on the first window without one.
    if (const auto why = vellaris::host::whyNoDisplay(); why.isNotEmpty())
        return vellaris::tools::reportFailure ("vellaris-host", why, vellaris::tools::exitFileError);
    // main treats exitDone as "go on" and any other value as the process's exit code.
    return vellaris::tools::exitDone;
}

// Loads the bundle, then dispatches on the command. buses returns before --layout is applied; any
// --layout is applied before editor and the other commands. latency and values return early. info,
// process and state run in that order, alone or all three for check, with their results combined.
int run (const HostOptions& options)
{
    using namespace vellaris::host;

    // The plug-in is loaded at the command line's rate and block size. When loading fails, plugin
    // is empty and error says why.
    auto loaded = loadBundle (options.bundle, options.sampleRate, options.blockSize);
    if (! loaded.plugin)
    {
        std::cerr << "vellaris-host: " << loaded.error << std::endl;
        // Exit code 1 is the one the usage text gives for a bundle that did not load.
        return 1;
    }

    // The reference stays valid for the rest of run, because loaded lives until run returns.
    auto& plugin = *loaded.plugin;
    const bool all = options.command == "check";
    bool passed = true;

    // buses is handled before --layout is applied, because for this command each --layout is one
    // more candidate to offer, not the layout to set.
    if (options.command == "buses")
    {
        juce::Array<juce::AudioChannelSet> outputs;
        // Every named layout of 1 to 16 channels. Each count gives sets of a different size, so no
        // set is added twice here.
        for (int channels = 1; channels <= 16; ++channels)
            outputs.addArray (juce::AudioChannelSet::channelSetsWithNumberOfChannels (channels));
        // A --layout that is already a named layout, for example "L R" (stereo), is offered only
        // once.
        for (const auto& layout : options.layouts)
            outputs.addIfNotAlreadyThere (layout);

        passed = checkBusLayouts (*plugin.instance, outputs, options.sampleRate, options.blockSize, std::cout);
        std::cout << (passed ? "result: passed" : "result: FAILED") << std::endl;
        return passed ? 0 : 1;
    }

    // Only the first --layout is applied here. The usage text allows repeating it only for buses,
    // which has already returned.
    if (! options.layouts.isEmpty())
    {
        const auto output = options.layouts.getFirst();
        // With "same", the input takes the output's set, so "--layout L R C" gives an L R C input.
        // Otherwise speakerSet's result is dereferenced without a check, so --input-layout must
        // already be a valid speaker list by the time run is reached.
        const auto input = options.inputLayout == "same" ? output : *speakerSet (options.inputLayout);

        // A refused pair ends the run with 1 before any command touches the plug-in.
        if (! applyBusLayout (*plugin.instance, input, output))
        {
            std::cerr << "vellaris-host: the plug-in refuses " << input.getSpeakerArrangementAsString() << " -> "
                      << output.getSpeakerArrangementAsString() << std::endl;
            return 1;
        }
    }

    if (options.command == "editor")
    {
        // A copy, so that the shared --seconds can be folded into the editor's options while
        // options stays const.
        auto editorOptions = options.editor;
        editorOptions.seconds = options.seconds;

        // A host prepares the plug-in in its layout before it plays; the page shows that layout.
        const bool prepare = options.play || ! options.layouts.isEmpty();
        // Reads back the layout the output bus actually holds after applyBusLayout, rather than
        // echoing the request.
        if (! options.layouts.isEmpty())
            std::cout << "output layout: " << plugin.instance->getBus (false, 0)->getCurrentLayout().getSpeakerArrangementAsString() << "\n";
        if (prepare)
        {
            // Marked real-time before preparing, as a live host does. With --play, the player then
            // drives processing at real-time pace.
            plugin.instance->setNonRealtime (false);
            plugin.instance->prepareToPlay (options.sampleRate, options.blockSize);
        }
        // The player is created only after prepareToPlay, because it plays through the prepared
        // plug-in.
        std::unique_ptr<AudioPlayer> player;
        if (options.play)
            player = std::make_unique<AudioPlayer> (*plugin.instance, options.sampleRate, options.blockSize);

        passed = checkEditor (*plugin.instance, editorOptions, std::cout, player.get());

        // Read before the player is destroyed.
        if (player)
            std::cout << "late blocks: " << player->lateBlocks() << "\n";
        // The player is destroyed here, before releaseResources, so its audio thread has stopped
        // processing before the plug-in's resources are released. Swapping these two steps would
        // release them while blocks may still be playing.
        player = nullptr;
        if (prepare)
            plugin.instance->releaseResources();
        std::cout << (passed ? "result: passed" : "result: FAILED") << std::endl;
        return passed ? 0 : 1;
    }

    // The index can only be checked once the plug-in is loaded, since its parameter count comes
    // from the instance. Example: with 10 parameters, --parameter 10 prints "takes 0 to 9, not 10"
    // and exits 2. A plug-in with no parameters fails every index, with "0 to -1".
    if ((all || options.command == "state") && ! juce::isPositiveAndBelow (options.parameterIndex, plugin.instance->getParameters().size()))
    {
        return vellaris::tools::reportFailure ("vellaris-host",
                                               "--parameter takes 0 to " + juce::String (plugin.instance->getParameters().size() - 1)
                                                   + ", not " + juce::String (options.parameterIndex),
                                               vellaris::tools::exitUsageError);
    }

    if (options.command == "latency")
    {
        // Without --rates, latency walks only the --rate value.
        printLatencies (*plugin.instance, options.sampleRates.empty() ? std::vector<double> { options.sampleRate } : options.sampleRates,
                        options.blockSize, std::cout);
        // latency only reports: it always passes and exits 0.
        std::cout << "result: passed" << std::endl;
        return 0;
    }

    if (options.command == "values")
    {
        // It takes the HostedPlugin and the bundle so that it can load the second instance it
        // compares against.
        passed = checkHostileParameterValues (plugin, options.bundle, options.sampleRate, options.blockSize, std::cout);
        std::cout << (passed ? "result: passed" : "result: FAILED") << std::endl;
        return passed ? 0 : 1;
    }

    if (all || options.command == "info")
        printIdentity (plugin, options.sampleRate, options.blockSize, std::cout);

    // The check is called before "&& passed", so it still runs after an earlier failure. With the
    // operands swapped, short-circuiting would skip it.
    if (all || options.command == "process")
        passed = checkProcessing (*plugin.instance, options.sampleRate, options.blockSize, options.seconds, std::cout) && passed;

    if (all || options.command == "state")
    {
        // The same order as above, so both state checks run whatever came before.
        passed = checkStateRoundTrip (*plugin.instance, options.parameterIndex, std::cout) && passed;
        passed = checkStateInFreshInstance (plugin, options.bundle, options.sampleRate, options.blockSize, std::cout) && passed;
    }

    // One summary line, then 0 when everything run passed, otherwise 1.
    std::cout << (passed ? "result: passed" : "result: FAILED") << std::endl;
    return passed ? 0 : 1;
}
} // namespace

// Process-wide setup comes first, then help and version, then parsing. The editor's prerequisites
// are checked before JUCE is initialised, and only after that is the bundle loaded.
int main (int argc, char* argv[])
{
    // Before any thread starts: the browser processes the editor starts carry the mark.
    vellaris::host::BrowserProcesses::markThisProcess();
    // A write past the file-size limit (ulimit -f) fails with a reason rather than killing the host.
    std::signal (SIGXFSZ, SIG_IGN);
    vellaris::tools::removeUnfinishedFilesOnStop();

    juce::StringArray arguments;
    // Starts at 1 to skip the program's own name. Each argument is decoded as UTF-8, so non-ASCII
    // paths survive.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // --help or -h anywhere wins over everything else, even other bad arguments, and over
    // --version when both are given.
    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << usage;
        return vellaris::tools::exitDone;
    }

    if (arguments.contains ("--version"))
    {
        // Like --help, --version is honoured wherever it appears and ends the run before parsing.
        std::cout << vellaris::tools::versionLine ("vellaris-host") << std::endl;
        return vellaris::tools::exitDone;
    }

    // A parse failure is a bad command line, so the exit code is the usage error (2 per the usage
    // text).
    const auto parsed = vellaris::host::parseHostOptions (arguments);
    if (! parsed.options)
        return vellaris::tools::reportFailure ("vellaris-host", parsed.error, vellaris::tools::exitUsageError);

    // Only editor needs a display and writable outputs. Checking them here, before the GUI is
    // initialised and the bundle loaded, fails fast and avoids starting JUCE without a display.
    if (parsed.options->command == "editor")
        if (const auto code = checkEditorPrerequisites (*parsed.options); code != vellaris::tools::exitDone)
            return code;

    // The initialiser outlives run. The plug-in, owned by run's local loaded, is therefore
    // destroyed while JUCE is still set up, before this object's destructor runs.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (*parsed.options);
}
