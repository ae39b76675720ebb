/*
 * Types text through SyntheticInput with random pauses between the keys. It can also time how long
 * each key takes to appear, by comparing pictures supplied by a caller-given `look` before and
 * after the key. Every wait goes through `pump`, so messages keep running while time passes. The
 * pace holds until setPace is called again. The random generator has a fixed seed, so the sequence
 * of pauses repeats from run to run.
 */
#include "Typist.h"

namespace vellaris::host
{
namespace
{
    // Changes confined to at most this many columns count as a blinking caret, not as the key
    // appearing.
    constexpr int caretColumns = 2;
    constexpr double lookEveryMs = 2.0;
} // namespace

Typist::Typist (SyntheticInput& syntheticInput, std::function<void (double)> pumpMessages)
    : input (syntheticInput), pump (std::move (pumpMessages))
{
}

void Typist::setPace (double minMs, double maxMs)
{
    pauseMinMs = minMs;
    pauseMaxMs = maxMs;
}

void Typist::pauseBetweenKeys()
{
    // With a pace of 40–120 ms and a draw of 0.5 the pause is 80 ms. The default pace of 0–0 pumps
    // nothing.
    const auto pause = pauseMinMs + random.nextDouble() * (pauseMaxMs - pauseMinMs);
    if (pause > 0.0)
        pump (pause);
}

bool Typist::type (const juce::String& text)
{
    for (int i = 0; i < text.length(); ++i)
    {
        // There is no pause before the first key.
        if (i > 0)
            pauseBetweenKeys();
        if (! input.typeCharacter (text[i]))
            return false;
    }
    return true;
}

std::optional<std::vector<double>> Typist::typeTimed (const juce::String& text, const std::function<std::optional<juce::Image>()>& look,
                                                      double timeoutMs)
{
    std::vector<double> latencies;

    for (int i = 0; i < text.length(); ++i)
    {
        if (i > 0)
            pauseBetweenKeys();

        // A missing picture or an untypable character discards every latency gathered so far.
        const auto before = look();
        if (! before || ! input.typeCharacter (text[i]))
            return std::nullopt;
        latencies.push_back (waitUntilChanged (*before, look, timeoutMs));
    }
    return latencies;
}

double Typist::waitUntilChanged (const juce::Image& before, const std::function<std::optional<juce::Image>()>& look, double timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        // The pump runs first, so at least 2 ms pass before the first look.
        pump (lookEveryMs);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        const auto now = look();
        // A missing picture ends the wait only at the timeout. An elapsed time of 3001.7 ms with a
        // 3000 ms timeout reports 3000.
        if ((now && changedColumns (before, *now) > caretColumns) || elapsed >= timeoutMs)
            return juce::jmin (elapsed, timeoutMs);
    }
}

int Typist::changedColumns (const juce::Image& a, const juce::Image& b)
{
    // Different sizes count as the full width changed, which exceeds caretColumns whenever the
    // width is above 2.
    if (a.getBounds() != b.getBounds())
        return a.getWidth();

    const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pixelsB (b, juce::Image::BitmapData::readOnly);
    int changed = 0;
    // The loop runs column by column and breaks at the first differing pixel, so each column is
    // counted at most once.
    for (int x = 0; x < a.getWidth(); ++x)
        for (int y = 0; y < a.getHeight(); ++y)
            if (pixelsA.getPixelColour (x, y) != pixelsB.getPixelColour (x, y))
            {
                ++changed;
                break;
            }
    return changed;
}
} // namespace vellaris::host
