// The page's preset operations against a real processor and a preset folder of their own:
// what each one changes, logs and sends back.
#include "common/ParameterIds.h"
#include "editor/PagePresets.h"
#include "editor/PageJson.h"
#include "processor/VellarisProcessor.h"
#include "presets/SmallFileSystem.h"
#include "support/PipeWatchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace
{
using vellaris::editor::PagePresets;

// One event as the page would receive it: the event's identifier as text and its payload, kept in
// the order PagePresets sent them.
struct SentEvent
{
    juce::String name;
    juce::var value;
};

class PagePresetsTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so presets is made last, after the folder,
    // processor, manager, list and event vector it is given; the manager reads the processor's
    // parameter tree.
    PagePresetsTest()
        : manager (processor.getParameterTree()),
          presets (processor, manager, userPresets, UserPresetFiles (folder.getFile()),
                   [this] (const juce::Identifier& event, const juce::var& value) { sent.push_back ({ event.toString(), value }); })
    {
    }

    // Drops everything up to and including the first double space of each diagnostics line, so
    // expectations compare only the message text.
    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        for (const auto& line : const_cast<VellarisProcessor&> (processor).getDiagnostics().copyLogRing())
            lines.add (line.fromFirstOccurrenceOf ("  ", false, false));
        return lines;
    }

    // True only for a whole-line match of the message text, not a substring.
    bool logged (const juce::String& text) const { return logLines().contains (text); }

    juce::StringArray sentNames() const
    {
        juce::StringArray names;
        for (const auto& event : sent)
            names.add (event.name);
        return names;
    }

    // Reads the parameter in its own units: getValue is normalised to 0..1 and convertFrom0to1
    // maps it back through the parameter's range.
    float valueOf (const juce::String& id)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    // Takes a value in the parameter's own units and sets it through the normalised form, as the
    // host would see it.
    void setValue (const juce::String& id, float value)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The temporary folder path does not exist until something creates it, so the directory is
    // made before each write; ASSERT_TRUE stops the test if the write fails.
    void writeFile (const juce::String& fileName, const juce::String& text)
    {
        folder.getFile().createDirectory();
        ASSERT_TRUE (folder.getFile().getChildFile (fileName).replaceWithText (text));
    }

    static juce::var object (const juce::String& json) { return juce::JSON::parse (json); }

    juce::TemporaryFile folder;
    VellarisProcessor processor;
    PresetManager manager;
    juce::StringArray userPresets;
    std::vector<SentEvent> sent;
    PagePresets presets;
};

// Loads factory row 3 over a state that has a user preset name and hiss on, to show that a factory
// load clears the name and takes hiss from the row.
TEST_F (PagePresetsTest, FactoryLoadSetsTheRowAndTellsThePage)
{
    processor.setUserPresetName ("Old");
    processor.hissEnabled = true;
    const auto& row = PresetManager::getFactoryPresetTable()[3];

    presets.loadPresetByIndex (3);

    EXPECT_EQ (manager.getCurrentPreset(), 3);
    EXPECT_EQ (processor.getUserPresetName(), juce::String());
    EXPECT_EQ (processor.hissEnabled.load(), row.hissEnabled);
    EXPECT_EQ (processor.presetIndex.load(), 3);
    EXPECT_NEAR (valueOf ("expanse"), row.expanse, 0.01f);
    EXPECT_TRUE (logged ("preset loaded: #3 \"Dirty Chamber\""));
    // Order matters here: hiss is reported before the preset change, and no user-list event
    // follows a factory load.
    ASSERT_EQ (sentNames(), juce::StringArray ({ "hissChanged", "presetChanged" }));
    EXPECT_EQ ((bool) sent[0].value, row.hissEnabled);
    EXPECT_EQ ((int) sent[1].value, 3);
}

struct IndexPayloadCase
{
    const char* label;
    juce::var payload;
    // Factory rows run 0..30 and 31 is the first user preset, so 31 with an empty user list must
    // be refused.
    int expectedPreset; // -1: nothing happens
};

