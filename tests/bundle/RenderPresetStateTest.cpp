// vellaris-render's --preset, --state and --save-state, checked through the files it writes.
#include "RenderFiles.h"
#include "ToolRun.h"

#include "presets/UserPresetFiles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace vellaris::testing
{
namespace
{
    // Builds a quarter-second noise render with a quarter-second fixed tail, then appends the
    // test's own options after the fixed ones. Because the length is fixed, renders of the same
    // signal come out equally long and sameAudio can compare them sample by sample.
    juce::StringArray renderCommand (const juce::File& output, const juce::StringArray& extra)
    {
        juce::StringArray command { renderTool, "--signal", "noise", "--seconds", "0.25", "--tail", "0.25",
                                    "--output", output.getFullPathName() };
        command.addArray (extra);
        return command;
    }

    // Reads the whole file and decodes it with AudioProcessor::getXmlFromBinary, which gives null
    // when the bytes are not in its binary XML form. Callers check for null before dereferencing
    // the result.
    std::unique_ptr<juce::XmlElement> stateXml (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // Scans only the direct children and returns the "value" of the first one whose "id" matches.
    // When no child matches, it records a non-fatal failure and returns 0.0, so the test keeps
    // running and the caller's own check fails too.
    double paramValue (const juce::XmlElement& xml, const juce::String& id)
    {
        for (auto* child : xml.getChildIterator())
            if (child->getStringAttribute ("id") == id)
                return child->getDoubleAttribute ("value");
        ADD_FAILURE() << "no " << id;
        return 0.0;
    }

    // Compares exactly, with no tolerance. A difference in channel count or length returns false
    // before any sample is read, so the loop can take its channel count from a alone.
    bool sameAudio (const WavContents& a, const WavContents& b)
    {
        if (a.channels != b.channels || a.audio.getNumSamples() != b.audio.getNumSamples())
            return false;
        for (int c = 0; c < a.channels; ++c)
            for (int i = 0; i < a.audio.getNumSamples(); ++i)
                if (a.audio.getSample (c, i) != b.audio.getSample (c, i))
                    return false;
        return true;
    }
} // namespace

// Saves the state of a preset render and checks what that state holds. It then shows that
// restoring the state reproduces the audio bit for bit, and that state, preset and --set stack in
// that order.
TEST (RenderPresetState, APresetSavedAsStateRendersTheSameWhenRestored)
{
    TempFolder temp;
    const auto state = temp.file ("cinema.state");

    // The preset is named in lower case, yet the saved state must still record presetIndex 1.
    const auto withPreset = runTool (renderCommand (temp.file ("preset.wav"), { "--preset", "big cinema", "--save-state", state.getFullPathName() }));
    ASSERT_EQ (withPreset.exitCode, 0) << withPreset.output;

    auto xml = stateXml (state);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("presetIndex"), 1);
    EXPECT_EQ (xml->getIntAttribute ("hissEnabled"), 0);
    EXPECT_NEAR (paramValue (*xml, "dimension"), 1.99, 1e-4);
    EXPECT_NEAR (paramValue (*xml, "expanse"), 5.27, 1e-4);
    EXPECT_NEAR (paramValue (*xml, "predelay"), 30.0, 1e-4);
    EXPECT_EQ (paramValue (*xml, "reverb_type"), 1.0);
    EXPECT_NEAR (paramValue (*xml, "mix"), 0.423, 1e-4); // a preset leaves the mix alone

    const auto restored = runTool (renderCommand (temp.file ("state.wav"), { "--state", state.getFullPathName() }));
    ASSERT_EQ (restored.exitCode, 0) << restored.output;
    const auto plain = runTool (renderCommand (temp.file ("plain.wav"), {}));
    ASSERT_EQ (plain.exitCode, 0) << plain.output;

    // Equality holds only if the noise signal is the same on every run. The next check, against a
    // render with no preset, shows that the preset changed the sound, so this equality is not
    // trivial.
    EXPECT_TRUE (sameAudio (readWav (temp.file ("preset.wav")), readWav (temp.file ("state.wav"))));
    EXPECT_FALSE (sameAudio (readWav (temp.file ("preset.wav")), readWav (temp.file ("plain.wav"))));

    // The state first, then the preset, then single settings.
    const auto layered = runTool (renderCommand (temp.file ("layered.wav"), { "--state", state.getFullPathName(), "--preset", "7",
                                                                              "--set", "dimension=4", "--save-state", temp.file ("layered.state").getFullPathName() }));
    ASSERT_EQ (layered.exitCode, 0) << layered.output;
    xml = stateXml (temp.file ("layered.state"));
    ASSERT_NE (xml, nullptr);
    // Index 7 and hiss on replace the restored state's index 1 and hiss off, so the preset applied
    // on top of the state.
    EXPECT_EQ (xml->getIntAttribute ("presetIndex"), 7);
    EXPECT_EQ (xml->getIntAttribute ("hissEnabled"), 1);
    // 4 is the --set value, not the preset's, so single settings win over the preset.
    EXPECT_NEAR (paramValue (*xml, "dimension"), 4.0, 1e-4);
    // 49.6 replaces the 30 ms held in the state.
    EXPECT_NEAR (paramValue (*xml, "predelay"), 49.6, 1e-4);
}

// Command-line mistakes expect exit status 2 in these cases, and problems reading or writing a
// file expect 1.
TEST (RenderPresetState, RefusesUnknownPresetsAndFilesThatHoldNoState)
{
    TempFolder temp;
    const auto garbage = temp.file ("garbage.state");
    garbage.replaceWithText ("VC2! no state here");

    // Each case holds the extra arguments, the expected exit status, and a piece of text the
    // output must contain.
    const std::tuple<juce::StringArray, int, const char*> cases[] {
        { { "--preset", "Heavens Torch" }, 2, "--preset takes a factory preset" },
        { { "--preset", "31" }, 2, "--preset takes a factory preset" },
        { { "--state", garbage.getFullPathName() }, 1, "holds no VELLARIS state" },
        { { "--state", temp.file ("missing.state").getFullPathName() }, 1, "cannot read" },
        { { "--save-state", temp.file ("no/such/folder/x.state").getFullPathName() }, 1, "cannot write" },
        { { "--state" }, 2, "--state needs a value" },
    };

    for (const auto& [extra, exitCode, message] : cases)
    {
        const auto run = runTool (renderCommand (temp.file ("out.wav"), extra));
        EXPECT_EQ (run.exitCode, exitCode) << run.output;
        EXPECT_TRUE (run.output.contains (message)) << run.output;
    }
}

// User presets are found by name in the preset folder under HOME, or by a full path to any file.
TEST (RenderPresetState, LoadsUserPresetsByNameOrFile)
{
    TempFolder temp;
    const auto home = temp.file ("home");
    // Every run is started through env with HOME set to this folder, so the tool's user preset
    // folder is this one inside the temporary folder.
    const auto presetFolder = home.getChildFile ("Documents/Tarnwick/VELLARIS/Presets");
    ASSERT_TRUE (presetFolder.createDirectory());

    juce::StringArray names;
    ASSERT_TRUE (UserPresetFiles (presetFolder).writeUserPresetFile (names, "Wide Room", { { "expanse", 2.5f }, { "predelay", 120.0f } }));
    // "Loose" is written outside the user preset folder, so only its full path can reach it.
    ASSERT_TRUE (UserPresetFiles (temp.folder).writeUserPresetFile (names, "Loose", { { "expanse", 7.5f } }));
    temp.file ("broken.vlpreset").replaceWithText ("not a preset");
    // Truncated XML in the user folder, reached by the name "torn" in the last case.
    presetFolder.getChildFile ("Torn.vlpreset").replaceWithText ("<VellarisPreset version=\"1\"><PARAM id=");

    struct Case
    {
        juce::String preset;
        int exitCode;
        double expanse;
        const char* message;
    };

    // An empty message is contained in any output, so the cases that succeed are checked only by
    // their exit status and their saved state.
    const Case cases[] {
        { "wide room", 0, 2.5, "" },
        { temp.file ("Loose.vlpreset").getFullPathName(), 0, 7.5, "" },
        { "Narrow Room", 2, 0.0, "a user preset's name (none in" },
        // A preset file that cannot be read is a file fault, as the exit statuses say.
        { temp.file ("broken.vlpreset").getFullPathName(), 1, 0.0, "holds no VELLARIS preset" },
        { temp.file ("missing.vlpreset").getFullPathName(), 1, 0.0, "does not exist" },
        { "torn", 1, 0.0, "cannot read the user preset \"torn\"" },
    };

    for (const auto& c : cases)
    {
        const auto state = temp.file ("user.state");
        // Deleted before each run so that a state written by an earlier case cannot satisfy this
        // case's checks.
        state.deleteFile();
        juce::StringArray command { "env", "HOME=" + home.getFullPathName() };
        command.addArray (renderCommand (temp.file ("out.wav"), { "--preset", c.preset, "--save-state", state.getFullPathName() }));

        const auto run = runTool (command);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.preset << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.preset << "\n" << run.output;

        // Only successful runs are expected to write a state, so the parameter and userPreset
        // checks are skipped for the failures.
        if (c.exitCode == 0)
        {
            const auto xml = stateXml (state);
            ASSERT_NE (xml, nullptr) << c.preset;
            EXPECT_NEAR (paramValue (*xml, "expanse"), c.expanse, 1e-4) << c.preset;
            EXPECT_TRUE (xml->getStringAttribute ("userPreset").isNotEmpty()) << c.preset;
        }
    }
}
} // namespace vellaris::testing

