#pragma once

#include "presets/PresetManager.h"
