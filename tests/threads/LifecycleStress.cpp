// Hosts call prepareToPlay and releaseResources from whichever thread they like: a DAW activates
// a plug-in from its main thread, again from its process thread when it flushes its plug-ins, and
// from the thread that reports a latency change, while blocks may still be processed elsewhere.
// For a few seconds one thread here prepares and releases with changing rates, block sizes and
// layouts, while others process blocks (realtime and offline), change parameters, and save and
// restore state, and the message thread runs the processor's, the diagnostics' and the page
// pusher's timers. Built with AddressSanitizer and with ThreadSanitizer: any report fails it.
//
// usage: vellaris_lifecycle_stress [SECONDS]
#include "editor/PageStatePusher.h"
#include "processor/VellarisProcessor.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
using AC = juce::AudioChannelSet;

struct Preparation
{
    double rate;
    int block;
    int outputs; // 1: mono in, stereo out; 2: stereo; 6: 5.1; 8: 7.1
};

// Mostly stereo: a surround preparation builds several engines and takes far longer.
constexpr Preparation preparations[] {
    { 48000.0, 512, 2 },  { 44100.0, 256, 6 },  { 96000.0, 64, 1 },  { 192000.0, 128, 2 },
    { 22050.0, 512, 8 },  { 48000.0, 1024, 2 }, { 32000.0, 333, 1 }, { 88200.0, 1024, 2 },
};

// Every thread does at least this many rounds, however slow the sanitizer and the machine.
constexpr int minimumRounds = 4;

constexpr int maxChannels = 8;
constexpr int maxBlock = 1024;

juce::AudioProcessor::BusesLayout layoutFor (int outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (outputs == 1 ? AC::mono() : AC::stereo());
    layout.outputBuses.add (outputs == 6 ? AC::create5point1() : outputs == 8 ? AC::create7point1() : AC::stereo());
    return layout;
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "lifecycle stress: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

struct Counts
{
    std::atomic<int> preparations { 0 }, blocks { 0 }, silentBlocks { 0 }, states { 0 }, parameterChanges { 0 },
        pageTicks { 0 };
};

/** What a host does on its own threads, each in a loop until told to stop. */
class HostThreads
{
public:
    HostThreads (VellarisProcessor& p, Counts& c) : processor (p), counts (c) {}

    void start()
    {
        threads.emplace_back ([this] { prepareAndRelease(); });
        threads.emplace_back ([this] { processBlocks(); });
        threads.emplace_back ([this] { changeParameters(); });
        threads.emplace_back ([this] { saveAndRestore(); });
    }

    void stop()
    {
        running = false;
        for (auto& thread : threads)
            thread.join();
    }

private:
    void prepareAndRelease()
    {
        for (int i = 0; running; ++i)
        {
            const auto& next = preparations[(size_t) i % std::size (preparations)];
            processor.releaseResources();

            // A host changes the buses only while it processes nothing; JUCE's wrapper processes
            // under the callback lock, and so does processBlocks().
            if (const auto layout = layoutFor (next.outputs); layout != processor.getBusesLayout())
            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                if (! processor.setBusesLayout (layout))
                    fail ("a layout of the table was refused");
            }

            processor.setRateAndBufferSizeDetails (next.rate, next.block);
            processor.prepareToPlay (next.rate, next.block);
            ++counts.preparations;

            // Blocks on the new engine, among state, parameter and timer calls, until the next release.
            std::this_thread::sleep_for (std::chrono::milliseconds (100 + 50 * (i % 5)));
        }
    }

    void processBlocks()
    {
        std::vector<float> storage ((size_t) (maxChannels * maxBlock));
        float* channels[maxChannels];
        juce::MidiBuffer midi;
        juce::Random random (7);

        for (int i = 0; running; ++i)
        {
            const juce::ScopedLock lock (processor.getCallbackLock());
            const int numChannels = std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
            const int n = 1 + random.nextInt (maxBlock);

            for (int c = 0; c < numChannels; ++c)
            {
                channels[c] = storage.data() + (size_t) (c * maxBlock);
                for (int k = 0; k < n; ++k)
                    channels[c][k] = random.nextFloat() - 0.5f;
            }

            juce::AudioBuffer<float> buffer (channels, numChannels, n);
            processor.setNonRealtime (i % 128 == 0);
            processor.processBlock (buffer, midi);
            ++counts.blocks;

            for (int c = 0; c < numChannels; ++c)
                for (int k = 0; k < n; ++k)
                    if (! std::isfinite (channels[c][k]))
                        fail ("a block left with a non-finite sample");

            if (buffer.getMagnitude (0, n) == 0.0f)
                ++counts.silentBlocks;

            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    }

    void changeParameters()
    {
        const auto& parameters = processor.getParameters();
        juce::Random random (11);

        while (running)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];

            // Short decays keep the reverse renders, and the preparations waiting for them, short.
            const auto name = parameter->getName (64).toLowerCase();
            const bool lengthensDecay = name.contains ("expanse") || name.contains ("dimension");
            const float value = random.nextFloat() * (lengthensDecay ? 0.2f : 1.0f);

            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
            processor.editorShowing = random.nextBool();
            ++counts.parameterChanges;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    void saveAndRestore()
    {
        while (running)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            ++counts.states;
        }
    }

    VellarisProcessor& processor;
    Counts& counts;
    std::atomic<bool> running { true };
    std::vector<std::thread> threads;
};