class LoadPresetPayload : public ::testing::TestWithParam<IndexPayloadCase>
{
};

// Each case gets its own processor with presetIndex 7, so an ignored payload is seen as the 7 left
// in place and no event sent.
TEST_P (LoadPresetPayload, ReadsTheIndexAsAnInt)
{
    const auto& c = GetParam();
    juce::TemporaryFile folder;
    VellarisProcessor processor;
    processor.presetIndex = 7;
    PresetManager manager (processor.getParameterTree());
    juce::StringArray userPresets;
    int events = 0;
    PagePresets presets (processor, manager, userPresets, UserPresetFiles (folder.getFile()),
                         [&] (const juce::Identifier&, const juce::var&) { ++events; });

    presets.loadPresetByIndex (c.payload);

    if (c.expectedPreset < 0)
    {
        EXPECT_EQ (processor.presetIndex.load(), 7);
        EXPECT_EQ (events, 0);
    }
    else
    {
        EXPECT_EQ (processor.presetIndex.load(), c.expectedPreset);
        EXPECT_EQ (manager.getCurrentPreset(), c.expectedPreset);
    }
}

// The payload becomes an int as a var converts it: 4.9 truncates to 4, "5" parses to 5, true is 1,
// and "abc" or an object become 0, which loads row 0; -1, 31 with no user presets and ±1e12 are
// out of range and ignored.
INSTANTIATE_TEST_SUITE_P (
    Payloads, LoadPresetPayload,
    ::testing::Values (IndexPayloadCase { "number", 12, 12 }, IndexPayloadCase { "fraction", 4.9, 4 },
                       IndexPayloadCase { "numericText", "5", 5 }, IndexPayloadCase { "truth", true, 1 },
                       IndexPayloadCase { "lastFactory", 30, 30 }, IndexPayloadCase { "wordText", "abc", 0 },
                       IndexPayloadCase { "object", juce::JSON::parse ("{\"index\": 4}"), 0 },
                       IndexPayloadCase { "negative", -1, -1 }, IndexPayloadCase { "userWithEmptyList", 31, -1 },
                       IndexPayloadCase { "huge", 1.0e12, -1 }, IndexPayloadCase { "hugeNegative", -1.0e12, -1 }),
    [] (const auto& info) { return std::string (info.param.label); });

// Sets two values, saves, loads factory row 0 to move them away, then loads the user preset back
// to check that the saved values return.
TEST_F (PagePresetsTest, SavedPresetLoadsBackAndIsListed)
{
    setValue ("expanse", 7.5f);
    setValue ("drive", 0.25f);

    // The surrounding spaces are trimmed but the trailing dot is kept, so the file name gets a
    // second dot before the extension.
    presets.saveUserPresetByName (object ("{\"name\": \"  My Preset.  \"}"));

    EXPECT_TRUE (folder.getFile().getChildFile ("My Preset..vlpreset").existsAsFile());
    EXPECT_EQ (userPresets, juce::StringArray ("My Preset."));
    // A saved preset becomes the current one: presetIndex is 31 because it is the first and only
    // user preset in the list.
    EXPECT_EQ (processor.presetIndex.load(), 31);
    EXPECT_EQ (processor.getUserPresetName(), "My Preset.");
    EXPECT_TRUE (logged ("user preset saved: \"My Preset.\""));
    ASSERT_EQ (sentNames(), juce::StringArray ("userPresetsChanged"));
    EXPECT_EQ (sent[0].value["names"][0].toString(), "My Preset.");
    EXPECT_EQ ((int) sent[0].value["presetIndex"], 31);

    presets.loadPresetByIndex (0);
    // Confirms row 0 really changes expanse, so the later reload to 7.5 proves something.
    EXPECT_NE (valueOf ("expanse"), 7.5f);
    sent.clear();

    presets.loadPresetByIndex (31);

    EXPECT_NEAR (valueOf ("expanse"), 7.5f, 0.01f);
    EXPECT_NEAR (valueOf ("drive"), 0.25f, 0.001f);
    EXPECT_EQ (processor.presetIndex.load(), 31);
    EXPECT_EQ (processor.getUserPresetName(), "My Preset.");
    EXPECT_EQ (manager.getCurrentPreset(), 0); // a user load leaves the factory row alone
    EXPECT_TRUE (logged ("user preset loaded: \"My Preset.\""));
    // A user load sends the index first and then the list, unlike a factory load, which sends hiss
    // first.
    ASSERT_EQ (sentNames(), juce::StringArray ({ "presetChanged", "userPresetsChanged" }));
    EXPECT_EQ ((int) sent[0].value, 31);
}

