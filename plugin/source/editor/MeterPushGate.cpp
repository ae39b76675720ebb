/*
 * Decides whether a meter reading differs enough from the last one sent to be pushed to the page.
 * Levels are compared in decibels, and bands and spectrum by absolute difference. Any crossing of
 * a floor counts as movement, however small. Each call compares against the reading the page last
 * got, not the last one offered.
 */
#include "MeterPushGate.h"

#include <cmath>

namespace vellaris::editor
{
namespace
{
// Written as a negated comparison so that a NaN level counts as being at the floor.
bool levelAtFloor (float level) { return ! (level > MeterPushGate::levelFloor); }
bool bandAtFloor (float band) { return ! (band >= MeterPushGate::bandStep); }

bool levelMoved (float from, float to)
{
    if (levelAtFloor (from) || levelAtFloor (to))
        return levelAtFloor (from) != levelAtFloor (to);
    // Both levels are above the floor here, so the ratio is positive and finite. For example, 0.1
    // to 0.1006 is about 0.052 dB and counts as moved.
    return std::abs (20.0f * std::log10 (to / from)) > MeterPushGate::levelStepDb;
}

bool bandMoved (float from, float to)
{
    // For example, 0.5 to 0.5 + 1/1024 counts as moved, and so does 0.0005 to 0.001, because it
    // crosses the floor.
    return bandAtFloor (from) != bandAtFloor (to) || std::abs (to - from) >= MeterPushGate::bandStep;
}

template <size_t size, typename Moved>
bool anyMoved (const std::array<float, size>& from, const std::array<float, size>& to, int count, Moved moved)
{
    for (int i = 0; i < count; ++i)
        if (moved (from[(size_t) i], to[(size_t) i]))
            return true;
    return false;
}

template <size_t size, typename AtFloor>
bool allAtFloor (const std::array<float, size>& values, int count, AtFloor atFloor)
{
    for (int i = 0; i < count; ++i)
        if (! atFloor (values[(size_t) i]))
            return false;
    return true;
}

bool moved (const MeterReading& from, const MeterReading& to)
{
    return from.numChannels != to.numChannels
        || anyMoved (from.levels, to.levels, (int) to.levels.size(), levelMoved)
        || anyMoved (from.channels, to.channels, to.numChannels, levelMoved)
        || anyMoved (from.bands, to.bands, (int) to.bands.size(), bandMoved)
        || anyMoved (from.spectrum, to.spectrum, (int) to.spectrum.size(), bandMoved);
}

bool atFloor (const MeterReading& r)
{
    return allAtFloor (r.levels, (int) r.levels.size(), levelAtFloor)
        && allAtFloor (r.channels, r.numChannels, levelAtFloor)
        && allAtFloor (r.bands, (int) r.bands.size(), bandAtFloor)
        && allAtFloor (r.spectrum, (int) r.spectrum.size(), bandAtFloor);
}
} // namespace

bool MeterPushGate::shouldSend (const MeterReading& reading, juce::uint32 nowMs)
{
    const auto due = ! sent.has_value()
                  || moved (*sent, reading)
                  || (! atFloor (reading) && nowMs - sentMs >= refreshMs);
    if (due)
    {
        sent = reading;
        sentMs = nowMs;
    }
    return due;
}
} // namespace vellaris::editor
