#pragma once

// The core's parameter records and the functions that shape and calibrate its controls.
#include "dsp/core/CoreCalibration.h"
#include "dsp/core/CoreTuning.h"
#include "dsp/core/ShortDecayShaping.h"
