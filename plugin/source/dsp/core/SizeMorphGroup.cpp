/*
 * Changes the reverb size by crossfading between up to three core voices instead of retuning one
 * core. Voice 0 runs in the engine's host, which the caller passes in, and voices 1 and 2 run in
 * hosts the group creates in prepare. Each process call first decides on voice changes, then feeds
 * each active voice the input scaled by its input ramp, runs its host, sums the host's output
 * scaled by its output ramp, and finally releases at most one finished voice. A voice moves from
 * current to ringingOut (input faded out) and, if its slot is needed, to fadingOut (output faded
 * out), and then back to idle.
 */
#include "dsp/core/SizeMorphGroup.h"

#include <algorithm>
#include <cmath>

namespace twdsp
{
// Without voices the group stays unprepared, so process and idle return at once; prepare frees any
// earlier hosts either way.
void SizeMorphGroup::prepare (double newSampleRate, int newMaxBlockSize, bool withVoices)
{
    sampleRate = newSampleRate;
    maxBlockSize = std::max (newMaxBlockSize, 1);
    prepared = withVoices;
    for (auto& host : hosts)
        host.reset();
    for (auto& buffer : buffers)
        buffer = {};

    if (withVoices)
    {
        for (auto& host : hosts)
        {
            host = std::make_unique<ReverbCoreHost>();
            host->prepareForRendering (sampleRate, maxBlockSize);
            // The stored phases and rest setting are applied here so that values set before
            // prepare reach the new hosts.
            host->phaseAngles = phaseAngles;
            host->applyAngles();
            host->setRestAllowed (restAllowed);
        }
        for (auto& buffer : buffers)
            buffer.assign ((size_t) maxBlockSize, 0.0);
    }
    // Ends with voice 0 current and its input fully open.
    reset();
}

void SizeMorphGroup::setPhaseAngles (const float (&angles)[4]) noexcept
{
    std::copy (angles, angles + 4, phaseAngles.begin());
    for (auto& host : hosts)
        if (host != nullptr)
        {
            host->setPhaseAngles (angles);
            host->applyAngles();
        }
}

void SizeMorphGroup::setRestAllowed (bool allowed) noexcept
{
    restAllowed = allowed;
    for (auto& host : hosts)
        if (host != nullptr)
            host->setRestAllowed (allowed);
}

void SizeMorphGroup::setRestOnlyBelowFloats (bool belowFloats) noexcept
{
    for (auto& host : hosts)
        if (host != nullptr)
            host->setRestOnlyBelowFloats (belowFloats);
}

void SizeMorphGroup::resetVoiceHosts() noexcept
{
    for (auto& host : hosts)
        if (host != nullptr)
            host->reset();
}

void SizeMorphGroup::reset() noexcept
{
    for (auto& voice : voices)
        voice = MorphVoice {};
    voices[0].state = MorphVoice::current;
    voices[0].input.value = voices[0].input.target = 1.0f;
    currentVoice = 0;
    changePending = false;
    // Starting at the limit lets the first size change start a voice without waiting a morph
    // length.
    samplesSinceStart = sinceStartLimit;
    orderCounter = 0;
}

int SizeMorphGroup::countActiveVoices() const noexcept
{
    return (int) std::count_if (voices.begin(), voices.end(), [] (const MorphVoice& v) { return v.state != MorphVoice::idle; });
}

ReverbCoreHost& SizeMorphGroup::hostFor (ReverbCoreHost& mainHost, int voice) noexcept
{
    // A voice above 0 uses hosts[voice - 1], which exists only after prepare with voices.
    return voice == 0 ? mainHost : *hosts[(size_t) voice - 1];
}

void SizeMorphGroup::startVoice (int voice, float size, int32_t fadeLength) noexcept
{
    auto& v = voices[(size_t) voice];
    v = MorphVoice {};
    v.state = MorphVoice::current;
    v.size = size;
    v.input.value = 0.0f;
    // The output ramp keeps its default of 1, so the new voice fades in on its input side only.
    v.input.startTowards (1.0f, fadeLength);
}

void SizeMorphGroup::sendToRingOut (int voice, int32_t fadeLength, bool clearSilence) noexcept
{
    auto& v = voices[(size_t) voice];
    v.state = MorphVoice::ringingOut;
    // A rising order number marks which ringing voice is the oldest, for the fade-out choice
    // below.
    v.order = ++orderCounter;
    if (clearSilence)
        v.silentSamples = 0;
    v.input.startTowards (0.0f, fadeLength);
}

void SizeMorphGroup::process (ReverbCoreHost& mainHost, double* left, double* right, int n, bool morphOn,
                              float targetSize, float currentSize, const MorphParameters& p, float morphSeconds) noexcept
{
    if (! prepared || n <= 0)
        return;
    n = std::min (n, maxBlockSize);

    // With 48 kHz and 0.5 s this gives 24000 samples; morphs shorter than 0.05 s are lengthened to
    // it. The input fade is 5 ms, 240 samples at 48 kHz.
    const auto morphLength = (int32_t) std::max (std::lround (std::max (morphSeconds, 0.05f) * sampleRate), 1L);
    const auto fadeLength = (int32_t) std::max (std::lround (sampleRate * 0.005), 1L);
    // Clamped so that adding n can never overflow the 32-bit count.
    samplesSinceStart = (int32_t) std::min ((int64_t) samplesSinceStart + n, (int64_t) sinceStartLimit);
    releasedThisCall = false;

    if (morphOn)
    {
        auto& c = voices[(size_t) currentVoice];
        if (c.size <= 0.0f)
            c.size = targetSize;
        // With a current size of 1.0, a target must differ by more than 0.02 to start a morph.
        if (std::abs (targetSize - c.size) > 0.02f * c.size)
        {
            changePending = true;
            // A new voice starts at most once per morph length; until then changePending stays set
            // and the change is tried again on the next call.
            if (samplesSinceStart >= morphLength)
            {
                const auto idle = std::find_if (voices.begin(), voices.end(), [] (const MorphVoice& v) { return v.state == MorphVoice::idle; });
                if (idle != voices.end())
                {
                    const int j = (int) (idle - voices.begin());
                    startVoice (j, targetSize, fadeLength);
                    sendToRingOut (currentVoice, fadeLength, true);
                    currentVoice = j;
                    samplesSinceStart = 0;
                    changePending = false;
                }
                else if (std::none_of (voices.begin(), voices.end(), [] (const MorphVoice& v) { return v.state == MorphVoice::fadingOut; }))
                {
                    MorphVoice* oldest = nullptr;
                    for (auto& v : voices)
                        if (v.state == MorphVoice::ringingOut && (oldest == nullptr || v.order < oldest->order))
                            oldest = &v;
                    if (oldest != nullptr)
                    {
                        oldest->state = MorphVoice::fadingOut;
                        oldest->output.startTowards (0.0f, morphLength);
                    }
                }
            }
        }
        else
        {
            changePending = false;
        }
    }
    else
    {
        // Morph off brings voice 0 back as the only fed voice; if it was still ringing or fading,
        // its ramps are turned back towards 1 instead of restarting its core. False keeps the
        // silence count the leaving voice had.
        if (currentVoice != 0)
        {
            auto& v0 = voices[0];
            if (v0.state == MorphVoice::idle)
                v0.size = currentSize;
            sendToRingOut (currentVoice, fadeLength, false);
            v0.state = MorphVoice::current;
            v0.input.startTowards (1.0f, fadeLength);
            v0.output.startTowards (1.0f, fadeLength);
            currentVoice = 0;
            samplesSinceStart = 0;
        }
        voices[0].size = currentSize;
    }

    // Buffers 6 and 7 keep the input because left and right become the sum of the voices' outputs.
    auto& copyLeft = buffers[6];
    auto& copyRight = buffers[7];
    std::copy (left, left + n, copyLeft.begin());
    std::copy (right, right + n, copyRight.begin());
    std::fill (left, left + n, 0.0);
    std::fill (right, right + n, 0.0);

    for (int j = 0; j < numVoices; ++j)
    {
        auto& v = voices[(size_t) j];
        if (v.state == MorphVoice::idle)
            continue;
        auto& host = hostFor (mainHost, j);
        host.setParameters (p.decay, v.size, p.damping, p.diffusion, p.modDepth, p.modRate, nullptr, nullptr);

        // Voice j works in buffer j for left and j + 3 for right.
        double* workLeft = buffers[(size_t) j].data();
        double* workRight = buffers[(size_t) j + 3].data();
        for (int i = 0; i < n; ++i)
        {
            // The gain is read before the advance, so the first sample uses the ramp's starting
            // value.
            const double g = v.input.value;
            v.input.advance();
            workLeft[i] = copyLeft[(size_t) i] * g;
            workRight[i] = copyRight[(size_t) i] * g;
        }
        host.process (workLeft, workRight, n);

        double peak = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double g = v.output.value;
            v.output.advance();
            left[i] += g * workLeft[i];
            right[i] += g * workRight[i];
            peak = std::max ({ peak, std::abs (workLeft[i]), std::abs (workRight[i]) });
        }
        if (v.state == MorphVoice::ringingOut)
            v.silentSamples = peak < 1e-6 ? v.silentSamples + n : 0;
    }

