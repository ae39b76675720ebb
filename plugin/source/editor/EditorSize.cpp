/*
 * Works out the window's size from the design canvas. The design height changes with the lower
 * panel, and the ratio of design width to that height fixes the window's aspect. The window may
 * shrink to 0.65 of its design size, and widths near a preferred width snap to it.
 */
#include "EditorSize.h"

#include <cstdlib>

namespace vellaris::editor
{
int designHeightForLowerPanel (int lowerPanel) noexcept
{
    return lowerPanel != 0 ? designHeightWithPanel : designHeightWithoutPanel;
}

double aspectRatioFor (int designHeight) noexcept
{
    return designHeight > 0 ? (double) designWidth / (double) designHeight : 0.0;
}

int minimumHeightFor (int designHeight) noexcept
{
    // For example 0.65 × 488 = 317.2, which rounds to 317.
    return juce::roundToInt (0.65 * designHeight);
}

int maximumHeightFor (int designHeight) noexcept
{
    // For example 2 × 488 = 976. The jmax keeps the maximum from falling below the minimum.
    return juce::jmax (2 * designHeight, minimumHeightFor (designHeight));
}

int heightForWidth (int width, int designHeight) noexcept
{
    // For example a width of 650 at design height 488 gives 488 / 1000 × 650 = 317.2, which rounds
    // to 317.
    return juce::roundToInt ((double) designHeight / (double) designWidth * width);
}

juce::Rectangle<int> initialSize (int storedWidth, int designHeight) noexcept
{
    // A stored width of 0 or below counts as none and gives 1000; with design height 800 the size
    // is then 1000 × 800.
    const auto width = juce::jmax (storedWidth > 0 ? storedWidth : designWidth, minimumWidth);
    return { width, heightForWidth (width, designHeight) };
}

juce::Rectangle<int> snapToPreferredWidth (juce::Rectangle<int> bounds, int designHeight) noexcept
{
    // A non-positive design height has an aspect ratio of 0, which the snap below would divide by,
    // so the bounds are returned unchanged.
    if (designHeight <= 0)
        return bounds;

    for (const auto snapWidth : snapWidths)
    {
        // The first snap width closer than 15 pixels wins. For example 1240 snaps to 1250 ×
        // round(1250 / (1000 / 488)) = 1250 × 610, while 1235 is left alone.
        if (std::abs (bounds.getWidth() - snapWidth) < snapTolerance)
            return bounds.withSize (snapWidth, juce::roundToInt (snapWidth / aspectRatioFor (designHeight)));
    }
    return bounds;
}
} // namespace vellaris::editor
