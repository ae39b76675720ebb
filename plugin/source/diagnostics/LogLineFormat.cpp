/*
 * Formats log time stamps and durations, and makes the per-process session id that tags every line
 * this process writes to the file.
 */
#include "LogLineFormat.h"

namespace tw
{
namespace
{
    juce::String millisecondDigits (juce::int64 nowMs)
    {
        // The double modulo keeps the value in 0..999 for negative times as well: -1 ms gives
        // ((-1) + 1000) % 1000 = 999.
        const auto ms = (int) (((nowMs % 1000) + 1000) % 1000);
        return juce::String (ms).paddedLeft ('0', 3);
    }
}

const juce::String& sessionId()
{
    // Made on the first call from one random 32-bit value and kept in a function static for the
    // life of the process.
    static const juce::String id = juce::String::toHexString ((juce::uint32) juce::Random::getSystemRandom().nextInt())
                                       .paddedLeft ('0', 8);
    return id;
}

juce::String formatRingLine (juce::int64 nowMs, const juce::String& text)
{
    return juce::Time (nowMs).formatted ("%H:%M:%S.") + millisecondDigits (nowMs) + "  " + text;
}

juce::String formatFileLine (juce::int64 nowMs, const juce::String& session, int instanceSerial,
                             const juce::String& text)
{
    return juce::Time (nowMs).formatted ("%Y-%m-%d %H:%M:%S.") + millisecondDigits (nowMs)
         + "  s=" + session + " #" + juce::String (instanceSerial) + "  " + text + "\n";
}

juce::String formatDuration (juce::int64 milliseconds)
{
    // Negative durations show as 00:00:00. For example, 3 725 000 ms is 3725 s, which prints as
    // 01:02:05.
    const auto s = juce::jmax<juce::int64> (0, milliseconds / 1000);
    return juce::String::formatted ("%02lld:%02lld:%02lld", (long long) (s / 3600),
                                    (long long) ((s / 60) % 60), (long long) (s % 60));
}
}
