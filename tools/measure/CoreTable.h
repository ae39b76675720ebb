#pragma once

#include "CoreImpulse.h"

#include <functional>
#include <string>
#include <vector>

namespace vellaris::measure
{
struct GridPoint
{
    int m, d, s, t; // indices into the modulation, diffusion, size and setting grids
};

// RT60 (T30 of both channels' energy) of the core at each grid point, measured on `jobs` threads.
std::vector<double> measureCoreGrid (const CoreRenderSettings& settings, const std::vector<GridPoint>& points, int jobs,
                                     const std::function<void (size_t done)>& progress = {});

std::vector<GridPoint> fullGrid();
std::vector<GridPoint> referenceGrid();

// C++ source defining the table that DecayCalibration reads.
std::string formatTableSource (const std::vector<double>& table, const std::string& howMade);

// One line per reference value: measured, reference, ratio; then the worst and mean deviation.
// Returns the largest relative deviation, leaving out the dips of the largest size below 0.5 s,
// which agree when they measure below 0.5 s too (infinity when one does not).
double compareWithReference (const std::vector<GridPoint>& points, const std::vector<double>& measured, std::string& text);
} // namespace vellaris::measure
