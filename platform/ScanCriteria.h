#pragma once
// What makes two files duplicates, and whether a scan also reads the files'
// versions: one set of switches that the settings file, the options dialog,
// the window, the command line and every stage of a scan hand on as it is.
struct TScanCriteria {
    bool SameName = true;
    bool SameSize = true;
    bool SameDate = false;
    bool SameContents = false;
    bool ShowVersion = false;
};
