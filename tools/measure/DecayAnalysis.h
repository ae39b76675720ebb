#pragma once

#include <vector>

namespace vellaris::measure
{
// A decay curve's fall between two levels, scaled to 60 dB; the correlation of a least-squares
// line through that stretch tells how straight it is.
struct DecayFit
{
    bool valid = false;
    double rt60 = 0;
    double fitStartSeconds = 0;
    double fitEndSeconds = 0;
    double correlation = 0; // of the line with the curve, -1..1 (a clean decay is close to -1)
};

// Schroeder backward integration of a per-sample energy, in dB re its total (0 dB at sample 0).
std::vector<double> schroederCurveDb (const std::vector<double>& energy);

// RT60 from the times at which the curve first reaches fromDb and toDb (e.g. -5 and -35 dB).
DecayFit fitDecay (const std::vector<double>& curveDb, double sampleRate, double fromDb, double toDb);

// RT60 from the T30 range (-5 to -35 dB) of the Schroeder curve of the energy. A stationary floor
// at the end of the signal (noise) is cut off and subtracted first.
DecayFit t30 (std::vector<double> energy, double sampleRate);

// The reverberation time that the decay calibration works in: the mean of the T30s of the 500 Hz
// and 1 kHz octave bands. The broadband T30 of a long setting follows the lowest frequencies, which
// the core barely absorbs; the mid bands are what a listener hears as the room's decay. 0 when
// either band gives no decay.
double midFrequencyRt60 (const std::vector<std::vector<double>>& channels, double sampleRate);

// Summed per-sample energy of the channels, optionally band-passed to one octave around centreHz
// (fourth order); centreHz 0 means broadband.
std::vector<double> channelEnergy (const std::vector<std::vector<double>>& channels, double sampleRate, double centreHz = 0);
} // namespace vellaris::measure
