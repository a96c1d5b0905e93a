#pragma once
// The optional last stage: fills the results grid's Version column for every
// program and library (.EXE, .DLL) it lists, from the bottom row up.
#include "engine/SharedThd.h"
#include "engine/VersionGrid.h"

#include <string>

class TVerInfoThd : public TSharedThd {
public:
    // The grid is read and written only through synchronised calls; its rows
    // must not change while the thread runs. Makes no status calls.
    TVerInfoThd(std::string workBase, TProgressEvent onProgress, TVersionGrid& grid);

protected:
    void DoWork() override;
    // Runs in the worker thread; a virtual so that tests can watch which
    // files are looked up.
    virtual std::string GetVersionText(const std::string& path);

private:
    // ProgressCount is the row cursor (grid row = cursor + 1) and StatusText
    // the current file's path, then its version.
    void ReadRow();       // run through Synchronize only
    void WriteVersion();  // run through Synchronize only

    TVersionGrid& Grid;
};

// Whether the file at path (folder and name joined by "/") is a program or
// library whose version is looked up: its extension, after the last "/", is
// ".EXE" or ".DLL" in any letter case.
bool HasVersionExtension(const std::string& path);
