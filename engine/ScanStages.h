#pragma once
// The worker stages of a scan and the formats of the work files between them.
#include "engine/DupesThd.h"
#include "engine/FileRecord.h"
#include "engine/MergeThd.h"
#include "engine/ScanFilThd.h"
#include "engine/ScanPlan.h"
#include "engine/SharedThd.h"
#include "engine/WorkFiles.h"
