#include "EditorCheck.h"

#include "BrowserProcesses.h"
#include "CpuUse.h"
#include "ParameterWatch.h"
#include "PluginLog.h"
#include "Screen.h"
#include "SyntheticInput.h"
#include "Typist.h"

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace vellaris::host
{
namespace
{
    constexpr double designWidth = 1000.0;
    constexpr double shownContentFraction = 0.01;
    constexpr int builtInPageTextPixels = 1000;
    const juce::String bootLine { "page: loaded" };

    /** Xlib's own handler ends the process on any error. Hosts install their own; so does this one,
        because without a window manager some window properties asked for do not exist. */
    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }

    class EditorWindow : public juce::DocumentWindow
    {
    public:
        explicit EditorWindow (juce::AudioProcessorEditor* editor)
            : juce::DocumentWindow ("vellaris-host", juce::Colours::black, 0, false)
        {
            setUsingNativeTitleBar (false);
            setContentOwned (editor, true);
            setTopLeftPosition (40, 40);
            addToDesktop();
            setVisible (true);
            // Without a window manager nothing gives the window the keyboard; the page's text
            // fields get keys only through a focused window.
            toFront (true);
        }
    };

    /** Sleeps until one of the message loop's files has something, or the timeout. */
    void waitForEvent (int timeoutMs)
    {
        std::vector<pollfd> fds;
        for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
            fds.push_back ({ fd, POLLIN, 0 });
        poll (fds.data(), (nfds_t) fds.size(), timeoutMs);
    }

    /** Runs the message loop as a host does, asleep until an event comes: JUCE's timed loop
        wakes every millisecond to look, a few hundredths of a core that the CPU figures would
        count as the editor's. */
    void pump (double milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        for (auto left = milliseconds; left > 0.0; left = end - juce::Time::getMillisecondCounterHiRes())
        {
            waitForEvent (juce::jlimit (1, 10, juce::roundToInt (left)));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
        }
    }

    bool waitFor (double seconds, const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (condition())
                return true;
            pump (20);
        }
        return condition();
    }

    void resizeTo (juce::AudioProcessorEditor& editor, int width)
    {
        const auto height = juce::roundToInt (width * (double) editor.getHeight() / editor.getWidth());
        editor.setBoundsConstrained (editor.getBounds().withSize (width, height));
    }

    juce::String sizeOf (const juce::Component& component)
    {
        return juce::String (component.getWidth()) + " x " + juce::String (component.getHeight());
    }

    /** One opening of the editor, from the host's request to the window's closing. */
    class Session
    {
    public:
        Session (juce::AudioPluginInstance& hosted, const EditorCheckOptions& checkOptions, ParameterWatch& parameterWatch,
                 std::ostream& stream, const AudioPlayer* audioPlayer)
            : instance (hosted), options (checkOptions), watch (parameterWatch), out (stream), player (audioPlayer)
        {
        }

        bool run()
        {
            openedAtMs = juce::Time::currentTimeMillis();
            // Asked directly: hasEditor() would make the plug-in build a whole editor to find out.
            editor = instance.createEditorIfNeeded();
            out << "editor: " << (editor != nullptr ? "yes" : "no") << "\n";
            if (editor == nullptr)
            {
                listSkippedActions();
                return false;
            }

            out << "editor size: " << sizeOf (*editor) << "\n";
            window = std::make_unique<EditorWindow> (editor);
            if (options.width > 0)
            {
                resizeTo (*editor, options.width);
                out << "window size: " << sizeOf (*editor) << "\n";
            }

            const auto boot = waitForBoot();
            bool passed = (boot == "page" || boot == "built-in") && ! firstFramesFailed;
            if (boot == "none")
                listSkippedActions();
            else
            {
                out << "browser helpers: " << BrowserProcesses::countBrowserHelpers() << "\n";
                printParameters (" start");
                bool closing = false;
                for (size_t i = 0; i < options.actions.size() && ! closing; ++i)
                {
                    const auto& action = options.actions[i];
                    closing = action.kind == EditorAction::Kind::close;
                    // As a host that closes the window while the page is still busy: nothing is
                    // handled after the key before the closing.
                    closeFollows = i + 1 < options.actions.size() && options.actions[i + 1].kind == EditorAction::Kind::close;
                    if (closing)
                        juce::Thread::sleep ((int) action.numbers[0]);
                    else
                        passed = perform (action) && passed;
                }
                if (! closing)
                    pump (100);
                printParameters ({});
                printGestures();
            }

            log.update();
            // The boot line and the nebula's word that it keeps still (under Xvfb it always
            // does: the only GL there is a software one) are expected; any other page line is not.
            const auto expected = [this] (const juce::String& line)
            { return line == bootLine || line.contains (" nebula: still picture on "); };
            const auto pageLines = log.linesStartingWith ("page: ");
            juce::StringArray unexpected;
            for (const auto& line : pageLines)
                if (! expected (line))
                    unexpected.add (line.fromFirstOccurrenceOf ("page: ", false, false));
            out << "page lines: " << unexpected.size() << "\n";
            for (const auto& line : unexpected)
                out << "page line: " << line << "\n";

            window = nullptr; // deletes the editor with it, as a host closing the window does
            editor = nullptr;
            waitFor (5.0, [] { return BrowserProcesses::countMarked() == 0; });
            out << "browser processes left: " << BrowserProcesses::countMarked() << "\n";
            return passed;
        }

    private:
        /** The page's log line, the built-in page's look or the plug-in's notice in place of the
            page; timings from the host's request. What booted: "page", "built-in", "notice" or
            "none". */
        juce::String waitForBoot()
        {
            std::optional<juce::int64> firstContentMs;
            juce::String boot ("none");
            juce::int64 bootMs = 0;
            std::optional<juce::Colour> corner;

            const auto look = [&] {
                const auto screen = grabScreen (editor->getScreenBounds());
                if (! screen)
                    return;
                corner = screen->getPixelAt (8, 8);
                // The browser's own placeholder, until its window shows, is white.
                if (! firstContentMs && fractionNotNear (*screen, juce::Colours::white) > 0.5
                    && fractionNotNear (*screen, options.pageColour) >= shownContentFraction)
                    firstContentMs = juce::Time::currentTimeMillis() - openedAtMs;
                if (boot == "none" && *corner == options.pageColour
                    && countPixelsNear (*screen, options.textColour) > builtInPageTextPixels)
                {
                    boot = "built-in";
                    bootMs = juce::Time::currentTimeMillis() - openedAtMs;
                }
                if (boot == "none" && *corner == options.noticeColour)
                {
                    boot = "notice";
                    bootMs = juce::Time::currentTimeMillis() - openedAtMs;
                }
            };

            waitFor (options.seconds, [&] {
                log.update();
                if (const auto loadedAt = log.timeOfLine (bootLine))
                {
                    boot = "page";
                    bootMs = *loadedAt - openedAtMs;
                    return true;
                }
                look();
                return boot != "none";
            });

            // The page paints after it boots: its first content, if it comes within 15 seconds.
            waitFor (boot == "none" ? 0.0 : 15.0, [&] {
                look();
                return firstContentMs.has_value();
            });

            if (options.firstFrames != juce::File())
            {
                if (firstContentMs)
                    recordFirstFrames();
                else
                    failFirstFrames ("the window showed no content");
            }

            out << "boot: " << boot << "\n";
            if (boot != "none")
                out << "boot ms: " << bootMs << "\n";
            if (firstContentMs)
                out << "first content ms: " << *firstContentMs << "\n";
            out << "page colour: " << (corner ? hexOf (*corner) : juce::String ("unreadable")) << "\n";

            if (boot != "none")
            {
                pump (300);
                if (const auto page = grabScreen (editor->getScreenBounds()))
                    out << "page text pixels: " << countPixelsNear (*page, options.textColour) << "\n";
            }
            return boot;
        }

        /** The window every 100 ms for 1.5 s from its first content, kept in memory while taken and
            written afterwards as first-frame-MS.png, so writing never delays a picture. The folder
            is made when missing; its parent was checked before the editor opened. */
        void recordFirstFrames()
        {
            constexpr int stepMs = 100, lastMs = 1500;
            std::vector<std::pair<int, juce::Image>> frames;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            for (int at = 0; at <= lastMs; at += stepMs)
            {
                pump (juce::jmax (0.0, start + at - juce::Time::getMillisecondCounterHiRes()));
                if (auto image = grabScreen (editor->getScreenBounds()))
                    frames.emplace_back (at, std::move (*image));
            }
            if (const auto made = options.firstFrames.createDirectory(); made.failed())
                return failFirstFrames ("cannot make the folder \"" + options.firstFrames.getFullPathName() + "\": " + made.getErrorMessage());

            for (const auto& [at, image] : frames)
                if (const auto error = writePng (image, options.firstFrames.getChildFile ("first-frame-" + juce::String (at).paddedLeft ('0', 4) + ".png"));
                    error.isNotEmpty())
                    return failFirstFrames (error);
            out << "first frames: " << (int) frames.size() << "\n";
        }

        void failFirstFrames (const juce::String& why)
        {
            out << "first frames failed: " << why << "\n";
            firstFramesFailed = true;
        }

        /** Without an editor or a page the actions cannot run: each is named, so that none goes missing unseen. */
        void listSkippedActions()
        {
            for (const auto& action : options.actions)
                out << "action skipped: " << action.given << "\n";
        }

        juce::Point<int> toScreen (double x, double y) const
        {
            const auto scale = editor->getWidth() / designWidth;
            return editor->getScreenPosition() + juce::Point<int> (juce::roundToInt (x * scale), juce::roundToInt (y * scale));
        }

        void moveTo (double x, double y)
        {
            const auto point = toScreen (x, y);
            input.moveTo (point.x, point.y);
        }

        bool perform (const EditorAction& action)
        {
            using Kind = EditorAction::Kind;
            const auto& n = action.numbers;

            if (! input.isAvailable() && action.kind != Kind::wait && action.kind != Kind::settle && action.kind != Kind::screenshot && action.kind != Kind::resize
                && action.kind != Kind::cpu && action.kind != Kind::keyPace && action.kind != Kind::watch)
            {
                out << "action failed: no X test extension\n";
                return false;
            }

            switch (action.kind)
            {
                case Kind::move:
                    moveTo (n[0], n[1]);
                    pump (30);
                    return true;
                case Kind::down:
                case Kind::up:
                    moveTo (n[0], n[1]);
                    pump (20);
                    action.kind == Kind::down ? input.press() : input.release();
                    pump (30);
                    return true;
                case Kind::click:
                    moveTo (n[0], n[1]);
                    pump (30);
                    input.press();
                    pump (20);
                    input.release();
                    pump (50);
                    return true;
                case Kind::doubleClick:
                case Kind::busyDoubleClick:
                    doubleClick (n[0], n[1], n[2], action.kind == Kind::busyDoubleClick);
                    return true;
                case Kind::drag:
                    drag (n[0], n[1], n[2], n[3]);
                    return true;
                case Kind::wheel:
                    moveTo (n[0], n[1]);
                    pump (30);
                    for (int i = 0; i < std::abs ((int) n[2]); ++i)
                    {
                        input.wheel (n[2] < 0 ? -1 : 1);
                        pump (20);
                    }
                    return true;
                case Kind::keys:
                    return report (typist.type (action.text), "cannot type \"" + action.text + "\"");
                case Kind::keyPace:
                    typist.setPace (n[0], n[1]);
                    return true;
                case Kind::watch:
                    watched = { toScreen (n[0], n[1]), toScreen (n[0] + n[2], n[1] + n[3]) };
                    return true;
                case Kind::timedKeys:
                    return report (typeTimed (action.text), "cannot type \"" + action.text + "\" or no --watch area");
                case Kind::key:
                    return report (input.key (action.text, true) && input.key (action.text, false), "no key " + action.text);
                case Kind::keyDown:
                case Kind::keyUp:
                    return report (input.key (action.text, action.kind == Kind::keyDown), "no key " + action.text);
                case Kind::wait:
                    pump (n[0]);
                    return true;
                case Kind::settle:
                    settle (n[0]);
                    return true;
                case Kind::screenshot:
                {
                    const auto image = grabScreen (editor->getScreenBounds());
                    const auto error = image ? writePng (*image, juce::File (action.text)) : "cannot grab the window for " + action.text;
                    if (error.isEmpty())
                        out << "screenshot: " << action.text << "\n";
                    return report (error.isEmpty(), error);
                }
                case Kind::resize:
                    resizeTo (*editor, (int) n[0]);
                    pump (300);
                    out << "resized to " << (int) n[0] << ": " << sizeOf (*editor) << "\n";
                    return true;
                case Kind::cpu:
                    measureCpu (n[0]);
                    return true;
                case Kind::close:
                    return true;
            }
            return false;
        }

        /** A busy machine may take seconds to show what a step changed: waits until two looks at
            the window `quietMs` apart are the same. */
        void settle (double quietMs)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
            auto previous = grabScreen (editor->getScreenBounds());

            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
                pump (quietMs);
                auto current = grabScreen (editor->getScreenBounds());
                if (previous && current && sameImage (*previous, *current))
                    return;
                previous = std::move (current);
            }
            out << "settle: still changing after 10 s\n";
        }

        /** With `busy`, the host handles nothing from the first release until 100 ms after the
            second, as a host busy drawing: what the page said about the first click reaches the
            plug-in after the second. */
        void doubleClick (double x, double y, double gapMs, bool busy)
        {
            const auto wait = [&] (double ms) { busy ? juce::Thread::sleep ((int) ms) : pump (ms); };
            const auto before = watched.isEmpty() ? std::nullopt : grabScreen (watched);
            moveTo (x, y);
            pump (30);
            input.press();
            pump (20);
            input.release();
            wait (gapMs);
            input.press();
            wait (20);
            input.release();
            if (busy)
                juce::Thread::sleep (100);
            // As a hand that types once it sees what the double-click opened.
            if (before)
                typist.waitUntilChanged (*before, [this] { return grabScreen (watched); });
            pump (50);
        }

        void drag (double x0, double y0, double x1, double y1)
        {
            moveTo (x0, y0);
            pump (30);
            input.press();
            pump (30);

            // Small steps, as a hand moves: a page may track each one.
            const auto from = toScreen (x0, y0), to = toScreen (x1, y1);
            const auto steps = juce::jmax (1, juce::roundToInt (from.getDistanceFrom (to) / 4.0));
            for (int i = 1; i <= steps; ++i)
            {
                const auto point = from + (to - from) * i / steps;
                input.moveTo (point.x, point.y);
                pump (10);
            }
            pump (30);
            input.release();
            pump (50);
        }

        /** Prints how long each key took to show in the watched area, and the longest. */
        bool typeTimed (const juce::String& text)
        {
            if (watched.isEmpty())
                return false;
            const auto latencies = typist.typeTimed (text, [this] { return grabScreen (watched); });
            if (! latencies || latencies->empty())
                return false;
            juce::StringArray each;
            for (auto ms : *latencies)
                each.add (juce::String (juce::roundToInt (ms)));
            out << "key latency ms: " << each.joinIntoString (" ") << "\n";
            out << "key latency max ms: " << juce::roundToInt (*std::max_element (latencies->begin(), latencies->end())) << "\n";
            return true;
        }

        /** The CPU the host (apart from its audio thread) and the browser use while the editor runs. */
        void measureCpu (double seconds)
        {
            const auto from = CpuSample::now (player);
            pump (seconds * 1000.0);
            const auto share = CpuShare::between (from, CpuSample::now (player));
            const auto percent = [] (double v) { return juce::String (v, 1) + " %"; };
            out << "cpu over " << seconds << " s: host " << percent (share.host - share.audio) << ", audio thread "
                << percent (share.audio) << ", browser " << percent (share.browser) << " (" << share.browserProcesses
                << " processes), host and browser " << percent (share.host - share.audio + share.browser) << "\n";
            const auto list = [&] (const char* what, const std::map<juce::String, double>& shares) {
                out << "cpu of the " << what << ":";
                for (const auto& [name, used] : shares)
                    if (used >= 0.05)
                        out << " " << name << " " << percent (used) << ";";
                out << "\n";
            };
            list ("browser's processes", share.browserByName);
            list ("host's threads", share.hostByThread);
        }

        bool report (bool done, const juce::String& failure)
        {
            if (! done)
                out << "action failed: " << failure << "\n";
            if (! closeFollows)
                pump (50);
            return done;
        }

        void printParameters (const juce::String& suffix)
        {
            for (const auto& id : options.parameterIds)
            {
                auto* parameter = watch.find (id);
                out << "param " << id << suffix << ": "
                    << (parameter != nullptr ? juce::String (parameter->getValue(), 4) : juce::String ("unknown")) << "\n";
            }
        }

        void printGestures()
        {
            juce::Array<int> named;
            for (const auto& id : options.parameterIds)
                if (auto* parameter = watch.find (id))
                {
                    const auto index = parameter->getParameterIndex();
                    named.add (index);
                    out << "gesture begins " << id << ": " << watch.gestureBegins (index) << "\n";
                    out << "gesture ends " << id << ": " << watch.gestureEnds (index) << "\n";
                }
            out << "gestures on other parameters: " << watch.gesturesOnOtherParameters (named) << "\n";
        }

        juce::AudioPluginInstance& instance;
        const EditorCheckOptions& options;
        ParameterWatch& watch;
        std::ostream& out;
        PluginLog log { PluginLog::defaultFile() };
        SyntheticInput input;
        Typist typist { input, [] (double ms) { pump (ms); } };
        juce::Rectangle<int> watched;
        bool closeFollows = false;
        bool firstFramesFailed = false;
        const AudioPlayer* player;
        juce::int64 openedAtMs = 0;
        juce::AudioProcessorEditor* editor = nullptr;
        std::unique_ptr<EditorWindow> window;
    };
} // namespace

bool checkEditor (juce::AudioPluginInstance& instance, const EditorCheckOptions& options, std::ostream& out,
                  const AudioPlayer* player)
{
    XSetErrorHandler (ignoreXError);
    bool passed = true;
    // The plug-in names its per-process folders (the browser's data) after it.
    out << "process id: " << (int) getpid() << "\n";

    for (int opening = 1; opening <= options.openings; ++opening)
    {
        if (options.openings > 1)
            out << "opening: " << opening << "\n";
        ParameterWatch watch (instance);
        passed = Session (instance, options, watch, out, player).run() && passed;
    }
    return passed;
}
} // namespace vellaris::host
