// How vellaris-render reads `--set id=value` against the processor's real parameters.
#include "ExpanseSeconds.h"
#include "ParameterList.h"
#include "ParameterSettings.h"
#include "ParameterUnits.h"
#include "dsp/core/DecayCalibration.h"
#include "processor/VellarisProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace vellaris::testing
{
// parseParameterValue returns a normalised 0 to 1 value; each case checks the plain value it maps
// back to, so choice names, index text and unit text are all judged on the same scale.
TEST (RenderParameterValues, ReadsPlainNumbersAndValueTexts)
{
    VellarisProcessor processor;

    struct Case
    {
        const char* id;
        const char* text;
        std::optional<float> plainValue;  // nothing: the text is refused
    };

    // For choices, a name matches in any case ("bloom" gives 6) and an index is read as text ("2"
    // gives 2), while an index past the last choice ("7") or a fraction ("2.5") is refused.
    const Case cases[] {
        { "reverb_type",  "Hall",          1.0f },
        { "reverb_type",  "bloom",         6.0f },
        { "reverb_type",  "2",             2.0f },
        { "reverb_type",  "Cathedral",     std::nullopt },
        { "reverb_type",  "7",             std::nullopt },
        { "mix",          "0.5",           0.5f },
        { "mix",          " 1 ",           1.0f },
        { "mix",          "1.5",           std::nullopt },
        { "mix",          "abc",           std::nullopt },
        { "mix",          "",              std::nullopt },
        { "predelay",     "250 ms",        250.0f },
        { "expanse",      "0.1",           0.1f },
        { "expanse",      "40",            40.0f },
        { "expanse",      "0.09",          std::nullopt },
        { "input_gain",   "0.909",         0.909f },
        { "wet_pan_x",    "LEFT 25",       -0.25f },
        { "wet_pan_x",    "C",             0.0f },
        { "wet_pan_x",    "middle",        std::nullopt },
        { "shimmer_path", "Before Reverb", 1.0f },
        { "shimmer_path", "after reverb",  0.0f },
        { "shimmer_path", "maybe",         std::nullopt },
        { "filter_path",  "On",            1.0f },
        { "filter_path",  "0",             0.0f },
        // The whole text is the value: no trailing words, no other notations, nothing unbounded.
        { "predelay",     "250ms",         250.0f },
        { "wet_pan_x",    "left 25",       -0.25f },
        { "mix",          "1,5",           std::nullopt },
        { "mix",          "abc1",          std::nullopt },
        { "predelay",     "3 parsecs",     std::nullopt },
        { "wet_pan_x",    "LEFT 25 feet",  std::nullopt },
        { "mix",          "1e309",         std::nullopt },
        { "mix",          "nan",           std::nullopt },
        { "mix",          "-inf",          std::nullopt },
        { "mix",          "0x0.8p0",       std::nullopt },
        { "reverb_type",  "2.5",           std::nullopt },
        { "filter_path",  "0.7",           std::nullopt },
        // With the unit the editor shows, landing where the editor lands a typed value.
        { "hpf_freq",     "100 Hz",        100.0f },
        { "hpf_freq",     "0.12 kHz",      120.0f },
        { "lpf_freq",     "1.2 kHz",       1200.0f },
        { "lpf_freq",     "12kHz",         12000.0f },
        { "drive_freq",   "632 hz",        632.0f },
        { "mod_rate",     "2 Hz",          2.0f },
        { "wow_rate",     "0.25 Hz",       0.1f },
        { "gate",         "-40 dB",        -40.0f },
        { "tilt_eq",      "-3dB",          -3.0f },
        { "input_gain",   "-6 dB",         0.818f },
        { "output_gain",  "+12 dB",        1.0909091f },
        { "input_gain",   "0 dB",          0.909f },
        { "input_gain",   "-60 dB",        0.0f },
        { "ducking_amount", "18 dB",       0.5f },
        { "mix",          "42%",           0.176f },
        { "mix",          "100 %",         1.0f },
        { "centre_mix",   "42%",           0.176f },
        { "damping",      "80%",           0.8f },
        { "dimension",    "100%",          2.0f },
        { "dimension",    "150%",          2.38f },
        { "dimension",    "500%",          5.0f },
        { "nubria",       "1%",            0.011f },
        { "nubria",       "0%",            0.01f },
        { "wow_rnd",      "50%",           1.0f },
        { "predelay",     "25 ms",         25.0f },
        // A percent halfway between two steps takes the one the editor shows as typed (4 % and
        // 44 % are the lower ones).
        { "mix",          "5%",            0.003f },
        { "mix",          "45%",           0.203f },
        { "wow_rnd",      "42.5%",         0.722f },
        // Hertz are hertz (the editor reads a decimal point as kHz), on the parameter's steps.
        { "hpf_freq",     "40.5Hz",        41.0f },
        { "hpf_freq",     "40.4 Hz",       40.0f },
        // EXPANSE's seconds are the decay the editor shows: 2.5 sec at the default sound.
        { "expanse",      "2.5 s",         1.78f },
        { "expanse",      "2.5 sec",       1.78f },
        // Beyond the range, or with a sign the range has no room for (which the editor would
        // clamp or drop): refused.
        { "mix",          "101%",          std::nullopt },
        { "mix",          "142%",          std::nullopt },
        { "mix",          "-5%",           std::nullopt },
        { "centre_mix",   "-1%",           std::nullopt },
        { "wow_rnd",      "-5%",           std::nullopt },
        { "gate",         "+5 dB",         std::nullopt },
        { "gate",         "40dB",          std::nullopt },
        { "ducking_amount", "-12dB",       std::nullopt },
        { "input_gain",   "-61 dB",        std::nullopt },
        { "hpf_freq",     "1.2 kHz",       std::nullopt },
        { "expanse",      "-2.5 s",        std::nullopt },
        { "expanse",      "0 s",           std::nullopt },
        { "expanse",      "60 s",          std::nullopt },
        // A unit the parameter is not shown in.
        { "mix",          "42 Hz",         std::nullopt },
        { "hpf_freq",     "100 dB",        std::nullopt },
        { "expanse",      "2.5 ms",        std::nullopt },
        { "wet_pan_x",    "25%",           std::nullopt },
    };

    for (const auto& c : cases)
    {
        // ASSERT stops the test at an unknown id, before the null pointer would be dereferenced.
        auto* parameter = processor.getParameterTree().getParameter (c.id);
        ASSERT_NE (parameter, nullptr) << c.id;

        juce::String error;
        // On refusal the optional is empty and error holds the message the tool would print.
        const auto value = render::parseParameterValue (processor, *parameter, c.text, error);

        if (c.plainValue)
        {
            ASSERT_TRUE (value.has_value()) << c.id << "=" << c.text << ": " << error;
            // The tolerance grows with values above 1: for 12000 Hz it is 0.12, for 0.5 it stays
            // 1e-5.
            EXPECT_NEAR (parameter->convertFrom0to1 (*value), *c.plainValue, 1.0e-5f * std::max (1.0f, std::abs (*c.plainValue)))
                << c.id << "=" << c.text;
        }
        else
        {
            EXPECT_FALSE (value.has_value()) << c.id << "=" << c.text;
            EXPECT_TRUE (error.contains (c.id)) << error;
            // Compared trimmed, so a case's surrounding spaces need not appear in the message.
            EXPECT_TRUE (error.contains (juce::String (c.text).trim())) << error;
        }
    }
}

// A round trip for every parameter with a display unit: a legal value printed in the editor's unit
// must parse back to that value.
TEST (RenderParameterValues, EveryValueReadsBackFromItsNumberInTheEditorsUnit)
{
    VellarisProcessor processor;
    int withUnit = 0;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        // Parameters that are not ranged, or that have no display unit, are skipped and not
        // counted.
        const auto unit = ranged != nullptr ? render::displayUnitOf (processor, ranged->getParameterID()) : std::nullopt;
        if (! unit)
            continue;

        ++withUnit;
        const auto& range = ranged->getNormalisableRange();
        // Six points across the normalised range, both ends included.
        for (const auto share : { 0.0f, 0.1f, 0.37f, 0.5f, 0.93f, 1.0f })
        {
            // Snapping puts the value on the parameter's steps, so reading it back cannot land on
            // a different step.
            const auto value = range.snapToLegalValue (range.convertFrom0to1 (share));
            // The number in the editor's unit, with six decimal places, then a space and the unit
            // symbol.
            const auto text = juce::String (unit->numberOf (value), 6) + " " + unit->symbol;

            juce::String error;
            const auto read = render::parseParameterValue (processor, *ranged, text, error);
            ASSERT_TRUE (read.has_value()) << ranged->getParameterID() << "=" << text << ": " << error;
            // Looser than the first test because the text is rounded to six decimals and may go
            // through a unit conversion.
            EXPECT_NEAR (ranged->convertFrom0to1 (*read), value, 1.0e-3f * std::max (1.0f, std::abs (value)))
                << ranged->getParameterID() << "=" << text;
        }
    }

    // Every float but the positions: 28 global or front ones, and 23 for each of the other eight pairs.
    EXPECT_EQ (withUnit, 28 + 8 * 23);

    // listParameters gives one line per parameter, beginning with its id and a space.
    const auto lines = juce::StringArray::fromLines (render::listParameters (processor));
    const auto lineOf = [&lines] (const juce::String& id)
    {
        // Matching on the id plus a space keeps "mix" from matching a line for a longer id that
        // starts with "mix".
        for (const auto& candidate : lines)
            if (candidate.startsWith (id + " "))
                return candidate;
        // No line found gives an empty string, so the checks below fail and print it.
        return juce::String();
    };
    // The unit column sits between two-space gaps on each side.
    for (const auto& [id, unit] : { std::pair { "hpf_freq", "Hz" }, { "gate", "dB" }, { "mix", "%" }, { "input_gain", "dB" } })
        EXPECT_TRUE (lineOf (id).contains (juce::String ("  ") + unit + "  ")) << lineOf (id);

    // EXPANSE's default as the editor shows it: the decay of the default sound.
    EXPECT_TRUE (lineOf ("expanse").contains ("2.4 (3.7 s)  ")) << lineOf ("expanse");
    EXPECT_TRUE (lineOf ("side_expanse").contains ("2.4 (3.7 s)  ")) << lineOf ("side_expanse");
}