struct DroppedEvents : vellaris::editor::PageEventSink
{
    void emitToPage (const juce::Identifier&, const juce::var&) override {}
};

/** The message thread's share: the editor's page pusher as its timer drives it, and the
    diagnostics' statistics tick far more often than their one second. */
class MessageThreadTicks : private juce::Timer
{
public:
    MessageThreadTicks (VellarisProcessor& p, Counts& c) : processor (p), counts (c) { startTimer (5); }
    ~MessageThreadTicks() override { stopTimer(); }

private:
    void timerCallback() override
    {
        pusher.tick (true, juce::Time::getMillisecondCounter(), sink);
        processor.getDiagnostics().timerCallback();
        ++counts.pageTicks;
    }

    VellarisProcessor& processor;
    Counts& counts;
    vellaris::editor::PageStatePusher pusher { processor, nullptr };
    DroppedEvents sink;
};
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 3.0;
    constexpr double longestSeconds = 240.0;
    juce::ScopedJuceInitialiser_GUI juce; // this thread is the message thread

    Counts counts;
    {
        VellarisProcessor processor;
        processor.prepareToPlay (48000.0, 512);

        MessageThreadTicks ticks (processor, counts);
        HostThreads host (processor, counts);
        host.start();

        std::thread stopper ([seconds, &counts]
        {
            const auto start = std::chrono::steady_clock::now();
            const auto elapsed = [start] { return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(); };
            const auto enoughRounds = [&counts]
            {
                return counts.preparations >= minimumRounds && counts.blocks - counts.silentBlocks >= minimumRounds
                       && counts.states >= minimumRounds && counts.parameterChanges >= minimumRounds
                       && counts.pageTicks >= minimumRounds;
            };

            while (elapsed() < longestSeconds && (elapsed() < seconds || ! enoughRounds()))
                std::this_thread::sleep_for (std::chrono::milliseconds (20));

            juce::MessageManager::getInstance()->stopDispatchLoop();
        });

        juce::MessageManager::getInstance()->runDispatchLoop();
        stopper.join();
        host.stop();
    }

    std::printf ("preparations %d, blocks %d (%d silent), parameter changes %d, states %d, page ticks %d\n",
                 counts.preparations.load(), counts.blocks.load(), counts.silentBlocks.load(),
                 counts.parameterChanges.load(), counts.states.load(), counts.pageTicks.load());

    if (counts.preparations < minimumRounds || counts.blocks - counts.silentBlocks < minimumRounds)
        fail ("too few rounds before the time ran out");

    return 0;
}