// Covers names that trim or sanitise to nothing and payloads that are not an object with a name;
// every one must still answer with the list so the page is never left waiting.
TEST_F (PagePresetsTest, FailedSavesStillAnswerWithTheList)
{
    // Names that sanitise to nothing, and payloads without a usable name.
    for (const auto& payload : { object ("{\"name\": \"   \"}"), object ("{\"name\": \"...\"}"), object ("{}"),
                                 juce::var ("Named"), juce::var() })
    {
        sent.clear();
        presets.saveUserPresetByName (payload);
        EXPECT_EQ (sentNames(), juce::StringArray ("userPresetsChanged"));
    }

    // At least one of the attempts logs the empty name; the others are not checked line by line.
    EXPECT_TRUE (logged ("user preset NOT saved: \"\" (the name is empty)"));
    EXPECT_TRUE (userPresets.isEmpty());
    EXPECT_EQ (processor.presetIndex.load(), 0);
    // Either the folder was never made or it holds no files: no failed save may leave one behind.
    EXPECT_FALSE (folder.getFile().exists() && folder.getFile().getNumberOfChildFiles (juce::File::findFiles) > 0);
}

// The sibling file is deleted first, so a leftover from an earlier run cannot make the check pass
// or fail falsely.
TEST_F (PagePresetsTest, NameFromThePageNeverLeavesTheFolder)
{
    const auto outside = folder.getFile().getSiblingFile ("escaped.vlpreset");
    outside.deleteFile();

    presets.saveUserPresetByName (object ("{\"name\": \"../escaped\"}"));
    presets.saveUserPresetByName (object ("{\"name\": \"/tmp/abs\"}"));

    EXPECT_FALSE (outside.exists());
    EXPECT_FALSE (juce::File ("/tmp/abs.vlpreset").exists());
    // Whatever the sanitising keeps of these names, no listed name may hold a path separator.
    for (const auto& name : userPresets)
        EXPECT_FALSE (name.containsAnyOf ("/\\")) << name;
}

// Pair 3 is on screen and expanse differs between the bare parameter (2.0) and pair 3's copy
// (9.0), so the saved value shows which one the save read.
TEST_F (PagePresetsTest, SaveTakesThePairOnScreenOrItsLeader)
{
    const auto rear = vellaris::params::pairParameterId (3, "expanse");
    setValue ("expanse", 2.0f);
    setValue (rear, 9.0f);
    setValue ("timbre", 0.3f);
    processor.surroundPair = 3;

    // With 0x1FF the save reads the bare expanse, 2.0.
    processor.setLinkMaskSilently (0x1FF);
    EXPECT_NEAR (presets.getPresetValuesForSaving()[1].second, 2.0f, 0.01f);

    // 0x1F7 differs from 0x1FF only in bit 3, and with it the save reads pair 3's expanse, 9.0.
    processor.setLinkMaskSilently (0x1F7);
    const auto values = presets.getPresetValuesForSaving();
    // One entry per factory preset parameter, in the same order, whatever the mask.
    ASSERT_EQ (values.size(), (size_t) PresetManager::getFactoryPresetParameterIds().size());
    EXPECT_EQ (values[1].first, "expanse");
    EXPECT_NEAR (values[1].second, 9.0f, 0.01f);
    EXPECT_EQ (values[2].first, "timbre"); // global-only: the bare parameter
    EXPECT_NEAR (values[2].second, 0.3f, 0.01f);

    processor.surroundPair = 40; // a stale or foreign value is limited to the last pair
    processor.setLinkMaskSilently (0);
    // Out-of-range pair and an all-clear mask still give a full list rather than a short or
    // failing one.
    EXPECT_EQ (presets.getPresetValuesForSaving().size(), values.size());
}