    releaseFinishedVoice (mainHost);
}

void SizeMorphGroup::idle (ReverbCoreHost& mainHost, int n, const MorphParameters& p) noexcept
{
    if (! prepared || n <= 0)
        return;
    n = std::min (n, maxBlockSize);
    samplesSinceStart = (int32_t) std::min ((int64_t) samplesSinceStart + n, (int64_t) sinceStartLimit);
    releasedThisCall = false;

    const auto& v = voices[(size_t) currentVoice];
    auto& host = hostFor (mainHost, currentVoice);
    host.setParameters (p.decay, v.size, p.damping, p.diffusion, p.modDepth, p.modRate, nullptr, nullptr);
    // The other voices' ramps and counts do not move here; the caller uses this only when the
    // current voice is the only one.
    host.idle (n);
}

void SizeMorphGroup::releaseFinishedVoice (ReverbCoreHost& mainHost) noexcept
{
    // A count of zero means a voice started in this call, and then nothing is released.
    if (samplesSinceStart <= 0)
        return;
    // 0.2 s, 9600 samples at 48 kHz.
    const auto silenceNeeded = (int32_t) (0.2 * sampleRate);
    for (int j = 0; j < numVoices; ++j)
    {
        auto& v = voices[(size_t) j];
        const bool faded = v.state == MorphVoice::fadingOut && v.output.finished() && v.output.value <= 0.0f;
        const bool silent = v.state == MorphVoice::ringingOut && v.silentSamples >= silenceNeeded && v.input.finished();
        if (faded || silent)
        {
            // The host is cleared so that a voice started later in this slot begins from silence;
            // only one voice is released per call.
            hostFor (mainHost, j).reset();
            v = MorphVoice {};
            releasedThisCall = true;
            return;
        }
    }
}
} // namespace twdsp