namespace vellaris::testing
{
// A preset file with a misspelt ID, a word, an out-of-range number, "nan" and a setting presets do
// not hold still renders. Each problem gets one warning line and the fallback value it names.
TEST (RenderPresetState, SaysWhichSettingsOfAPresetFileDidNotLoadAsWritten)
{
    TempFolder temp;
    const auto preset = temp.file ("odd.vlpreset");
    ASSERT_TRUE (preset.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<VellarisPreset version="1">
  <PARAM id="predelay" value="120"/>
  <PARAM id="predely" value="30"/>
  <PARAM id="expanse" value="wide"/>
  <PARAM id="dimension" value="9"/>
  <PARAM id="timbre" value="nan"/>
  <PARAM id="mix" value="0.7"/>
</VellarisPreset>
)"));

    const auto state = temp.file ("odd.state");
    const auto run = runTool (renderCommand (temp.file ("out.wav"), { "--preset", preset.getFullPathName(), "--save-state", state.getFullPathName() }));
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto prefix = "vellaris-render: preset \"" + preset.getFullPathName() + "\": ";
    const juce::String expected[] {
        prefix + "unknown parameter ID \"predely\", left out (did you mean predelay?)",
        prefix + "\"expanse\" has \"wide\", not a number; 0.1 used",
        prefix + "\"dimension\" is 9, outside 0.5 to 5; 5 used",
        prefix + "\"timbre\" has \"nan\", not a number; 0.5 used",
        prefix + "\"mix\" is no setting a preset holds, left out",
    };

    // Appending a newline checks that each warning is a whole line that ends there.
    for (const auto& line : expected)
        EXPECT_TRUE (run.output.contains (line + "\n")) << line << "\nin\n" << run.output;
    // predelay's 120 is valid, so no warning may quote it. The "did you mean predelay?" hint
    // carries no quotes and does not trip this check.
    EXPECT_FALSE (run.output.contains ("\"predelay\"")) << run.output;

    // The values named are the ones the render used.
    const auto xml = stateXml (state);
    ASSERT_NE (xml, nullptr);
    // The file's 120 ms is kept, and the misspelt entry's 30 is dropped.
    EXPECT_NEAR (paramValue (*xml, "predelay"), 120.0, 1e-4);
    EXPECT_NEAR (paramValue (*xml, "expanse"), 0.1, 1e-6);
    // 9 is clamped to 5, the top of the 0.5 to 5 range the warning names.
    EXPECT_NEAR (paramValue (*xml, "dimension"), 5.0, 1e-6);
    EXPECT_NEAR (paramValue (*xml, "timbre"), 0.5, 1e-6);
    // mix was left out of the preset, so it stays at 0.423, the same value the first test saw
    // after a preset.
    EXPECT_NEAR (paramValue (*xml, "mix"), 0.423, 1e-6);
}
} // namespace vellaris::testing
