#pragma once

#include "common/SharedName.h"
#include "processor/VellarisProcessor.h"
