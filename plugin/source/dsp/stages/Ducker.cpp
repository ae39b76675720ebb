/*
 * Ducks the wet stereo pair by the key's level behind a 5 ms look-ahead delay. A peak follower
 * tracks the key, targetReductionDb turns its level into a dB reduction through a soft knee, and a
 * fast and a slow follower smooth that reduction; the larger of the two sets the gain on the
 * delayed wet. prepare must run first: with empty rings process leaves the wet untouched. Two
 * shortcuts keep the per-sample path's state: a resting ducker on silence only moves its write
 * position, and one with no depth and idle followers delays the block unchanged while still
 * following the key.
 */
#include "dsp/stages/Ducker.h"

#include "dsp/common/BranchFreeSelect.h"
#include "dsp/common/SilentBlock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace twdsp
{
namespace
{
    // Just under 1, so above the knee each dB over -60 dBFS asks for 0.95 dB of reduction.
    constexpr double kneeSlope = 0.95;

    // One-pole coefficient for a time constant; larger seconds give a value nearer 1 and a slower
    // follower.
    double follower (double rate, double seconds) { return std::exp (-1.0 / (rate * seconds)); }
} // namespace

void Ducker::prepare (double rate)
{
    // A zero or negative rate falls back to 44100 so the coefficients and delay stay finite.
    sampleRate = rate > 0.0 ? rate : 44100.0;
    keyAttack = follower (sampleRate, 0.0005);
    keyRelease = follower (sampleRate, 0.005);
    fastAttack = follower (sampleRate, 0.001);
    fastRelease = follower (sampleRate, 0.1);
    slowAttack = follower (sampleRate, 0.21);
    slowRelease = follower (sampleRate, 0.66);
    delay = delaySamplesAt (sampleRate);
    // Four spare slots beyond the delay; the held buffers only ever take up to delay samples read
    // from the ring.
    ringLeft.assign ((size_t) (delay + 4), 0.0);
    ringRight.assign ((size_t) (delay + 4), 0.0);
    heldLeft.assign ((size_t) delay, 0.0);
    heldRight.assign ((size_t) delay, 0.0);
    reset();
}

int Ducker::delaySamplesAt (double rate) noexcept
{
    // 48000 Hz gives 240 samples; very low rates still get one sample.
    return std::max (1, (int) std::lround (0.005 * rate));
}

void Ducker::reset()
{
    envelope = 0.0;
    fast = slow = 0.0;
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0);
    std::fill (ringRight.begin(), ringRight.end(), 0.0);
    writePosition = 0;
}

bool Ducker::isAtRest (const double* keyLeft, const double* keyRight, const double* left, const double* right,
                       int n) const noexcept
{
    return isSilentBlock (keyLeft, n) && isSilentBlock (keyRight, n) && isSilentBlock (left, n)
           && isSilentBlock (right, n) && restsOnSilence();
}

bool Ducker::restsOnSilence() const noexcept
{
    // Nothing reduced, nothing followed, silence in and only silence in the ring: silence out.
    // A silent key asks for no reduction at any depth, so the followers stay at zero.
    return envelope == 0.0 && fast == 0.0 && slow == 0.0
           && isSilentBlock (ringLeft.data(), (int) ringLeft.size())
           && isSilentBlock (ringRight.data(), (int) ringRight.size());
}

void Ducker::passSilence (int n) noexcept
{
    // The ring holds only zeros here, so moving on matches writing n zeros.
    if (! ringLeft.empty())
        writePosition = (int) ((writePosition + (std::int64_t) n) % (std::int64_t) ringLeft.size());
}

double Ducker::targetReductionDb (double keyEnvelope, double depth)
{
    // Also catches a NaN depth, since the comparison is false for it.
    if (! (depth > 1e-4))
        return 0.0;

    // Level above -60 dBFS through a soft knee 24 dB wide.
    const double h = 20.0 * std::log10 (std::max (keyEnvelope, 1e-6)) + 60.0;
    double l = 0.0;

    // The two pieces meet at h = 12 with value 11.4 and slope 0.95; for a key at 0.01 (-40 dBFS),
    // h = 20 asks for 19 dB before the depth cap.
    if (h >= 12.0)
        l = kneeSlope * h;
    else if (h > -12.0)
        l = kneeSlope * (h + 12.0) * (h + 12.0) / 48.0;

    return std::min (depth, l);
}

