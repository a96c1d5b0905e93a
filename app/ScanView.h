#pragma once
// What a scan shows in the window, as the scan controller sees it: the search
// summary, the progress bar, the three status panels, the command groups, the
// status line's resting text, message boxes, the unreadable report and the
// results grid's scroll position. The main window implements it; tests
// implement it with plain recorders, so the controller needs no widgets.
#include <QString>

class TUnreadableLog;

// The status bar's panels, left to right.
enum class TStatusPanel { Count, Stage, Status };

enum class TCommandState { Keep, Enable, Disable };

// One state per command group; a group left at Keep stays as it is.
struct TCommandStates {
    TCommandState Setup = TCommandState::Keep;    // Options and Exclusions
    TCommandState Scan = TCommandState::Keep;     // Start Scan
    TCommandState Abort = TCommandState::Keep;    // Abort Scan
    TCommandState Results = TCommandState::Keep;  // Delete and Save list
    // Undo last delete: Enable lets it follow the delete journal, which
    // decides whether there is anything to undo.
    TCommandState Undo = TCommandState::Keep;
    TCommandState Mark = TCommandState::Keep;  // the Mark menu: only over finished results

    // No scan running and no results to act on.
    static TCommandStates Idle() { return Of(true, true, false, false, true); }
    // A scan running: only Abort, so the options it reads stay put.
    static TCommandStates Scanning() { return Of(false, false, true, false, false); }
    // A scan ended with its results in the grid.
    static TCommandStates Finished() { return Of(true, true, false, true, true); }
    // Nothing a scan needs is available.
    static TCommandStates None() { return Of(false, false, false, false, false); }

private:
    static TCommandState State(bool on) { return on ? TCommandState::Enable : TCommandState::Disable; }
    static TCommandStates Of(bool setup, bool scan, bool abort, bool results, bool undo)
    {
        TCommandStates s;
        s.Setup = State(setup);
        s.Scan = State(scan);
        s.Abort = State(abort);
        s.Results = State(results);
        s.Undo = State(undo);
        s.Mark = State(results);
        return s;
    }
};

class IScanView {
public:
    virtual ~IScanView() = default;

    // The line above the grid that says what is sought or what was found.
    virtual void SetSummary(const QString& text) = 0;
    virtual void SetProgressMaximum(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual void SetStatusPanel(TStatusPanel panel, const QString& text) = 0;
    virtual void SetCommandStates(const TCommandStates& states) = 0;
    // What the status line shows when no hint is current.
    virtual void SetDefaultStatus(const QString& text) = 0;
    // A message box with an OK button.
    virtual void ShowMessageBox(const QString& text) = 0;
    // The scan's log of what it could not read: empty when a scan starts,
    // complete when it ends.
    virtual void ShowUnreadable(const TUnreadableLog& log) = 0;
    // Back to the grid's first column, for a grid just emptied.
    virtual void ScrollResultsHome() = 0;
};
