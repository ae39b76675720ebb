// The browser component's keyboard rules, the addresses it may show, what it shows when the
// browser fails, its host-input decision and the per-process data folders.
#include "editor/BrowserDataFolder.h"
#include "editor/BrowserHelperProtocol.h"
#include "editor/SafeWebBrowser.h"
#include "editor/WebAssets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Each key is paired with whether keyPressed reports it consumed. Only escape with no modifier is
// swallowed, so shifted, ctrl or alt escape and every other key are left for the host. The browser
// also never takes keyboard focus, whether by default or on a click.
TEST (SafeWebBrowser, ConsumesOnlyABareEscape)
{
    tw::SafeWebBrowser browser { juce::WebBrowserComponent::Options {} };
    EXPECT_FALSE (browser.getWantsKeyboardFocus());
    EXPECT_FALSE (browser.getMouseClickGrabsKeyboardFocus());

    using juce::KeyPress;
    using juce::ModifierKeys;
    struct Case
    {
        KeyPress key;
        bool consumed;
    };
    // The raw code 27 and KeyPress::escapeKey are listed side by side so both spellings of escape
    // are consumed. Each modifier variant gets its own row because the rule covers only the bare
    // key. The streamed description names the key when a row fails.
    for (const auto& c : { Case { KeyPress (27), true }, Case { KeyPress (KeyPress::escapeKey), true },
                           Case { KeyPress (27, ModifierKeys::shiftModifier, 0), false },
                           Case { KeyPress (27, ModifierKeys::ctrlModifier, 0), false },
                           Case { KeyPress (27, ModifierKeys::altModifier, 0), false },
                           Case { KeyPress (KeyPress::returnKey), false }, Case { KeyPress ('a'), false },
                           Case { KeyPress (KeyPress::spaceKey), false } })
        EXPECT_EQ (browser.keyPressed (c.key), c.consumed) << c.key.getTextDescription();

    // This test program is no Ableton Live.
    EXPECT_FALSE (tw::SafeWebBrowser::isHostInputProcessingAllowed());
}

// Each address is checked twice: once with an empty development origin (release) and once with
// devOrigin (development). The backend root needs its trailing slash and the exact lower-case
// scheme. Look-alike hosts, the backend address buried in another site's path, other schemes and
// the empty string are refused in both modes.
TEST (SafeWebBrowser, ShowsOnlyThePluginsOwnPages)
{
    const juce::String devOrigin ("http://localhost:5173");
    struct Case
    {
        const char* url;
        bool release, development; // allowed without and with the development origin
    };
    // The development origin is admitted with or without a trailing slash and with a path below
    // it. Port 51730, a host suffix after the port and the next port up are refused, so the whole
    // origin must match, not just its start.
    for (const auto& c : { Case { "juce://juce.backend/", true, true },
                           Case { "juce://juce.backend/index.html", true, true },
                           Case { "juce://juce.backend/presets/user", true, true },
                           Case { "juce://juce.backend", false, false },
                           Case { "juce://juce.backend.example.com/", false, false },
                           Case { "juce://juce.backendx/", false, false },
                           Case { "JUCE://juce.backend/", false, false },
                           Case { "https://tarnwick.com/", false, false },
                           Case { "https://example.com/juce://juce.backend/", false, false },
                           Case { "file:///etc/passwd", false, false },
                           Case { "about:blank", false, false },
                           Case { "data:text/html,<p>hi</p>", false, false },
                           Case { "http://localhost:5173/", false, true },
                           Case { "http://localhost:5173", false, true },
                           Case { "http://localhost:5173/src/main.tsx", false, true },
                           Case { "http://localhost:51730/", false, false },
                           Case { "http://localhost:5173.example.com/", false, false },
                           Case { "http://localhost:5174/", false, false },
                           Case { "", false, false } })
    {
        // Passing {} gives an empty origin, so only the backend's own pages pass.
        EXPECT_EQ (tw::SafeWebBrowser::isAllowedPageAddress (c.url, {}), c.release) << c.url;
        EXPECT_EQ (tw::SafeWebBrowser::isAllowedPageAddress (c.url, devOrigin), c.development) << c.url;
    }

    // This build is not one for working on the page: it admits no development server.
    EXPECT_FALSE (vellaris::web::developmentOrigin().has_value());
    // pageAboutToLoad applies the same rule with this build's own origin. That origin is empty, so
    // the localhost address below is refused even though the rule admits it when an origin is
    // given.
    tw::SafeWebBrowser browser { juce::WebBrowserComponent::Options {} };
    EXPECT_TRUE (browser.pageAboutToLoad ("juce://juce.backend/index.html"));
    EXPECT_FALSE (browser.pageAboutToLoad ("http://localhost:5173/"));
}

