#pragma once

namespace twdsp
{
/** The Bloom machine's output level in dB over decay, size, machine rate and damping, per
    calibration index 0..5 (clamped); the level compensation applies its opposite. */
double bloomLevelCalibrationDb (int index, double decay, double size, double machineRate, double damping) noexcept;
} // namespace twdsp
