#pragma once

// The core's parameter records and the functions that shape and calibrate its controls.
#include "dsp/CoreCalibration.h"
#include "dsp/CoreTuning.h"
#include "dsp/ShortDecayShaping.h"
