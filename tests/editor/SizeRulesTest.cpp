// The window's size rules: the constrainer's limits, aspect and snap, and the first size.
#include "editor/EditorSize.h"
#include "editor/VellarisEditor.h"

#include <gtest/gtest.h>

namespace
{
using namespace vellaris::editor;

// One drag: the design height fixes the aspect, width is the size requested, and the expected
// values are the size the window ends at.
struct DragCase
{
    int designHeight;
    int width; // asked for by dragging the right edge
    int expectedWidth, expectedHeight;
};

class ConstrainerDrag : public ::testing::TestWithParam<DragCase>
{
};

// Runs the same drag through AspectConstrainer and through a plain JUCE constrainer given the same
// limits and aspect. At design height 488, a width within 14 px of 750, 1000, 1250, 1500 or 2000
// snaps there (1014 and 986 both give 1000). A width 15 px away keeps the base result, 1015 by
// 495, since 1015 × 488 / 1000 = 495.3, which rounds to 495. Widths outside 650 to 2000 are pinned
// to the nearest limit.
TEST_P (ConstrainerDrag, GivesTheSnappedOrLimitedSize)
{
    const auto c = GetParam();
    VellarisEditor::AspectConstrainer constrainer (c.designHeight);

    juce::ComponentBoundsConstrainer base;
    base.setSizeLimits (650, constrainer.getMinimumHeight(), 2000, constrainer.getMaximumHeight());
    base.setFixedAspectRatio (constrainer.getFixedAspectRatio());
    // Zero onscreen amounts keep the 4000-pixel limits from moving the window, so only the size is
    // compared.
    base.setMinimumOnscreenAmounts (0, 0, 0, 0);

    // The drag starts from a window 1000 wide at its design height, placed at (100, 50).
    const juce::Rectangle<int> previous { 100, 50, 1000, heightForWidth (1000, c.designHeight) };
    const juce::Rectangle<int> limits { 0, 0, 4000, 4000 };
    auto bounds = previous.withWidth (c.width);
    auto baseBounds = bounds;
    // The four flags are JUCE's top, left, bottom and right stretching flags; only the right edge
    // moves.
    constrainer.checkBounds (bounds, previous, limits, false, false, false, true);
    base.checkBounds (baseBounds, previous, limits, false, false, false, true);

    EXPECT_EQ (bounds.getWidth(), c.expectedWidth) << "asked for " << c.width;
    EXPECT_EQ (bounds.getHeight(), c.expectedHeight) << "asked for " << c.width;
    // The snap changes only the size; the position must stay where the base constrainer puts it.
    EXPECT_EQ (bounds.getPosition(), baseBounds.getPosition()) << "the snap keeps the base's position";
}

INSTANTIATE_TEST_SUITE_P (SizeRules, ConstrainerDrag,
                          ::testing::Values (DragCase { 488, 1010, 1000, 488 },
                                             DragCase { 488, 1014, 1000, 488 },
                                             DragCase { 488, 986, 1000, 488 },
                                             DragCase { 488, 1015, 1015, 495 }, // 15 away: the base result
                                             DragCase { 488, 985, 985, 481 },
                                             DragCase { 488, 740, 750, 366 },
                                             DragCase { 488, 1260, 1250, 610 },
                                             DragCase { 488, 1490, 1500, 732 },
                                             DragCase { 488, 1990, 2000, 976 },
                                             DragCase { 488, 1100, 1100, 537 },
                                             DragCase { 488, 600, 650, 317 },   // below the minimum width
                                             DragCase { 488, 2600, 2000, 976 }, // above the maximum width
                                             DragCase { 800, 1010, 1000, 800 },
                                             DragCase { 800, 755, 750, 600 },
                                             DragCase { 800, 1250, 1250, 1000 },
                                             DragCase { 800, 1505, 1500, 1200 },
                                             DragCase { 800, 2010, 2000, 1600 },
                                             DragCase { 800, 640, 650, 520 }));

// Width limits are 650 and 2000 for any design height, and height limits follow them at the aspect
// 1000 / design height: 650 × 488 / 1000 = 317.2 gives 317, and 2000 × 0.488 gives 976.
TEST (SizeRules, LimitsFollowTheDesignHeight)
{
    struct Case
    {
        int designHeight, minimumHeight, maximumHeight;
        double aspect;
    };
    for (const auto c : { Case { 488, 317, 976, 1000.0 / 488.0 }, Case { 800, 520, 1600, 1000.0 / 800.0 } })
    {
        VellarisEditor::AspectConstrainer constrainer (c.designHeight);
        EXPECT_EQ (constrainer.getMinimumWidth(), 650);
        EXPECT_EQ (constrainer.getMaximumWidth(), 2000);
        EXPECT_EQ (constrainer.getMinimumHeight(), c.minimumHeight);
        EXPECT_EQ (constrainer.getMaximumHeight(), c.maximumHeight);
        EXPECT_DOUBLE_EQ (constrainer.getFixedAspectRatio(), c.aspect);
        EXPECT_EQ (constrainer.getMinimumWhenOffTheTop(), 0);
        EXPECT_EQ (constrainer.getMinimumWhenOffTheRight(), 0);
    }

    // For degenerate design heights, zero gives an aspect of 0.0 and a negative height makes the
    // maximum height equal the minimum.
    EXPECT_EQ (aspectRatioFor (0), 0.0);
    EXPECT_EQ (maximumHeightFor (-10), minimumHeightFor (-10));
}

// A stored width of 0 or below starts at 1000, one below 650 is raised to 650, and one above 2000
// is kept (2500 gives 2500 by 1220). Lower panel 0 gives design height 488, while panels 1 and 3
// give 800; so a stored 1111 gives 1111 × 488 / 1000 = 542.2, which rounds to 542.
TEST (SizeRules, FirstSizeComesFromTheStoredWidth)
{
    struct Case
    {
        int lowerPanel, storedWidth, width, height;
    };
    for (const auto c : { Case { 0, 0, 1000, 488 }, Case { 0, -5, 1000, 488 }, Case { 0, 600, 650, 317 },
                          Case { 1, 1500, 1500, 1200 }, Case { 3, 0, 1000, 800 }, Case { 0, 2500, 2500, 1220 },
                          Case { 0, 1111, 1111, 542 } })
    {
        const auto size = initialSize (c.storedWidth, designHeightForLowerPanel (c.lowerPanel));
        EXPECT_EQ (size.getWidth(), c.width) << "stored " << c.storedWidth << ", panel " << c.lowerPanel;
        EXPECT_EQ (size.getHeight(), c.height) << "stored " << c.storedWidth << ", panel " << c.lowerPanel;
    }
}
} // namespace
