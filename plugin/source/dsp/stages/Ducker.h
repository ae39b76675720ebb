#pragma once

#include <vector>

namespace twdsp
{
/** Ducks the wet signal by the level of a key (the input), through a short look-ahead delay on
    the wet path. The delay is the plug-in's reported latency. */
class Ducker
{
public:
    void prepare (double sampleRate);
    void reset();

    /** Largest reduction in dB (0..36); nothing is reduced at 1e-4 or below. */
    void setDepth (double dB) noexcept { depthDb = dB; }

    /** Keys are read; left and right are replaced by the delayed, ducked wet. */
    void process (const double* keyLeft, const double* keyRight, double* left, double* right, int n);

    int getDelaySamples() const noexcept { return delay; }
    /** The look-ahead delay prepare gives at a sample rate (5 ms, at least one sample). */
    static int delaySamplesAt (double sampleRate) noexcept;
    double getReductionDb() const noexcept { return fast > slow ? fast : slow; }

    /** The reduction a steady key envelope asks for, before the followers. */
    static double targetReductionDb (double envelope, double depthDb);
    bool isAtRest (const double* keyLeft, const double* keyRight, const double* left, const double* right,
                   int n) const noexcept;
    /** True when silent keys and a silent wet block leave it as it is and give silence out: nothing
        reduced or followed, only silence in the ring. */
    bool restsOnSilence() const noexcept;
    /** What a silent block does to a resting ducker: its ring position moves on. */
    void passSilence (int n) noexcept;

private:
    /** The key's envelope over a block, as process follows it. */
    void followKey (const double* keyLeft, const double* keyRight, int n) noexcept;
    /** One channel through the look-ahead delay unchanged, the whole block at once. */
    void delayThrough (std::vector<double>& ring, std::vector<double>& held, double* x, int n) const noexcept;

    double sampleRate = 44100.0;
    double envelope = 0.0;
    double keyAttack = 0.0, keyRelease = 0.0;
    double fastAttack = 0.0, fastRelease = 0.0;
    double slowAttack = 0.0, slowRelease = 0.0;
    double depthDb = 0.0;
    double fast = 0.0, slow = 0.0;
    int delay = 1;
    std::vector<double> ringLeft, ringRight;
    /** The ring's samples a block reads before delayThrough overwrites them. */
    std::vector<double> heldLeft, heldRight;
    int writePosition = 0;
};
} // namespace twdsp
