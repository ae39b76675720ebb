#pragma once

#include <array>
#include <vector>

namespace twdsp
{
/** Lets the drive work on one band only: splits the wet pair into the band the drive sees (low,
    band or high, 6 or 12 dB per octave) and the rest, which is added back afterwards, delayed as
    much as the drive delays its band. Band or slope changes pass through the unsplit signal over
    20 ms each way; the split frequency glides in log frequency over about 20 ms. */
class DriveBandSplit
{
public:
    enum Band
    {
        off = 0,
        lowPass = 1,
        bandPass = 2,
        highPass = 3
    };

    static constexpr int maxRestDelay = 15;

    void prepare (double sampleRate, int maxBlockSize);

    /** Filter states and delay rings to zero. */
    void reset() noexcept;

    /** The next split takes band, slope and frequency at once, without fades. */
    void raiseSnap() noexcept { snap = true; }

    /** Turns the pair into the drive's input and keeps the rest. Returns false when no band is
        selected and none is fading: the drive then takes the whole signal and nothing is kept. */
    bool split (double* left, double* right, int numSamples, int band, int slope, float frequency) noexcept;

    /** split in plain scalar code, one channel after the other each sample: the same result, bit
        for bit, as split's two lanes. */
    bool splitReference (double* left, double* right, int numSamples, int band, int slope, float frequency) noexcept;

    enum class Idle
    {
        unsplit, ///< no band selected and none fading: as split returning false
        idled,   ///< split and filters moved on as on silence; call idleRest after the drive
        busy     ///< a fade is moving: run split instead
    };

    /** In place of split on a silent input whose filters have died away: the split frequency
        glides on exactly, the memories go to zero. */
    Idle idle (int numSamples, int band, int slope, float frequency) noexcept;

    /** In place of addRest after idle returned idled. */
    void idleRest (int numSamples) noexcept;

    /** Adds the kept rest back after the drive: delayed by restDelay samples in proportion to the
        Tube share of the drive, which moves from tubeShareStart to tubeShareEnd over the block. */
    void addRest (double* left, double* right, int numSamples, double tubeShareStart, double tubeShareEnd,
                  int restDelay) noexcept;

    /** The rest's delay that lines it up with a drive of the given latency. */
    static int restDelayFor (double driveLatencySamples) noexcept;

private:
    struct Svf
    {
        double ic1 = 0.0, ic2 = 0.0;
    };

    struct ChannelState
    {
        Svf first, second;
        double onePole = 0.0;
        std::array<double, maxRestDelay + 1> ring {};
    };

    void takeSnap (int band, int slope, float frequency) noexcept;
    /** Takes a pending snap and the band to split in; false when nothing is split. */
    bool beginSplit (int band, int slope, float frequency) noexcept;
    /** Once faded out, the new band and slope take over. */
    void endSplit (int band, int slope) noexcept;
    void glideFrequency (float frequency) noexcept;
    void updateCoefficients (float frequency) noexcept;
    double bandSignal (ChannelState& st, double u) noexcept;

    double sampleRate = 48000.0;
    double fadeStep = 1.0;
    double glide = 1.0;
    bool snap = true;

    int bandInEffect = off;
    int slopeInEffect = 1;
    double fade = 0.0;
    double logFrequency = 6.9;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, g1 = 0.0;

    ChannelState channels[2];
    int ringIndex = 0;
    std::vector<double> rest[2];
};
} // namespace twdsp
