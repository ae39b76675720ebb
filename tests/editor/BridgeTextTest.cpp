// Everything that crosses the page bridge is ASCII text: JUCE's Linux browser pipe frames each
// message by its length in characters and loses any message with another character. What arrives
// must decode to what was meant, in both directions, for user presets named in any script.
#include "editor/AsciiJson.h"
#include "editor/BrowserOptions.h"
#include "editor/PageEvents.h"
#include "editor/VellarisEditor.h"
#include "presets/UserPresetFiles.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using vellaris::editor::asciiJson;
using vellaris::editor::isAscii;

namespace
{
// u8 literals are char8_t arrays in C++20, so they are cast to char for JUCE's UTF-8 reader.
juce::String utf8 (const char8_t* text)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}

/** A user preset name, and the JSON text of {name} as the page sends it: escaped to ASCII. */
struct NameCase
{
    juce::String name;
    const char* fromPage;
};

const std::vector<NameCase>& unicodeNames()
{
    // Built once and shared. The names cover Latin-1, CJK and a character outside the basic plane,
    // which needs a surrogate pair.
    static const std::vector<NameCase> cases {
        { utf8 (u8"Hallé Room"), R"({"name": "Hall\u00e9 Room"})" },
        { utf8 (u8"Ünïcode"), R"({"name": "\u00dcn\u00efcode"})" },
        { utf8 (u8"日本語"), R"({"name": "\u65e5\u672c\u8a9e"})" },
        { utf8 (u8"Star 😀 Hall"), R"({"name": "Star \ud83d\ude00 Hall"})" },
    };
    return cases;
}

/** HOME, and with it the preset folder, pointed at a folder of the test's own. */
class ScopedHome
{
public:
    ScopedHome() : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        // TemporaryFile only reserves a name, so the folder is created here and deleted with its
        // contents in the destructor.
        home.getFile().createDirectory();
        setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        home.getFile().deleteRecursively();
    }

private:
    juce::TemporaryFile home;
    juce::String previous;
};

std::unique_ptr<VellarisEditor> openEditor (VellarisProcessor& processor)
{
    // dynamic_cast yields null if the editor is of another type, which the callers' ASSERT_NE then
    // reports. The unique_ptr owns the editor from here on.
    return std::unique_ptr<VellarisEditor> (dynamic_cast<VellarisEditor*> (processor.createEditorIfNeeded()));
}

juce::String asPageReadsIt (const juce::var& value)
{
    return juce::JSON::toString (asciiJson (value), true);
}
} // namespace

TEST (BridgeText, AsciiJsonDecodesToTheSameValue)
{
    // The object mixes a non-ASCII key, an array of non-ASCII strings and an empty nested object,
    // so escaping is checked for keys and at depth.
    auto* nested = new juce::DynamicObject();
    nested->setProperty ("names", juce::Array<juce::var> { utf8 (u8"Hallé Room"), utf8 (u8"日本語") });
    nested->setProperty (juce::Identifier (utf8 (u8"Ünï")), 1.5);
    nested->setProperty ("inner", juce::var (new juce::DynamicObject()));

    struct Case
    {
        const char* label;
        juce::var value;
        const char* mustContain;
    };
    const Case cases[] {
        { "ASCII text", "plain text", "\"plain text\"" },
        { "Latin-1", utf8 (u8"Hallé Room"), "Hall\\u00e9 Room" },
        { "CJK", utf8 (u8"日本語"), "\\u65e5\\u672c\\u8a9e" },
        { "beyond the basic plane", utf8 (u8"😀"), "\\ud83d\\ude00" },
        { "quotes, backslash and control characters", juce::String ("a\"b\\c\nd\x01"), "a\\\"b\\\\c\\nd\\u0001" },
        { "object with a non-ASCII key", juce::var (nested), "\\u00dcn\\u00ef" },
        { "number", 0.25, "0.25" },
        { "nothing", juce::var(), "null" },
    };

    for (const auto& c : cases)
    {
        const auto text = asPageReadsIt (c.value);
        EXPECT_TRUE (isAscii (text)) << c.label << ": " << text;
        EXPECT_TRUE (text.contains (c.mustContain)) << c.label << ": " << text;
        // Decoding the ASCII text must give the same value as the original, compared through the
        // JSON text of each.
        EXPECT_EQ (juce::JSON::toString (juce::JSON::fromString (text), true), juce::JSON::toString (c.value, true)) << c.label;
    }

    // Wrapped values copied as JUCE copies event payloads keep their form.
    const auto copy = asciiJson (utf8 (u8"Hallé Room")).clone();
    // The clone must still serialise to ASCII, as a copied event payload would.
    EXPECT_TRUE (isAscii (juce::JSON::toString (copy, true)));
}