// applyParameterSettings returns an empty string on success or the first message; a range message
// quotes the value as given and states the range in the unit it was given in.
TEST (RenderParameterValues, ARangeMessageNamesTheUnitTheValueWasGivenIn)
{
    VellarisProcessor processor;

    // A plain number gets the plain range with the unit range in parentheses; a seconds range for
    // expanse is tied to the pair's sound, which the message lists.
    const std::pair<const char*, const char*> cases[] {
        { "hpf_freq=1.2 kHz", "value 1.2 kHz is outside hpf_freq's range 20 to 1000 Hz" },
        { "hpf_freq=2000", "value 2000 is outside hpf_freq's range 20 to 1000 Hz" },
        { "mix=142%", "value 142% is outside mix's range 0 to 100 %" },
        { "mix=1.5", "value 1.5 is outside mix's range 0 to 1 (0 to 100 %)" },
        { "centre_mix=-1%", "value -1% is outside centre_mix's range 0 to 100 %" },
        { "gate=40dB", "value 40dB is outside gate's range -81 to 0 dB" },
        { "ducking_amount=-12dB", "value -12dB is outside ducking_amount's range 0 to 36 dB" },
        { "expanse=60 s", "value 60 s is outside expanse's range 0.5 to 35.8 s at reverb_type Nubria, dimension 2, "
                          "diffusion 1, mod_depth 0.5" },
    };

    for (const auto& [setting, message] : cases)
    {
        const juce::String text (setting);
        // Split at the first '=' into id and value, the way the tool reads a --set item.
        EXPECT_EQ (render::applyParameterSettings (processor, { { text.upToFirstOccurrenceOf ("=", false, false),
                                                                   text.fromFirstOccurrenceOf ("=", false, false) } }),
                   message);
    }
}

