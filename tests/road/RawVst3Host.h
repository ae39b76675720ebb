#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vellaris::testing
{
/** How a raw host sets a plug-in up: rate, the block length it promises, the process mode and the
    speaker arrangements (VST3 bit masks). */
struct RawSetup
{
    double sampleRate = 48000.0;
    int maxBlock = 512;
    bool offline = false;
    unsigned long long outputArrangement = 0x3; // L R
    unsigned long long inputArrangement = 0x3;
};

/** A host that talks to a VST3 bundle straight through its IComponent and IAudioProcessor
    interfaces, with nothing in between that would protect the plug-in from a careless host: every
    process call goes out with the length and the buffers the caller gives. One instance of the
    bundle's audio component per object; the bundle's library stays loaded for the process. */
class RawVst3Plugin
{
public:
    explicit RawVst3Plugin (const std::string& bundlePath);
    ~RawVst3Plugin();

    /** Empty when the component was created, else what went wrong. */
    const std::string& error() const noexcept { return problem; }

    /** Arranges the buses, sets up processing and activates; false (with error()) on a refusal. */
    bool start (const RawSetup& setup);

    /** One process call on channel buffers of the caller's, in place (input and output are the
        same memory, as many hosts do); numSamples goes out as given, negative ones too. Returns
        the plug-in's result code. */
    int process (const std::vector<float*>& channels, int numSamples);

    /** Sets a parameter with the next process call, as a host's automation does at the start of a
        block: the one flagged as the bypass, or one found by its title. False when there is none. */
    bool setBypass (bool bypassed);
    bool setParameter (const std::string& title, double normalisedValue);

    /** What the plug-in answers a host that asks for its latency. */
    int latencySamples() const;

    RawVst3Plugin (const RawVst3Plugin&) = delete;
    RawVst3Plugin& operator= (const RawVst3Plugin&) = delete;

private:
    struct Interfaces;
    std::unique_ptr<Interfaces> plugin;
    std::string problem;
    int inputChannels = 2;
    int outputChannels = 2;
    int processMode = 0;
};
} // namespace vellaris::testing
