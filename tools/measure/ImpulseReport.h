#pragma once

#include "DecayAnalysis.h"
#include "WavFile.h"

#include <optional>
#include <string>
#include <vector>

namespace vellaris::measure
{
struct BandDecay
{
    double centreHz = 0;
    DecayFit fit;
};

struct DensityPoint
{
    double seconds = 0;
    double density = 0; // normalised echo density: about 1 for a Gaussian-like tail
};

struct ImpulseReport
{
    double sampleRate = 0;
    double lengthSeconds = 0;
    bool silent = true;             // every sample is zero; nothing below is measured
    std::vector<double> peakDb;     // per channel, dBFS (minus infinity for a silent channel)
    double peakSeconds = 0;         // where the largest sample lies
    double arrivalSeconds = -1;     // first sample within 20 dB of the peak
    DecayFit broadband;
    std::vector<BandDecay> bands;   // octave bands 125 Hz .. 8 kHz (16 kHz where the rate allows)
    double midRt60 = 0;             // mean of the 500 Hz and 1 kHz bands (0 when either has no decay)
    std::vector<DensityPoint> echoDensity;
    double fullDensitySeconds = -1; // first time the echo density reaches 0.9
    std::optional<double> tailCorrelation; // L/R correlation between the -5 and -35 dB points (stereo, with a decay)
};

ImpulseReport analyseImpulse (const AudioData& audio);

// Normalised echo density (20 ms Hann windows), averaged over the channels, every hop seconds.
std::vector<DensityPoint> echoDensityProfile (const AudioData& audio, double hopSeconds);

std::string formatText (const ImpulseReport& report);
std::string formatJson (const ImpulseReport& report);
} // namespace vellaris::measure