// The file holds only mix, which the load does not touch, so the load succeeds, sets index 31 and
// logs, yet mix keeps its value.
TEST_F (PagePresetsTest, FileWithoutPresetIdsLoadsButChangesNothing)
{
    writeFile ("Only Mix.vlpreset", "<VellarisPreset version=\"1\"><PARAM id=\"mix\" value=\"0.1\"/></VellarisPreset>");
    presets.refreshUserPresets();
    const auto mixBefore = valueOf ("mix");

    presets.loadPresetByIndex (31);

    EXPECT_EQ (valueOf ("mix"), mixBefore);
    EXPECT_EQ (processor.presetIndex.load(), 31);
    EXPECT_TRUE (logged ("user preset loaded: \"Only Mix\""));
}

// Other.vlpreset is written after the refresh, so it can appear in the list only because the
// failed load rescans the folder.
TEST_F (PagePresetsTest, UnreadableFileIsReportedAndTheListRescanned)
{
    writeFile ("Broken.vlpreset", "not a preset");
    presets.refreshUserPresets();
    ASSERT_EQ (userPresets, juce::StringArray ("Broken"));
    processor.presetIndex = 4;
    folder.getFile().getChildFile ("Other.vlpreset").replaceWithText ("<VellarisPreset/>");
    sent.clear();

    presets.loadPresetByIndex (31);

    EXPECT_TRUE (logged ("user preset NOT loaded (unreadable): \"Broken\""));
    // The failed load leaves the earlier index 4 and sets no user name; only the list is sent,
    // with no presetChanged.
    EXPECT_EQ (processor.presetIndex.load(), 4);
    EXPECT_EQ (processor.getUserPresetName(), juce::String());
    EXPECT_EQ (userPresets, juce::StringArray ({ "Broken", "Other" }));
    EXPECT_EQ (sentNames(), juce::StringArray ("userPresetsChanged"));
}

// The list comes back sorted, Hall before Room, whatever the save order.
TEST_F (PagePresetsTest, RemovalMatchesTheListIgnoringCase)
{
    presets.saveUserPresetByName (object ("{\"name\": \"Room\"}"));
    presets.saveUserPresetByName (object ("{\"name\": \"Hall\"}"));
    ASSERT_EQ (userPresets, juce::StringArray ({ "Hall", "Room" }));
    sent.clear();

    // None of these three removes anything or sends an event: Cellar is not listed, ../Hall
    // matches no listed name, and a bare string has no name property.
    presets.removeUserPresetByName (object ("{\"name\": \"Cellar\"}"));
    presets.removeUserPresetByName (object ("{\"name\": \"../Hall\"}"));
    presets.removeUserPresetByName (juce::var ("Hall"));
    EXPECT_TRUE (sent.empty());
    EXPECT_EQ (userPresets.size(), 2);

    // Matching ignores case, and the log shows the name as the page sent it.
    presets.removeUserPresetByName (object ("{\"name\": \"hALL\"}"));

    EXPECT_EQ (userPresets, juce::StringArray ("Room"));
    EXPECT_FALSE (folder.getFile().getChildFile ("Hall.vlpreset").exists());
    EXPECT_TRUE (logged ("user preset removed: \"hALL\""));
    EXPECT_EQ (sentNames(), juce::StringArray ("userPresetsChanged"));
}

