/*
 * Turns the processor's state, the audio statistics, the level history and the properties the page
 * reports into lines of text for a diagnostic report. describeAudio folds the history into peaks
 * and reads each statistics counter where it builds a line. describeWindow adds the editor's size,
 * then reads the page object through getPageProperty, which returns an empty var for anything
 * missing. When the page sent no object, it returns a placeholder line in place of the page lines.
 */
#include "AudioAndWindowTexts.h"

#include "LogLineFormat.h"
#include "ReportTexts.h"
#include "SetupTexts.h"

#include <cmath>

namespace tw
{
namespace
{
    juce::String wholeNumber (double value)
    {
        // Rounds to the nearest integer, so 44100.4 reads "44100".
        return juce::String (juce::roundToInt (value));
    }

    /** The page's number as whole milliseconds; anything that is no sensible duration reads 0. */
    juce::int64 pageMilliseconds (const juce::var& value)
    {
        constexpr double longestMs = 1.0e15;
        const auto ms = (double) value;
        // Negative, zero, NaN and infinite values read 0. The 1e15 cap keeps the cast inside
        // int64's range, so 2.5e20 becomes 1e15.
        return std::isfinite (ms) && ms > 0.0 ? (juce::int64) juce::jmin (ms, longestMs) : 0;
    }
}

juce::String describeBufferOrder (const juce::AudioProcessor& processor, bool isInput)
{
    const auto* bus = processor.getBus (isInput, 0);

    // A processor with no main bus on that side shows "-".
    if (bus == nullptr)
        return "-";

    juce::StringArray names;

    // Abbreviations in the current layout's channel order, joined by spaces, such as "L R".
    for (auto type : bus->getCurrentLayout().getChannelTypes())
        names.add (juce::AudioChannelSet::getAbbreviatedChannelTypeName (type));

    return names.joinIntoString (" ");
}

juce::StringArray describeAudio (const juce::AudioProcessor& processor, const AudioStatistics& statistics,
                                 const LevelHistory& history, juce::uint32 nowMs)
{
    // Starting at zero means an empty history reports zero peaks and zero load.
    float inputPeak = 0.0f, outputPeak = 0.0f, recentWorstLoad = 0.0f;

    for (const auto& entry : history.entries)
    {
        inputPeak = juce::jmax (inputPeak, entry.inputPeak);
        outputPeak = juce::jmax (outputPeak, entry.outputPeak);
        recentWorstLoad = juce::jmax (recentWorstLoad, entry.worstLoad);
    }

    const auto blocksSincePrepare = statistics.blocksSincePrepare.load();
    // The load sum is divided by the block count, and the result is 0 before any block so there is
    // no division by zero; a sum of 150 over 3 blocks averages 50.
    const auto averageLoad = blocksSincePrepare > 0 ? statistics.loadSumSincePrepare.load() / (double) blocksSincePrepare
                                                    : 0.0;
    const auto lastBlockMs = statistics.lastBlockMs.load();

    juce::StringArray lines;
    lines.add ("Sample rate " + wholeNumber (processor.getSampleRate()) + " Hz, prepared block "
               + juce::String (processor.getBlockSize()) + " (seen " + juce::String (statistics.minBlockSeen.load())
               + " .. " + juce::String (statistics.maxBlockSeen.load()) + " in " + juce::String (blocksSincePrepare)
               + " blocks since prepare; " + juce::String (statistics.totalBlocks.load()) + " in all)");
    lines.add ("In:  " + describeMainBus (processor, true) + "  [buffer order: " + describeBufferOrder (processor, true) + "]");
    lines.add ("Out: " + describeMainBus (processor, false) + "  [buffer order: " + describeBufferOrder (processor, false) + "]");
    lines.add ("Buses: " + juce::String (processor.getBusCount (true)) + " in, " + juce::String (processor.getBusCount (false))
               + " out; host buffer " + juce::String (statistics.hostBufferChannels.load()) + " channels");
    lines.add ("Latency " + juce::String (processor.getLatencySamples()) + " samples; tail "
               + juce::String (processor.getTailLengthSeconds(), 1) + " s; "
               + (processor.isNonRealtime() ? "OFFLINE render" : "realtime") + "; "
               + (processor.getProcessingPrecision() == juce::AudioProcessor::doublePrecision ? "double" : "float")
               + (processor.isSuspended() ? "; SUSPENDED" : ""));
    lines.add ("Transport: " + juce::String (statistics.transportPlaying.load() ? "playing" : "stopped")
               + describeTempo (statistics));
    lines.add ("Levels, last 10 s: input peak " + formatPeakDb (inputPeak) + ", output peak " + formatPeakDb (outputPeak));
    lines.add ("DSP time per block (% of the block's real time): average " + formatPercent (averageLoad) + ", peak "
               + formatPercent (statistics.worstLoadSincePrepare.load()) + " since prepare, peak "
               + formatPercent (recentWorstLoad) + " in the last 10 s");
    lines.add ("Problems counted: " + juce::String (statistics.overrunBlocks.load()) + " blocks over real time, "
               + juce::String (statistics.nonFiniteBlocks.load()) + " blocks of NaN / Inf output, "
               + juce::String (statistics.oversizeBlocks.load()) + " blocks larger than prepared, "
               + juce::String (statistics.unpreparedBlocks.load()) + " blocks before prepare");
    // A lastBlockMs of 0 means no block has run. Otherwise a now of 12500 and a last block at
    // 10000 read "2.5 s ago".
    lines.add ("Last block: " + (lastBlockMs == 0 ? juce::String ("never")
                                                  : juce::String ((double) (nowMs - lastBlockMs) / 1000.0, 1) + " s ago"));
    return lines;
}

juce::var getPageProperty (const juce::var& page, const juce::Identifier& name)
{
    // Anything other than a DynamicObject yields a void var, whose text is empty.
    if (const auto* object = page.getDynamicObject())
        return object->getProperty (name);

    return {};
}

juce::StringArray describeWindow (const juce::Component* editor, const juce::var& page)
{
    juce::StringArray lines;

    if (editor != nullptr)
        lines.add ("Editor " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight())
                   + " at scale " + juce::String (juce::Component::getApproximateScaleFactorForComponent (editor), 2));

    // The editor line, if any, stays ahead of this placeholder.
    if (! page.isObject() || page.getDynamicObject() == nullptr)
    {
        lines.add ("(the page sent nothing)");
        return lines;
    }

    const auto panel = getPageProperty (page, "panel").toString();
    // A missing or malformed uptime goes through pageMilliseconds and reads as 0.
    const auto uptimeMs = pageMilliseconds (getPageProperty (page, "uptimeMs"));

    lines.add ("WebView: " + getPageProperty (page, "userAgent").toString());
    lines.add ("Page: dpr " + getPageProperty (page, "dpr").toString() + ", viewport "
               + getPageProperty (page, "viewport").toString() + ", up " + formatDuration (uptimeMs)
               + ", open panel " + (panel.isNotEmpty() ? panel : juce::String ("none")));

    const auto errors = getPageProperty (page, "errors");

    // An errors value that is not an array, or an empty array, reports "none". Otherwise each
    // entry is printed indented, in the array's order.
    if (const auto* list = errors.getArray(); list != nullptr && ! list->isEmpty())
    {
        lines.add ("Page errors (" + juce::String (list->size()) + ", oldest first):");

        for (const auto& error : *list)
            lines.add ("  " + error.toString());
    }
    else
    {
        lines.add ("Page errors: none");
    }

    return lines;
}
}