void Ducker::followKey (const double* keyLeft, const double* keyRight, int n) noexcept
{
    auto e = envelope;
    for (int i = 0; i < n; ++i)
    {
        const double k = std::max (std::abs (keyLeft[i]), std::abs (keyRight[i]));
        // The same recurrence as process's per-sample loop, so the fast path leaves the envelope
        // exactly where the full path would.
        const double a = branchFreeSelect (k > e, keyAttack, keyRelease);
        e = (1.0 - a) * k + a * e;
    }
    envelope = e;
}

void Ducker::delayThrough (std::vector<double>& ring, std::vector<double>& held, double* x, int n) const noexcept
{
    const int ringLength = (int) ring.size();
    const auto wrapped = [ringLength] (int position) { return position >= ringLength ? position - ringLength : position; };

    // What the block's first samples read was written before it; the ring then takes the block's
    // last samples, and the rest of the output is the input delay samples earlier.
    const int fromRing = std::min (delay, n);
    // Read before any write, because with a ring only four longer than the delay the block's
    // writes can land on slots it still has to read.
    for (int i = 0, p = wrapped (writePosition - delay + ringLength); i < fromRing; ++i, p = wrapped (p + 1))
        held[(size_t) i] = ring[(size_t) p];

    // When the block is longer than the ring, only its last ringLength samples survive, so earlier
    // ones are not written.
    const int firstKept = std::max (0, n - ringLength);
    for (int j = firstKept, p = (int) ((writePosition + (std::int64_t) firstKept) % ringLength); j < n; ++j, p = wrapped (p + 1))
        ring[(size_t) p] = x[j];

    // Shifts within the block by the delay; memmove because source and destination overlap.
    if (n > delay)
        std::memmove (x + delay, x, sizeof (double) * (size_t) (n - delay));
    std::copy (held.begin(), held.begin() + fromRing, x);
}

void Ducker::process (const double* keyLeft, const double* keyRight, double* left, double* right, int n)
{
    const int ringLength = (int) ringLeft.size();

    // An unprepared ducker passes the wet through as it is.
    if (ringLength == 0)
        return;

    if (isAtRest (keyLeft, keyRight, left, right, n))
    {
        passSilence (n);
        return;
    }

    // Without depth and with both followers at rest nothing is reduced all block long.
    if (fast == 0.0 && slow == 0.0 && ! (depthDb > 1e-4))
    {
        // Gain would be exactly 1 throughout, so only the delay and the key envelope are carried
        // forward.
        followKey (keyLeft, keyRight, n);
        delayThrough (ringLeft, heldLeft, left, n);
        delayThrough (ringRight, heldRight, right, n);
        writePosition = (int) ((writePosition + (std::int64_t) n) % ringLength);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const double k = std::max (std::abs (keyLeft[i]), std::abs (keyRight[i]));
        const double e = branchFreeSelect (k > envelope, keyAttack, keyRelease);
        envelope = (1.0 - e) * k + e * envelope;

        // Read before the write below, so the delayed sample comes out before its slot is reused.
        int readPosition = writePosition - delay;
        if (readPosition < 0)
            readPosition += ringLength;

        const double delayedLeft = ringLeft[(size_t) readPosition];
        const double delayedRight = ringRight[(size_t) readPosition];
        ringLeft[(size_t) writePosition] = left[i];
        ringRight[(size_t) writePosition] = right[i];

        if (++writePosition >= ringLength)
            writePosition = 0;

        const double g = targetReductionDb (envelope, depthDb);
        const double m = branchFreeSelect (g > fast, fastAttack, fastRelease);
        const double t = branchFreeSelect (g > slow, slowAttack, slowRelease);
        fast = (1.0 - m) * g + m * fast;
        slow = (1.0 - t) * g + t * slow;

        // Snapping small residues to zero lets the followers reach zero, which restsOnSilence and
        // the no-depth shortcut both need.
        if (g == 0.0)
        {
            if (fast < 1e-5)
                fast = 0.0;
            if (slow < 1e-5)
                slow = 0.0;
        }

        const double v = std::max (fast, slow);
        // A 6 dB reduction gives a gain of about 0.501.
        const double gain = v > 0.0 ? std::pow (10.0, -v / 20.0) : 1.0;
        left[i] = gain * delayedLeft;
        right[i] = gain * delayedRight;
    }
}
} // namespace twdsp
