#pragma once

#include "ReportTexts.h"
#include "editor/BugReport.h"
