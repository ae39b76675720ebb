// The message thread's share of the page bridge: a timer tick that builds and serialises the
// meters event of moving meters (about 60 a second; the browser turns each payload into
// ASCII-only JSON text), against the same tick with meters at rest or the window hidden, which
// sends nothing, and the whole initialisation data of an opening editor.
#include "editor/AsciiJson.h"
#include "editor/InitialisationData.h"
#include "editor/PageStatePusher.h"
#include "processor/VellarisProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
VellarisProcessor& processorWith (int outputChannels)
{
    static juce::ScopedJuceInitialiser_GUI juce;
    static VellarisProcessor processor;
    processor.outputChannelCount = outputChannels;
    return processor;
}

struct SerialisingSink : vellaris::editor::PageEventSink
{
    void emitToPage (const juce::Identifier&, const juce::var& payload) override
    {
        benchmark::DoNotOptimize (juce::JSON::toString (vellaris::editor::asciiJson (payload), true));
    }
};

void timerTick (benchmark::State& state)
{
    auto& processor = processorWith ((int) state.range (1));
    vellaris::editor::PageStatePusher pusher (processor, [] { return 0; });
    SerialisingSink sink;
    const bool showing = state.range (0) != 0;
    const bool moving = state.range (2) != 0;
    juce::uint32 now = 1000;
    float level = 0.5f;

    for (auto _ : state)
    {
        if (moving)
            processor.meters.outL = level = 0.75f - level;
        ++processor.processCallCount;
        pusher.tick (showing, now += 16, sink);
    }
}

void initialisationData (benchmark::State& state)
{
    auto& processor = processorWith (2);
    for (auto _ : state)
    {
        const auto data = vellaris::editor::makeInitialisationData (processor, 0, {});
        for (const auto& item : data)
            benchmark::DoNotOptimize (juce::JSON::toString (vellaris::editor::asciiJson (item.value), true));
    }
}
} // namespace

BENCHMARK (timerTick)
    ->ArgNames ({ "showing", "channels", "moving" })
    ->Args ({ 0, 2, 1 })
    ->Args ({ 1, 2, 0 })
    ->Args ({ 1, 2, 1 })
    ->Args ({ 1, 16, 1 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (initialisationData)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
