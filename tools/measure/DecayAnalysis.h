#pragma once

#include <cstddef>
#include <vector>

namespace vellaris::measure
{
// A decay curve's fall between two levels, scaled to 60 dB; the correlation of a least-squares
// line through that stretch tells how straight it is.
struct DecayFit
{
    bool valid = false;
    double rt60 = 0;
    double fitStartSeconds = 0; // from the start of the signal
    double fitEndSeconds = 0;
    double correlation = 0; // of the line with the curve, -1..1 (a clean decay is close to -1)
};

// The stretch of a response that decays: from its onset to where the decay meets the noise floor,
// and the energy the decay would carry on past that point had the floor not hidden it.
struct DecayExtent
{
    bool decays = false;   // the level falls at least decayRangeDb before it meets the floor
    size_t onset = 0;      // the first sample whose energy comes within 20 dB of the peak
    size_t end = 0;        // where the late decay meets the floor (exclusive)
    double tailEnergy = 0; // the late decay's energy from `end` on, extrapolated
};

// How far the level must fall above the floor for a T30 (-5 to -35 dB) to be read at all.
inline constexpr double decayRangeDb = 35.0;

// The onset, and the crossing of the decay with the noise floor by Lundeby's iterative method
// (ISO 3382-1): the floor from the last tenth, a line through a smoothed envelope down to 10 dB
// above it, then the smoothing, the floor and the late decay's line found again from where they
// cross until the crossing settles. Counting from the onset and from the envelope's peak, a quiet
// stretch before the response or a slow swell at its start does not move the crossing.
DecayExtent findDecayExtent (const std::vector<double>& energy, double sampleRate);

// Schroeder backward integration of a per-sample energy over the extent, the extrapolated tail
// included, in dB re its total (0 dB at the onset).
std::vector<double> schroederCurveDb (const std::vector<double>& energy, const DecayExtent& extent);

// RT60 from the times at which the curve first reaches fromDb and toDb (e.g. -5 and -35 dB).
DecayFit fitDecay (const std::vector<double>& curveDb, double sampleRate, double fromDb, double toDb);

// RT60 from the T30 range (-5 to -35 dB) of the Schroeder curve of the energy over its decay's
// extent. Not valid when the energy holds no decay of that range above its floor.
DecayFit t30 (const std::vector<double>& energy, double sampleRate);

// The reverberation time that the decay calibration works in: the mean of the T30s of the 500 Hz
// and 1 kHz octave bands. The broadband T30 of a long setting follows the lowest frequencies, which
// the core barely absorbs; the mid bands are what a listener hears as the room's decay. 0 when
// either band gives no decay.
double midFrequencyRt60 (const std::vector<std::vector<double>>& channels, double sampleRate);

// Summed per-sample energy of the channels, optionally band-passed to one octave around centreHz
// (fourth order); centreHz 0 means broadband.
std::vector<double> channelEnergy (const std::vector<std::vector<double>>& channels, double sampleRate, double centreHz = 0);
} // namespace vellaris::measure