// Removing the current preset sets the editor's current index to -1 while the processor's
// presetIndex keeps 31; the event carries the -1.
TEST_F (PagePresetsTest, RemovingTheCurrentPresetLeavesNoIndex)
{
    presets.saveUserPresetByName (object ("{\"name\": \"Current\"}"));
    ASSERT_EQ (presets.getCurrentPresetIndex(), 31);

    presets.removeUserPresetByName (object ("{\"name\": \"Current\"}"));

    EXPECT_EQ (presets.getCurrentPresetIndex(), -1);
    EXPECT_EQ (processor.presetIndex.load(), 31);
    EXPECT_EQ ((int) sent.back().value["presetIndex"], -1);
}

// A preset with a value past its range, an unknown ID and a skewed parameter, beside a file that
// is not a preset at all, to show how list values are derived.
TEST_F (PagePresetsTest, ListObjectHoldsEachPresetsNormalisedValues)
{
    writeFile ("A.vlpreset", "<VellarisPreset version=\"1\"><PARAM id=\"drive\" value=\"5\"/>"
                             "<PARAM id=\"no_such_id\" value=\"1\"/><PARAM id=\"mix\" value=\"0.5\"/></VellarisPreset>");
    writeFile ("b.vlpreset", "garbage");
    presets.refreshUserPresets();

    const auto list = presets.makeUserPresetsObject();

    // The unreadable file is still listed by name, with an empty values object; names sort so that
    // A comes before b.
    ASSERT_EQ (list["names"].size(), 2);
    EXPECT_EQ (list["names"][0].toString(), "A");
    const auto* values = list["values"][0].getDynamicObject();
    ASSERT_NE (values, nullptr);
    EXPECT_EQ (values->getProperties().size(), 2); // the unknown ID is left out
    EXPECT_DOUBLE_EQ ((double) values->getProperty ("drive"), 1.0); // snapped to the range's end
    const auto* mix = processor.getParameterTree().getParameter ("mix");
    EXPECT_NEAR ((double) values->getProperty ("mix"), mix->convertTo0to1 (0.5f), 1e-6); // the range's own skew
    ASSERT_NE (list["values"][1].getDynamicObject(), nullptr);
    EXPECT_EQ (list["values"][1].getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ ((int) list["presetIndex"], 0);
}

// A file nested 30000 levels deep, one a byte over the size limit and a named pipe, beside one
// real preset; the listing must neither block on the pipe nor repeat its skip lines.
TEST_F (PagePresetsTest, HostileFilesAreLeftOutAndLoggedOnceEach)
{
    writeFile ("Real.vlpreset", "<VellarisPreset><PARAM id=\"mix\" value=\"0.5\"/></VellarisPreset>");
    std::string deep = "<VellarisPreset>";
    for (int i = 0; i < 30000; ++i)
        deep += "<PARAM id=\"mix\" value=\"0.5\">";
    writeFile ("Deep.vlpreset", deep);
    writeFile ("Huge.vlpreset", juce::String::repeatedString (" ", (int) UserPresetFiles::maxFileBytes + 1));
    const auto pipe = folder.getFile().getChildFile ("Pipe.vlpreset");
    ASSERT_TRUE (testsupport::makePipe (pipe));
    testsupport::PipeWatchdog watchdog (pipe);

    // As the editor opens, lists and refreshes.
    presets.scanUserPresets();
    auto list = presets.makeUserPresetsObject();
    presets.refreshUserPresets();
    presets.refreshUserPresets();
    // stop must return false; otherwise, as the message says, the listing waited on the pipe.
    EXPECT_FALSE (watchdog.stop()) << "the listing waited on the pipe";

    // The deep file is kept in the list, only its values are empty; Huge and Pipe are left out.
    EXPECT_EQ (userPresets, juce::StringArray ({ "Deep", "Real" }));
    ASSERT_EQ (list["values"].size(), 2);
    EXPECT_EQ (list["values"][0].getDynamicObject()->getProperties().size(), 0) << "the deep file reads as nothing";
    EXPECT_EQ (list["values"][1].getDynamicObject()->getProperties().size(), 1);

    const juce::StringArray skips { "user preset file skipped (larger than 1 MB): \"Huge.vlpreset\"",
                                    "user preset file skipped (not a regular file): \"Pipe.vlpreset\"" };
    juce::StringArray lines;
    for (const auto& line : logLines())
        if (line.startsWith ("user preset file"))
            lines.add (line);
    EXPECT_EQ (lines, skips);
}
// The three ways the preset folder is made to fail in FailedPresetOperation.
enum class FolderFault
{
    blockedByAFile,
    readOnly,
    full
};

// One failing save or remove: the fault to set up, the name sent, the single log line expected and
// the action and reason the page must get.
struct FailureCase
{
    const char* label;
    FolderFault fault;
    const char* event; // saveUserPreset or removeUserPreset
    const char* name;
    juce::String logLine;
    const char* action;
    juce::String reason;
};

class FailedPresetOperation : public ::testing::TestWithParam<FailureCase>
{
};

/** The presets folder, with the preset "Old" in it, made to fail as the case says; or why it cannot be. */
struct FaultyFolder
{
    // withOld puts Old.vlpreset into the Presets folder of the small file system, so replace and
    // remove cases have a file to act on.
    explicit FaultyFolder (FolderFault fault)
    {
        const auto withOld = [] (const juce::File& root)
        {
            root.getChildFile ("Presets").createDirectory();
            root.getChildFile ("Presets/Old.vlpreset").replaceWithText ("<VellarisPreset><PARAM id=\"drive\" value=\"0.5\"/></VellarisPreset>");
        };

        // The temporary path is made a plain file, so the Presets folder under it can never be
        // created.
        if (fault == FolderFault::blockedByAFile)
        {
            folder = blocked.getFile().getChildFile ("Presets");
            blocked.getFile().replaceWithText ("a file where the folder's parent should be");
            return;
        }

        fileSystem.emplace (fault == FolderFault::readOnly ? testsupport::SmallFileSystem::Kind::readOnly
                                                           : testsupport::SmallFileSystem::Kind::full,
                            withOld);
        folder = fileSystem->folder().getChildFile ("Presets");
    }

    // Empty for the blocked case, which needs no special file system; otherwise the small file
    // system's own reason, if it could not be set up.
    juce::String whyMissing() const { return fileSystem ? fileSystem->whyMissing() : juce::String(); }

    juce::TemporaryFile blocked;
    std::optional<testsupport::SmallFileSystem> fileSystem;
    juce::File folder;
};

// Each case refreshes first so Old is listed, then sends one save or remove and checks the log,
// the event and the processor.
TEST_P (FailedPresetOperation, IsLoggedWithItsReasonAndToldToThePage)
{
    const auto& c = GetParam();
    const FaultyFolder faulty (c.fault);
    // Where the faulty file system cannot be made, the case is skipped with the reason instead of
    // failing.
    if (faulty.whyMissing().isNotEmpty())
        GTEST_SKIP() << faulty.whyMissing();

    VellarisProcessor processor;
    processor.presetIndex = 4;
    PresetManager manager (processor.getParameterTree());
    juce::StringArray userPresets;
    std::vector<SentEvent> sent;
    PagePresets presets (processor, manager, userPresets, UserPresetFiles (faulty.folder),
                         [&] (const juce::Identifier& event, const juce::var& value) { sent.push_back ({ event.toString(), value }); });
    presets.refreshUserPresets();
    sent.clear();

    // Names like old and OLD differ in case from the stored Old, so they take the replace and
    // remove paths.
    const auto payload = juce::JSON::parse ("{\"name\": \"" + juce::String (c.name) + "\"}");
    if (juce::String (c.event) == "saveUserPreset")
        presets.saveUserPresetByName (payload);
    else
        presets.removeUserPresetByName (payload);

    juce::StringArray lines;
    for (const auto& line : processor.getDiagnostics().copyLogRing())
        if (line.contains ("user preset"))
            lines.add (line.fromFirstOccurrenceOf ("  ", false, false));
    // Exactly one user-preset line is logged for the failed operation.
    EXPECT_EQ (lines, juce::StringArray (c.logLine));

    ASSERT_EQ (sent.size(), (size_t) 1);
    EXPECT_EQ (sent[0].name, "userPresetsChanged");
    // Sent through JSON text, as the page receives it, so the property order checked is the order
    // the page sees.
    const auto page = pagejson::throughJson (sent[0].value);
    EXPECT_EQ (pagejson::propertyNames (page), juce::StringArray ({ "names", "values", "presetIndex", "failure" }));
    EXPECT_EQ (pagejson::propertyNames (page["failure"]), juce::StringArray ({ "action", "name", "reason" }));
    EXPECT_EQ (page["failure"]["action"].toString(), c.action);
    EXPECT_EQ (page["failure"]["name"].toString(), c.name);
    EXPECT_EQ (page["failure"]["reason"].toString(), c.reason);
    // 4 is the index set before the operation; the failure must not change it or set a user name.
    EXPECT_EQ ((int) page["presetIndex"], 4) << "a failure leaves the processor alone";
    EXPECT_EQ (processor.getUserPresetName(), juce::String());
}

INSTANTIATE_TEST_SUITE_P (
    Folders, FailedPresetOperation,
    ::testing::Values (
        FailureCase { "blockedSave", FolderFault::blockedByAFile, "saveUserPreset", "New",
                      "user preset NOT saved: \"New\" (a file stands where a folder should be)", "save", "a file stands where a folder should be" },
        FailureCase { "readOnlySave", FolderFault::readOnly, "saveUserPreset", "New",
                      "user preset NOT saved: \"New\" (the preset folder is read-only)", "save", "the preset folder is read-only" },
        FailureCase { "readOnlyReplace", FolderFault::readOnly, "saveUserPreset", "old",
                      "user preset NOT replaced: \"old\" (the preset folder is read-only)", "replace", "the preset folder is read-only" },
        FailureCase { "readOnlyRemove", FolderFault::readOnly, "removeUserPreset", "OLD",
                      "user preset NOT removed: \"OLD\" (the preset folder is read-only)", "remove", "the preset folder is read-only" },
        FailureCase { "fullSave", FolderFault::full, "saveUserPreset", "New",
                      "user preset NOT saved: \"New\" (the disk is full)", "save", "the disk is full" },
        FailureCase { "fullReplace", FolderFault::full, "saveUserPreset", "Old",
                      "user preset NOT replaced: \"Old\" (the disk is full)", "replace", "the disk is full" }),
    [] (const auto& info) { return std::string (info.param.label); });

// A name with a newline and one with a byte that is not valid UTF-8 are skipped and each logged
// once, with the bad bytes written as escapes.
TEST_F (PagePresetsTest, FileNamesTheListLeavesOutAreLoggedOnceWithTheReason)
{
    writeFile ("Real.vlpreset", "<VellarisPreset><PARAM id=\"mix\" value=\"0.5\"/></VellarisPreset>");
    writeFile ("Two\nLines.vlpreset", "<VellarisPreset><PARAM id=\"mix\" value=\"0.5\"/></VellarisPreset>");
    // The file is made with POSIX open so the raw byte goes into the name as it stands, not
    // re-encoded by a juce::String.
    const auto latin1 = folder.getFile().getFullPathName().toStdString() + "/Caf\xe9.vlpreset";
    ::close (::open (latin1.c_str(), O_WRONLY | O_CREAT, 0644));

    presets.scanUserPresets();
    presets.refreshUserPresets();

    EXPECT_EQ (userPresets, juce::StringArray ("Real"));
    juce::StringArray lines;
    for (const auto& line : logLines())
        if (line.startsWith ("user preset file"))
            lines.add (line);
    EXPECT_EQ (lines, juce::StringArray ({ "user preset file skipped (name is not UTF-8): \"Caf\\xE9.vlpreset\"",
                                           "user preset file skipped (name holds control characters): \"Two\\nLines.vlpreset\"" }));
}
} // namespace
