#pragma once

namespace twdsp
{
// Stand-in until the measured decay tables are built: the setting is taken as the RT60.
inline double correctedRt60 (double setting, double /*size*/, double /*diffusion*/, double /*modDepth*/) { return setting; }
} // namespace twdsp