TEST (SafeWebBrowser, SaysWhyThePageIsNotShown)
{
    juce::StringArray logged;
    // The second constructor argument receives each log line, and the lambda collects them in
    // logged so the reported text can be checked.
    tw::SafeWebBrowser browser { juce::WebBrowserComponent::Options {}, [&] (const juce::String& line) { logged.add (line); } };
    // A real size gives the snapshot below pixels to inspect.
    browser.setSize (700, 340);

    // A page's own load error is JUCE's to show.
    EXPECT_TRUE (browser.pageLoadHadNetworkError ("Could not connect to localhost"));
    // An ordinary load error returns true, which leaves the error to JUCE, and records no failure.
    EXPECT_TRUE (browser.getFailure().isEmpty());

    // The helper's word that it has ended the browser shows in place of the page; the first stands.
    const juce::String marker (tw::browserhelper::failureMarker);
    // Returning false keeps JUCE from showing its own error page. The second report neither
    // replaces the first nor logs a second line.
    EXPECT_FALSE (browser.pageLoadHadNetworkError (marker + "the browser ended on signal 9 (Killed)"));
    EXPECT_FALSE (browser.pageLoadHadNetworkError (marker + "the browser ended with exit code 1"));
    EXPECT_EQ (browser.getFailure(), "the browser ended on signal 9 (Killed)");
    // Exactly one line is logged: the first failure, prefixed with "page NOT shown: ".
    EXPECT_EQ (logged, juce::StringArray ("page NOT shown: the browser ended on signal 9 (Killed)"));

    // Drawn in the page's error colours, with nothing of the browser's window above it.
    EXPECT_EQ (browser.getNumChildComponents(), 0);
    const auto picture = browser.createComponentSnapshot (browser.getLocalBounds());
    // Two pixels in from the top-left corner, the snapshot shows the notice background colour.
    EXPECT_EQ (picture.getPixelAt (2, 2), tw::pageStartNoticeColour);
    // Pixels in the text colour are counted over the whole picture. More than 500 of them shows
    // the failure text was really drawn, without depending on exact glyph shapes.
    int textPixels = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            textPixels += picture.getPixelAt (x, y) == juce::Colour (0xfff5f3e0) ? 1 : 0;
    EXPECT_GT (textPixels, 500);
}

// The host type is passed in, so every listed version of the one host family can be checked
// without running inside it. The unknown host and four other hosts are refused.
TEST (SafeWebBrowser, HostInputProcessingOnlyForAbletonLive)
{
    using Host = juce::PluginHostType;
    // Casting to int makes a failure message print the enum value.
    for (const auto host : { Host::AbletonLive6, Host::AbletonLive7, Host::AbletonLive8, Host::AbletonLive9,
                             Host::AbletonLive10, Host::AbletonLive11, Host::AbletonLiveGeneric })
        EXPECT_TRUE (tw::SafeWebBrowser::allowsHostInputProcessing (host)) << (int) host;

    for (const auto host : { Host::UnknownHost, Host::Reaper, Host::BitwigStudio, Host::SteinbergCubase10, Host::Ardour })
        EXPECT_FALSE (tw::SafeWebBrowser::allowsHostInputProcessing (host)) << (int) host;
}

// leadingProcessId reads the integer at the start of a folder name. Trailing text is ignored, so
// "1234abc" gives 1234. A name with no leading digits, or an empty name, gives 0. A leading space
// and a sign are accepted, and leading zeros are dropped ("0012" gives 12). A number too large for
// int, such as "99999999999", gives 0 rather than a wrapped value.
TEST (BrowserDataFolder, FolderNamesReadAsProcessIds)
{
    struct Case
    {
        const char* name;
        int processId;
    };
    for (const auto c : { Case { "1234", 1234 }, Case { "1234abc", 1234 }, Case { "cache", 0 }, Case { "", 0 },
                          Case { " 42", 42 }, Case { "+42", 42 }, Case { "-7", -7 }, Case { "0012", 12 },
                          Case { "99999999999", 0 } })
        EXPECT_EQ (tw::leadingProcessId (c.name), c.processId) << c.name;
}

