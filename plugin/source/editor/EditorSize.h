#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace vellaris::editor
{
/** The window's size rules. The page is drawn on a canvas 1000 design pixels wide and 488 high
    (800 with a lower panel open), scaled to the window's width, so the window keeps that aspect. */
constexpr int designWidth = 1000;
constexpr int designHeightWithoutPanel = 488;
constexpr int designHeightWithPanel = 800;
constexpr int minimumWidth = 650;
constexpr int maximumWidth = 2000;
constexpr int cornerSize = 16;

/** Widths the window snaps to (scales 0.75 to 2 of the design width), and how close it must come. */
constexpr std::array<int, 5> snapWidths { 750, 1000, 1250, 1500, 2000 };
constexpr int snapTolerance = 15;

int designHeightForLowerPanel (int lowerPanel) noexcept;

/** Width over height; 0 (no fixed aspect) for a design height that is not positive. */
double aspectRatioFor (int designHeight) noexcept;

int minimumHeightFor (int designHeight) noexcept;
int maximumHeightFor (int designHeight) noexcept;

/** The height that keeps a width at the design aspect. */
int heightForWidth (int width, int designHeight) noexcept;

/** The first window size: the stored width (1000 when none is stored), at least the minimum width,
    with no upper clamp, at the design aspect. */
juce::Rectangle<int> initialSize (int storedWidth, int designHeight) noexcept;

/** The snapped size when the width lies within the tolerance of a snap width, else the size as given. */
juce::Rectangle<int> snapToPreferredWidth (juce::Rectangle<int> bounds, int designHeight) noexcept;
} // namespace vellaris::editor
