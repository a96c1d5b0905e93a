/*
 * Reports 2 unless a test has set an override of zero or more.
 */
#include "app/WinPlatform.h"

namespace {
int g_override = -1;
}

void SetWinPlatformForTesting(int value) { g_override = value; }

int DetectWinPlatform() { return g_override >= 0 ? g_override : 2; }