// A scratch base gets one non-empty folder per case. A probe answers from running and records
// every id it is asked about, so the test can see which folders were judged.
TEST (BrowserDataFolder, RemovesOnlyTheFoldersOfEndedProcesses)
{
    juce::TemporaryFile scratch;
    const auto base = scratch.getFile();
    // TemporaryFile only supplies an unused path; it is made a directory here and deleted
    // recursively at the end.
    ASSERT_TRUE (base.createDirectory());

    constexpr int own = 500;
    const std::map<int, bool> running { { 1001, true }, { 1002, false } }; // anything else has ended
    std::vector<int> asked;
    // The probe is true only for ids mapped to true, so 1002 is known but counts as ended, like
    // any unlisted id.
    const auto probe = [&] (int processId) {
        asked.push_back (processId);
        const auto found = running.find (processId);
        return found != running.end() && found->second;
    };

    struct Case
    {
        const char* name;
        bool stays;
    };
    // Folders whose names read as ended processes are removed: "1234", "1002" and also "1234abc",
    // which reads as 1234. The running 1001, the own 500, the non-numeric "cache", and ids 0 and
    // -1001 all stay, so an id of zero or below never causes a removal.
    const std::vector<Case> cases { { "1234", false }, { "1002", false }, { "1234abc", false }, { "1001", true },
                                    { "500", true },   { "cache", true },  { "0", true },        { "-1001", true } };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (base.getChildFile (c.name).createDirectory());
        // A file inside each folder means removal has to take non-empty folders.
        base.getChildFile (c.name).getChildFile ("inside").replaceWithText ("x");
    }
    // "777" reads as an ended id but is a plain file; it stays, so only folders are removed.
    ASSERT_TRUE (base.getChildFile ("777").replaceWithText ("a file, not a folder"));

    tw::removeFoldersOfEndedProcesses (base, own, probe);

    for (const auto& c : cases)
        EXPECT_EQ (base.getChildFile (c.name).isDirectory(), c.stays) << c.name;
    EXPECT_TRUE (base.getChildFile ("777").existsAsFile());
    // The own id is never passed to the probe at all.
    EXPECT_EQ (std::count (asked.begin(), asked.end(), own), 0) << "the own folder is never in question";
    base.deleteRecursively();
}

// The child exits at once and is reaped with waitpid, so its id belongs to no running process, not
// even a zombie.
TEST (BrowserDataFolder, AsksTheSystemWhetherAProcessRuns)
{
    const auto child = fork();
    ASSERT_GE (child, 0);
    // _exit ends the child without running exit handlers or the test framework's teardown.
    if (child == 0)
        _exit (0);
    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);

    EXPECT_TRUE (tw::isOwnProcessRunning ((int) getpid()));
    EXPECT_FALSE (tw::isOwnProcessRunning ((int) child));
    // Zero and -1 are answered false rather than treated as process ids.
    EXPECT_FALSE (tw::isOwnProcessRunning (0));
    EXPECT_FALSE (tw::isOwnProcessRunning (-1));
}

// HOME is pointed at a scratch folder so that getWebViewUserDataFolder builds its base there. The
// previous value is saved and restored at the end.
TEST (BrowserDataFolder, EveryEditorOfAProcessSharesItsFolder)
{
    juce::TemporaryFile scratch;
    const auto home = scratch.getFile();
    ASSERT_TRUE (home.createDirectory());
    const auto previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const auto base = home.getChildFile (".cache/com.tarnwick.vellaris.webview2");
    // This folder is named for a process that does not exist, so the sweep should take it.
    ASSERT_TRUE (base.getChildFile ("2147483000").createDirectory()); // no such process

    // The first call returns the folder named for this process. A file is written into it so the
    // second call can show the folder survives.
    const auto first = tw::getWebViewUserDataFolder();
    first.getChildFile ("kept").replaceWithText ("x");
    const auto second = tw::getWebViewUserDataFolder();

    EXPECT_EQ (first, base.getChildFile (juce::String ((int) getpid())));
    EXPECT_EQ (second, first);
    EXPECT_TRUE (second.getChildFile ("kept").existsAsFile());
    // The stale folder is gone after the calls, while this process's own folder and its contents
    // remain.
    EXPECT_FALSE (base.getChildFile ("2147483000").exists());

    setenv ("HOME", previous.toRawUTF8(), 1);
    home.deleteRecursively();
}
} // namespace
