// What a problem report costs the message thread, part by part: the settings listing of a plug-in
// with twenty parameters moved, the other sessions read from a log file of the size at which it
// is trimmed, and the saved state packed; against the processor clock measurement, which blocks
// for at least 81 ms of every report.
#include "diagnostics/ComputerTexts.h"
#include "diagnostics/EarlierSessions.h"
#include "diagnostics/SavedStateEncoding.h"
#include "diagnostics/SettingsListing.h"
#include "processor/VellarisProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
VellarisProcessor& movedProcessor()
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static VellarisProcessor processor;
    static const bool moved = []
    {
        auto parameters = processor.getParameters();

        for (int i = 0; i < 20; ++i)
            parameters[i * 15]->setValueNotifyingHost (0.37f);

        return true;
    }();

    juce::ignoreUnused (moved);
    return processor;
}

void reportSettingsListing (benchmark::State& state)
{
    auto& processor = movedProcessor();

    for (auto _ : state)
        benchmark::DoNotOptimize (tw::listChangedSettings (processor));
}

void reportEarlierSessions (benchmark::State& state)
{
    const juce::TemporaryFile logFile (".log");
    juce::String text;

    for (int line = 0; text.length() < 1048576; ++line)
        text << "2026-12-01 10:00:00.000  s=" << juce::String::toHexString (0x10000000 + line / 50) << " #1  "
             << (line % 50 == 0 ? "opened (VELLARIS v1.5 1.5.0 VST3 in Reaper)" : "audio running") << "\n";

    logFile.getFile().replaceWithText (text);

    for (auto _ : state)
        benchmark::DoNotOptimize (tw::describeEarlierSessions (logFile.getFile(), "aaaaaaaa"));
}

void reportSavedState (benchmark::State& state)
{
    juce::MemoryBlock saved;
    movedProcessor().getStateInformation (saved);

    for (auto _ : state)
        benchmark::DoNotOptimize (tw::encodeSavedState (saved));
}

void reportCpuClock (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (tw::measureCpuMegahertz());
}
} // namespace

BENCHMARK (reportSettingsListing)->Unit (benchmark::kMillisecond);
BENCHMARK (reportEarlierSessions)->Unit (benchmark::kMillisecond);
BENCHMARK (reportSavedState)->Unit (benchmark::kMillisecond);
BENCHMARK (reportCpuClock)->Unit (benchmark::kMillisecond)->Iterations (5);
