/*
 * Assembles the plain-text problem report as a list of lines. It starts with a title carrying a
 * random tag and a creation line, followed by headed sections: summary, build, DAW, computer,
 * audio, the editor's state summary, window, this instance's log ring and other sessions' log
 * lines. The changed settings and the encoded saved state come last. Each section is an empty
 * line, a bracketed heading and its body, and the lines are joined with newlines, ending with one.
 */
#include "ProblemReport.h"

#include "AudioAndWindowTexts.h"
#include "BuildAndHostTexts.h"
#include "ComputerTexts.h"
#include "Diagnostics.h"
#include "EarlierSessions.h"
#include "LogLineFormat.h"
#include "ReportTexts.h"
#include "SavedStateEncoding.h"
#include "SettingsListing.h"
#include "SetupTexts.h"

namespace tw
{
namespace
{
    // One line with version, host, OS, architecture, sample rate rounded to whole hertz, block
    // size and the main output bus.
    juce::String summaryLine (const juce::AudioProcessor& processor)
    {
        return versionText() + " | " + hostDescription() + " | " + getOsName() + " | " + architectureName() + " | "
             + juce::String (juce::roundToInt (processor.getSampleRate())) + " Hz / "
             + juce::String (processor.getBlockSize()) + " | out " + describeMainBus (processor, false);
    }

    juce::StringArray describeDaw (const Diagnostics& diagnostics)
    {
        const auto now = juce::Time::currentTimeMillis();
        const auto windowOpenedAt = diagnostics.getWindowOpenedAtMs();

        auto openFor = "This instance open " + formatDuration (now - diagnostics.getCreatedAtMs());

        // A stored opening time of 0 means no editor is open, so the window duration is left out.
        if (windowOpenedAt >= 1)
            openFor << ", window open " << formatDuration (now - windowOpenedAt);

        return { "Host: " + hostDescription() + describeHostProcess(),
                 "Instances of this plugin in this process: " + juce::String (Diagnostics::getLiveInstanceCount())
                     + " (this is #" + juce::String (diagnostics.getInstanceSerial()) + ")",
                 openFor };
    }

    void appendSection (juce::StringArray& lines, const juce::String& heading, const juce::StringArray& body)
    {
        appendReportHeading (lines, heading);
        lines.addArray (body);
    }
}

juce::String makeReportTag (juce::uint32 randomValue, const juce::Time& now)
{
    // Only the top 16 bits of the random value are used: 0x0A3F1234 gives "0A3F", followed by the
    // local month and day.
    return juce::String::toHexString ((int) (randomValue >> 16)).paddedLeft ('0', 4).toUpperCase() + "-"
         + now.formatted ("%m%d");
}

juce::String formatUtcOffset (int offsetSeconds)
{
    if (offsetSeconds == 0)
        return "Z";

    // The digits come from the absolute offset in whole minutes and the sign from the original
    // value: -1800 s is 30 minutes, giving "-00:30", and 19800 s gives "+05:30". Leftover seconds
    // are dropped.
    const auto minutes = std::abs (offsetSeconds) / 60;
    return juce::String (offsetSeconds < 0 ? "-" : "+") + juce::String (minutes / 60).paddedLeft ('0', 2) + ":"
         + juce::String (minutes % 60).paddedLeft ('0', 2);
}

juce::String describeMadeAt (const juce::Time& now)
{
    return "Made " + now.formatted ("%Y-%m-%d %H:%M:%S") + " (UTC" + formatUtcOffset (now.getUTCOffsetSeconds())
         + "). Nothing here names you or your computer; nothing was sent.";
}

juce::String buildProblemReport (const Diagnostics& diagnostics, juce::AudioProcessor& processor,
                                 const ProblemReportInput& input)
{
    const auto now = juce::Time::getCurrentTime();
    const auto name = processor.getName().toUpperCase();

    juce::StringArray lines;
    lines.add (name + " -- PROBLEM REPORT "
               + makeReportTag ((juce::uint32) juce::Random::getSystemRandom().nextInt(), now));
    lines.add (describeMadeAt (now));

    appendSection (lines, "SUMMARY", { summaryLine (processor) });
    appendSection (lines, "THIS BUILD", { "Plugin: " + versionText() + describePluginBuild(),
                                          "Build: " + describeCompiler(),
                                          "Binary: " + describeBinary() });
    appendSection (lines, "DAW", describeDaw (diagnostics));
    appendSection (lines, "COMPUTER", describeComputer (input.editor));
    appendSection (lines, "AUDIO", describeAudio (processor, diagnostics.getStatistics(), diagnostics.getLevelHistory(),
                                                  juce::Time::getMillisecondCounter()));

    // This section, headed by the upper-cased processor name, appears only when the editor
    // supplied a state summary.
    if (! input.stateSummary.isEmpty())
        appendSection (lines, name, input.stateSummary);

    appendSection (lines, "WINDOW", describeWindow (input.editor, input.page));
    appendSection (lines, "LOG -- THIS INSTANCE", diagnostics.copyLogRing());
    // Other sessions are those whose tag differs from this process's sessionId(), so every
    // instance in this process is left out of that section.
    appendSection (lines, "LOG FILE -- EARLIER SESSIONS", describeEarlierSessions (diagnostics.getLogFile(), sessionId()));

    lines.add ({});
    // The listing is trimmed at its end so that trailing newlines add no empty lines before the
    // next heading.
    lines.add (listChangedSettings (processor).trimEnd());

    juce::MemoryBlock state;
    // The state block is fetched at report time, then shown as its byte count followed by the
    // compressed base64 lines.
    processor.getStateInformation (state);
    appendSection (lines, "SAVED STATE", { "Exactly what the DAW saves for this instance: zlib, then base64." });
    lines.addArray (encodeSavedState (state));

    return lines.joinIntoString ("\n") + "\n";
}
}
