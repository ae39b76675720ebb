#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace twdsp
{
/** Tube mode of the drive: a waveshaper that morphs through nine transfer curves as the drive
    rises, a sag that pulls the positive half down on loud peaks, a 29 Hz high-pass and a 16 kHz
    low-pass, all at four times the engine rate, with a makeup gain from a measured table. */
class TubeDrive
{
public:
    TubeDrive();
    ~TubeDrive();

    void prepare (double sampleRate, int maxBlockSize);

    /** Clears every memory; the next block starts at the current curve without a ramp. */
    void reset() noexcept;

    void setDrive (float drive) noexcept;

    void process (double* left, double* right, int numSamples) noexcept;

    bool hasOversampler() const noexcept { return oversampler != nullptr; }

    /** How late the drive's output is at the engine rate: the oversampling filters' delay plus
        that of the 16 kHz low-pass. 0 before prepare. */
    double getLatencySamples() const noexcept;

    /** The output level change in dB of the tube path at an input gain and normalised drive. */
    static double makeupTableLevel (double inputGainDb, double driveNorm) noexcept;

    /** The transfer curve at curve position o + frac (0..8) for an input x. */
    static double shape (double x, int curve, double frac) noexcept;

    static constexpr double inputGainDb = 3.8;

private:
    void shapeOversampled (juce::dsp::AudioBlock<double>& block) noexcept;
    void primeHighPass() noexcept;

    struct SmoothedGain
    {
        double value = 1.0;
        bool started = false;
        double next (double target, double coeff) noexcept;
    };

    std::unique_ptr<juce::dsp::Oversampling<double>> oversampler;
    double sampleRate = 48000.0;
    int maxBlock = 512;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> curvePos { -100.0 };
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> sagAmount { 0.2 };
    double driveNorm = 0.0;
    double curveTarget = -100.0;

    struct ChannelState
    {
        double hp = 0.0, lp = 0.0, sagEnv = 0.0;
    };
    ChannelState channels[2];

    std::vector<double> gainBuffer = std::vector<double> (512, 1.0);
    double hpCoeff = 0.0, lpCoeff = 0.0;
    double sagAttack = 0.0, sagRelease = 0.0;
    double gainCoeff = 0.0;
    SmoothedGain inGain, outGain;
    bool snapPending = true;
    bool sagActive = false;
};
} // namespace twdsp