TEST (BridgeText, PageStartsFromAsciiOnlyWithUnicodePresetNames)
{
    // HOME is redirected before any preset file is written, so the presets land in the test's own
    // folder.
    const ScopedHome home;
    UserPresetFiles files;
    juce::StringArray written;
    for (const auto& c : unicodeNames())
        ASSERT_TRUE (files.writeUserPresetFile (written, c.name, { { "expanse", 2.5f } })) << c.name;

    VellarisProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    // Every preset written must show up in the editor's list before the page options are built
    // from it.
    ASSERT_EQ (editor->getUserPresetList().size(), (int) unicodeNames().size());

    const auto options = vellaris::editor::buildBrowserOptions (*editor);
    juce::var userPresets;
    // Every item of initialisation data handed to the page must serialise to ASCII.
    for (const auto& [key, value] : options.getInitialisationData())
    {
        const auto text = juce::JSON::toString (value, true);
        EXPECT_TRUE (isAscii (text)) << key;
        if (key == "userPresets")
            userPresets = juce::JSON::parse (text);
    }

    juce::StringArray names;
    // The names decoded from the ASCII text must equal the original Unicode names.
    for (const auto& name : *userPresets["names"].getArray())
        names.add (name.toString());
    for (const auto& c : unicodeNames())
        EXPECT_TRUE (names.contains (c.name)) << c.name;

    // JUCE's parameter relays send each parameter's name and unit as they are.
    for (auto* parameter : processor.getParameters())
        EXPECT_TRUE (isAscii (parameter->getName (100)) && isAscii (parameter->getLabel())) << parameter->getName (100);

    // Tells the processor its editor is going before the unique_ptr deletes it.
    processor.editorBeingDeleted (editor.get());
}

TEST (BridgeText, PresetsWithUnicodeNamesSaveLoadAndGoThroughThePageEvents)
{
    const ScopedHome home;
    VellarisProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);

    // Listeners are keyed by event name so each test step can call the one it needs directly.
    std::map<juce::String, juce::WebBrowserComponent::NativeEventListener> listeners;
    for (auto& [event, listener] : vellaris::editor::makePageEventListeners (*editor))
        listeners[event.toString()] = listener;

    // Each log line is compared from the text after its first double space, which is where the
    // message follows the line's prefix.
    const auto logged = [&processor] (const juce::String& text) {
        for (const auto& line : processor.getDiagnostics().copyLogRing())
            if (line.fromFirstOccurrenceOf ("  ", false, false) == text)
                return true;
        return false;
    };

    for (const auto& c : unicodeNames())
    {
        // Parsing the escaped payload yields the Unicode name, as the listener receives it from
        // the page.
        const auto payload = juce::JSON::parse (c.fromPage);

        listeners["saveUserPreset"] (payload);
        EXPECT_TRUE (UserPresetFiles().getUserPresetFile (c.name).existsAsFile()) << c.name;
        EXPECT_TRUE (logged ("user preset saved: \"" + c.name + "\"")) << c.name;
        const auto position = editor->getUserPresetList().indexOf (c.name);
        ASSERT_GE (position, 0) << c.name;

        // User presets are numbered after the factory presets, so this preset's index is
        // numFactoryPresets plus its place in the user list.
        listeners["loadPreset"] (numFactoryPresets + position);
        EXPECT_EQ (processor.getUserPresetName(), c.name);
        EXPECT_TRUE (logged ("user preset loaded: \"" + c.name + "\"")) << c.name;

        // The list the page is sent back names the preset, in ASCII.
        const auto list = asPageReadsIt (editor->getPagePresets().makeUserPresetsObject());
        EXPECT_TRUE (isAscii (list)) << list;
        EXPECT_TRUE (juce::JSON::parse (list)["names"].getArray()->contains (c.name)) << list;
    }

    for (const auto& c : unicodeNames())
    {
        // Removal takes the same {name} payload shape as saving.
        listeners["removeUserPreset"] (juce::JSON::parse (c.fromPage));
        EXPECT_FALSE (UserPresetFiles().getUserPresetFile (c.name).existsAsFile()) << c.name;
    }
    // After every removal the editor's user list must be empty.
    EXPECT_TRUE (editor->getUserPresetList().isEmpty());

    processor.editorBeingDeleted (editor.get());
}
