#pragma once
// The worker stages of a scan and the formats of the work files between them.
#include "DupesThd.h"
#include "FileRecord.h"
#include "MergeThd.h"
#include "ScanFilThd.h"
#include "ScanPlan.h"
#include "SharedThd.h"
#include "WorkFiles.h"