// Seconds for an expanse are turned into a setting against the pair's sound after all settings are
// applied, not against the sound when they appear.
TEST (RenderParameterValues, ExpanseSecondsAreTheDecayOfThePairsFinalSoundInAnyOrder)
{
    using Settings = std::vector<render::ParameterSetting>;
    const Settings hallSound { { "reverb_type", "Hall" }, { "dimension", "5" }, { "diffusion", "0" }, { "mod_depth", "0" } };
    const Settings sideSound { { "side_reverb_type", "Plate" }, { "side_dimension", "0.8" }, { "side_diffusion", "0.3" } };

    // first is taken by copy and then is appended, so the combined list applies in the order
    // written.
    const auto with = [] (Settings first, const Settings& then)
    {
        first.insert (first.end(), then.begin(), then.end());
        return first;
    };

    struct Case
    {
        const char* name;
        Settings settings;
        const char* id;
        // With seconds at 0, setting holds the plain value the parameter must end on.
        double seconds; // the decay asked for; 0: a plain setting, which `id` must hold as given
        double setting = 0.0;
    };

    // "a plain number after seconds" shows a later plain value replaces earlier seconds; "a pair's
    // own sound" shows side_expanse reads the side pair's settings, not the main pair's.
    const Case cases[] {
        { "the default sound", { { "expanse", "2.5s" } }, "expanse", 2.5 },
        { "the sound set first", with (hallSound, { { "expanse", "2.5s" } }), "expanse", 2.5 },
        { "the sound set after", with ({ { "expanse", "2.5s" } }, hallSound), "expanse", 2.5 },
        { "a short decay of the sound set after", with ({ { "expanse", "0.8 sec" } }, hallSound), "expanse", 0.8 },
        { "a pair's own sound", with (with ({ { "side_expanse", "6 s" } }, sideSound), hallSound), "side_expanse", 6.0 },
        { "a plain number after seconds", with ({ { "expanse", "2.5s" } }, with (hallSound, { { "expanse", "3" } })), "expanse", 0.0, 3.0 },
        { "seconds after a plain number", with ({ { "expanse", "3" } }, with (hallSound, { { "expanse", "2.5s" } })), "expanse", 2.5 },
    };

    std::map<juce::String, float> landed;
    for (const auto& c : cases)
    {
        // A fresh processor per case, so no case starts from another's settings.
        VellarisProcessor processor;
        // An empty return is success; any message fails the case and stops it.
        ASSERT_EQ (render::applyParameterSettings (processor, c.settings), "") << c.name;
        const auto& parameter = *processor.getParameterTree().getParameter (c.id);
        // getValue is normalised; converting it gives the plain setting the case compares.
        const auto setting = parameter.convertFrom0to1 (parameter.getValue());
        landed[c.name] = setting;

        if (c.seconds == 0.0)
        {
            EXPECT_NEAR (setting, c.setting, 1.0e-6) << c.name;
            // A plain setting has no seconds to check against the calibration.
            continue;
        }

        // The decay the plug-in's calibration gives the type at the setting is what was asked
        // for, to the tenth of a second the editor shows.
        const auto sound = render::ExpanseSeconds::pairSoundOf (processor, c.id);
        // 0.05 s is half the tenth of a second the editor shows.
        EXPECT_NEAR (twdsp::DecayCalibration::typeRt60 (sound.type, setting, sound.dimension, sound.diffusion, sound.modDepth),
                     c.seconds, 0.05)
            << c.name;
    }

    // The same seconds with the same final sound land on one setting however the settings are
    // ordered.
    EXPECT_EQ (landed["the sound set first"], landed["the sound set after"]);
    EXPECT_EQ (landed["the sound set first"], landed["seconds after a plain number"]);
    // The Hall sound differs from the default, so 2.5 s must land elsewhere, which shows the sound
    // is taken into account.
    EXPECT_NE (landed["the sound set first"], landed["the default sound"]);
}

TEST (RenderParameterValues, AppliesSettingsInOrderAndNamesAnUnknownId)
{
    VellarisProcessor processor;
    auto& tree = processor.getParameterTree();

    // Settings apply in list order, so the later Plate replaces Hall.
    EXPECT_EQ (render::applyParameterSettings (processor, { { "reverb_type", "Hall" }, { "mix", "0.25" }, { "reverb_type", "Plate" } }), "");
    // The raw value of a choice is its index, compared exactly.
    EXPECT_EQ (tree.getRawParameterValue ("reverb_type")->load(), 2.0f);
    EXPECT_NEAR (tree.getRawParameterValue ("mix")->load(), 0.25f, 1.0e-6f);

    // An unknown id gives a message naming it, with a suggestion when a known id is close; a far
    // one gets no suggestion.
    EXPECT_EQ (render::applyParameterSettings (processor, { { "centre_mix", "0.5" }, { "mixx", "1" } }),
               "unknown parameter ID \"mixx\"; did you mean mix? (--list-parameters lists them all)");
    EXPECT_EQ (render::applyParameterSettings (processor, { { "zzzzzzzz", "1" } }),
               "unknown parameter ID \"zzzzzzzz\" (--list-parameters lists them all)");
}
} // namespace vellaris::testing
