/*
 * Maps each event name the page can send to a handler that turns its payload into a change on the
 * processor, the editor, the preset store, the keyboard or the closing state. Payloads are read
 * through the payload helpers, so a field that is missing or of the wrong type falls back to a
 * default. Handlers clamp the values they store. The lambdas hold references taken once from the
 * editor, so they are only usable while that editor and its processor live. The longer handlers
 * are the named functions below, and each reads its own object fields.
 */
#include "PageEvents.h"

#include "BugReport.h"
#include "EditorSize.h"
#include "PagePayload.h"
#include "VellarisEditor.h"
#include "WindowHelpers.h"
#include "common/ParameterIds.h"
#include "processor/VellarisProcessor.h"

namespace vellaris::editor
{
namespace
{
// Caps each page line written by logPageDiagnostic.
constexpr int maxPageLogCharacters = 300;

// Builds one bit per speaker type named in the array. A payload that is not an array, an empty
// text, a text led by a digit or an unknown name sets no bit.
std::uint64_t channelMask (const juce::var& abbreviations)
{
    std::uint64_t mask = 0;

    if (const auto* array = abbreviations.getArray())
        for (const auto& element : *array)
        {
            // JUCE answers an unknown text with the "unknown" type and parses a leading digit as a
            // discrete channel number without bounds; neither names a speaker.
            const auto abbreviation = element.toString();
            if (abbreviation.isEmpty() || juce::CharacterFunctions::isDigit (abbreviation[0]))
                continue;

            const auto type = (int) juce::AudioChannelSet::getChannelTypeFromAbbreviation (abbreviation);
            // Types from 64 on would shift past the width of the mask, so they are dropped.
            if (type > juce::AudioChannelSet::unknown && type < 64)
                mask |= std::uint64_t { 1 } << type;
        }

    return mask;
}
} // namespace

std::vector<PageEventListener> makePageEventListeners (VellarisEditor& editor)
{
    using namespace payload;
    auto& processor = editor.getProcessor();
    auto& presets = editor.getPagePresets();

    return {
        // Sent once the page has built its face: its scripts can run before that and still never
        // get there (with the browser's disk full, say).
        { "logDpr", [&editor] (const juce::var&) { editor.pageStarted(); } },
        { "setHiss", [&processor] (const juce::var& v) { processor.hissEnabled = toBool (v); } },
        { "setAutoGainEnabled", [&processor] (const juce::var& v) { processor.autoGainEnabled = toBool (v); } },
        { "setRackOrder",
          [&processor] (const juce::var& v)
          {
              // A payload that is not an object leaves the routing untouched instead of applying
              // the defaults.
              if (v.getDynamicObject() != nullptr)
                  processor.setRouting (readBool (v, "shimmerLoop", false), readInt (v, "charPos", 2));
          } },
        { "setAscendDescendLinked", [&processor] (const juce::var& v) { processor.ascendDescendLinked = toBool (v); } },
        { "setGroupLinked", [&editor] (const juce::var& v) { handleSetGroupLinked (editor, v); } },
        { "setSurroundPair",
          [&processor] (const juce::var& v) { processor.surroundPair = juce::jlimit (0, params::numPairs - 1, toInt (v)); } },
        { "setLowerPanel",
          [&processor] (const juce::var& v)
          {
              const auto panel = juce::jlimit (0, 3, toInt (v));
              // Clamped to 0..3, and panel 2 is stored as 0. For example, 2 and 0 both give 0, 5
              // gives 3 and -1 gives 0.
              processor.lowerPanel = panel == 2 ? 0 : panel;
          } },
        { "setModView", [&processor] (const juce::var& v) { processor.modView = toInt (v) == 1 ? 1 : 0; } },
        { "setChannelMonitor", [&editor] (const juce::var& v) { handleSetChannelMonitor (editor, v); } },
        { "resetWindowSize", [&editor] (const juce::var&) { editor.resetWindowSize(); } },
        { "resizeWindowTo", [&editor] (const juce::var& v) { handleResizeWindowTo (editor, v); } },
        { "setEditorDesignHeight",
          [&editor] (const juce::var& v)
          { editor.setDesignHeight (toInt (v) == designHeightWithPanel ? designHeightWithPanel : designHeightWithoutPanel); } },
        { "loadPreset", [&presets] (const juce::var& v) { presets.loadPresetByIndex (v); } },
        { "refreshUserPresets", [&presets] (const juce::var&) { presets.refreshUserPresets(); } },
        { "saveUserPreset", [&presets] (const juce::var& v) { presets.saveUserPresetByName (v); } },
        { "removeUserPreset", [&presets] (const juce::var& v) { presets.removeUserPresetByName (v); } },
        { "twBugReport", [&editor] (const juce::var& v) { handleBugReportEvent (editor, v); } },
        { "twDiagLog", [&editor] (const juce::var& v) { logPageDiagnostic (editor, v); } },
        { "openExternalUrl", [] (const juce::var& v) { openExternalUrlIfAllowed (v); } },
        { "releaseKeyboardToHost",
          [&editor] (const juce::var&) { editor.getPageKeyboard().releaseToHost (juce::Time::getMillisecondCounter()); } },
        { "webViewWantsKeys",
          [&editor] (const juce::var& v)
          {
              // Sent first thing by every page that boots.
              editor.getPageClosing().pageStarted();
              // A missing "on" field counts as not wanting the keys.
              editor.getPageKeyboard().setPageWantsKeys (readBool (v, "on", false));
          } },
        { "proToolsArmClick", [&editor] (const juce::var& v) { handleProToolsArmClick (editor, v); } },
        { PageClosing::answerEvent, [&editor] (const juce::var&) { editor.getPageClosing().pageAnswered(); } },
    };
}

void handleSetGroupLinked (VellarisEditor& editor, const juce::var& payload)
{
    // The processor's own linking refuses pairs outside 0..8, copies the leader's settings into
    // joining and leaving pairs, moves the change counter and keeps "pairs_linked" in step.
    editor.getProcessor().setPairLinked (payload::readInt (payload, "pair", -1),
                                         payload::readBool (payload, "linked", true));
}

void handleSetChannelMonitor (VellarisEditor& editor, const juce::var& payload)
{
    const auto solo = channelMask (payload::field (payload, "solo"));
    const auto mute = channelMask (payload::field (payload, "mute"));

    auto& monitor = editor.getProcessor().monitor;
    // A missing array gives an empty mask. So an event that carries only "mute" also clears every
    // solo.
    monitor.monitorMute = mute;
    monitor.monitorSolo = solo;
}

void handleResizeWindowTo (VellarisEditor& editor, const juce::var& payload)
{
    // Without a constrainer there are no size rules to apply, so the request is ignored.
    auto* constrainer = editor.getConstrainer();
    if (constrainer == nullptr)
        return;

    // A missing side keeps its current size. For example, {w: 900} changes only the width.
    const auto w = payload::readInt (payload, "w", editor.getWidth());
    const auto h = payload::readInt (payload, "h", editor.getHeight());
    // Zero or negative sizes are rejected before they reach the constrainer.
    if (w < 1 || h < 1)
        return;

    const tw::ScopedWindowDpiAwareness awareness (editor);
    // The target keeps the editor's own x and y. The flags let the constrainer adjust only the
    // bottom and right edges, so the top-left corner stays put.
    constrainer->setBoundsForComponent (&editor, { editor.getX(), editor.getY(), w, h }, false, false, true, true);
}

bool isAllowedExternalUrl (const juce::String& url)
{
    // The match is a prefix of the whole text, so only https addresses on these hosts pass. The
    // trailing slash stops a longer host name that begins the same way.
    static constexpr const char* allowedPrefixes[] { "https://tarnwick.com/", "https://www.tarnwick.com/" };

    for (const auto* prefix : allowedPrefixes)
        if (url.startsWith (prefix))
            return true;

    return false;
}

void openExternalUrlIfAllowed (const juce::var& payload)
{
    const auto url = payload::readText (payload, "url");

    // Anything else, including a missing or empty url, is dropped silently.
    if (isAllowedExternalUrl (url))
        juce::URL (url).launchInDefaultBrowser();
}

void handleProToolsArmClick (VellarisEditor& editor, const juce::var& payload)
{
    const auto wrapper = editor.getProcessor().wrapperType;
    // Every other wrapper ignores the event.
    if (wrapper != juce::AudioProcessor::wrapperType_AAX && wrapper != juce::AudioProcessor::wrapperType_Standalone)
        return;

    auto* peer = editor.getPeer();
    auto* browser = editor.getBrowser();
    if (peer == nullptr || browser == nullptr)
        return;

    const auto bounds = browser->getBounds().toFloat();
    // Clamped inside the browser's bounds, stopping one pixel short of the right and bottom edges
    // so the point stays inside. jmax keeps the range valid when the browser is narrower than a
    // pixel. A missing coordinate uses the centre.
    const auto x = juce::jlimit (bounds.getX(), juce::jmax (bounds.getX(), bounds.getRight() - 1.0f),
                                 (float) payload::readDouble (payload, "x", bounds.getCentreX()));
    const auto y = juce::jlimit (bounds.getY(), juce::jmax (bounds.getY(), bounds.getBottom() - 1.0f),
                                 (float) payload::readDouble (payload, "y", bounds.getCentreY()));
    // handleMouseEvent takes positions relative to the peer's own component, so the point is
    // converted from the editor's coordinates.
    const auto point = peer->getComponent().getLocalPoint (&editor, juce::Point<float> (x, y));

    // Buttons are stripped so that the down event carries only the left button and the up event
    // carries none.
    const auto mods = juce::ModifierKeys::getCurrentModifiers().withoutMouseButtons();
    const auto time = juce::Time::currentTimeMillis();

    // The page's control index is armed only around the synthetic down and up events. The previous
    // value is restored afterwards, even if it was already set.
    const auto saved = editor.getArmedControlIndex();
    editor.setArmedControlIndex (payload::readInt (payload, "index", -1));

    using Source = juce::MouseInputSource;
    peer->handleMouseEvent (Source::InputSourceType::mouse, point, mods.withFlags (juce::ModifierKeys::leftButtonModifier),
                            Source::defaultPressure, Source::defaultOrientation, time);
    peer->handleMouseEvent (Source::InputSourceType::mouse, point, mods, Source::defaultPressure,
                            Source::defaultOrientation, time);

    editor.setArmedControlIndex (saved);
}

void logPageDiagnostic (VellarisEditor& editor, const juce::var& payload)
{
    // Missing text logs just the prefix. Longer text is cut to maxPageLogCharacters.
    editor.getProcessor().getDiagnostics().log ("page: " + payload::readText (payload, "text").substring (0, maxPageLogCharacters));
}
} // namespace vellaris::editor
