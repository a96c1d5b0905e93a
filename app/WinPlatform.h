#pragma once
// The start-up check of the system the program runs on: 0 unsupported, else
// the kind of supported system (1..3), which the dialogs adapt to. On Linux
// it is 2; tests set the other values to exercise their paths.
int DetectWinPlatform();
void SetWinPlatformForTesting(int value);  // -1 ends the override
