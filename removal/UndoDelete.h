#pragma once
// Puts the files of the last Delete command back where they were, from the
// delete journal: out of the Trash (its .trashinfo goes too) or out of the
// Dupe$$$$ folder. Only a file that still is the one the delete moved is put
// back, and never over one that now exists at its path; entries that are
// not moves a delete of this program makes are refused.
#include "app/DeleteJournal.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QDialog;
class QProgressDialog;
class QWidget;

struct TNotRestored {
    std::string Path;    // the file's own path (the kernel's bytes)
    std::string Reason;  // why it is not back, in a few words
};

struct TUndoResult {
    TJournalState State = TJournalState::Empty;  // what the journal held
    bool Busy = false;       // another window holds the journal: nothing was done
    bool Cancelled = false;  // stopped before the last entry; the rest stays in the journal
    int Moved = 0;     // files the delete had moved
    int Restored = 0;  // of those, back at their paths
    // Moved files that are not back, with the reason.
    std::vector<TNotRestored> NotRestored;
    // Files recorded but never moved (the delete stopped or failed between
    // the entry and the move): still at their paths, so in neither count.
    std::vector<std::string> NeverMoved;
    // Entries that are no move a delete of this program makes (a journal
    // restored from elsewhere, or damaged): nothing was done for them.
    std::vector<TNotRestored> Refused;
};

// Shared with the thread that follows an undo.
struct TUndoProgress {
    std::atomic<int> Total{0};        // entries to look at, once known
    std::atomic<int> Done{0};         // entries dealt with
    std::atomic<bool> Cancel{false};  // stop before the next entry
};

// Restores what the journal holds, recreating missing parent folders (the
// file's own folder with the mode it had, others private). The journal is
// held while it runs. It then keeps only the moved files that may still be
// put back (their path was taken, the move back failed, their volume is not
// mounted, or the undo was cancelled before them), so a later undo can try
// them again; everything else is dropped from it.
TUndoResult UndoLastDelete(TDeleteJournal& journal, TUndoProgress* progress = nullptr);

// The status text: "2 of 3 restored", or what the journal held instead.
QString UndoResultText(const TUndoResult& result);
// One line per file not restored, never moved or refused: path, tab,
// reason; empty when there is none.
QString UndoListText(const TUndoResult& result);
// The window listing them ("NotRestoredForm"), text in "memNotRestored",
// built on parent.
QDialog* BuildNotRestoredForm(QWidget* parent);

// An undo that keeps the window alive, as a delete does: the files are put
// back on a worker thread; one that ends within a short grace period
// finishes before Start returns and shows nothing, a longer one shows a
// progress dialog whose Cancel stops it between two files.
class TUndoRun {
public:
    explicit TUndoRun(QWidget* window);
    ~TUndoRun();
    TUndoRun(const TUndoRun&) = delete;
    TUndoRun& operator=(const TUndoRun&) = delete;

    using TDoneFn = std::function<void(const TUndoResult& result)>;
    // done runs in the main thread when the undo has ended, unless it was
    // stopped by StopAndWait. False when an undo is already running.
    bool Start(TDeleteJournal& journal, TDoneFn done);
    bool Running() const { return worker_.joinable(); }
    void Cancel() { progress_.Cancel = true; }
    // Stops the worker between two files and waits for it; done is not called.
    void StopAndWait();

    void SetGraceMilliseconds(int milliseconds) { graceMilliseconds_ = milliseconds; }
    QProgressDialog* ProgressDialog() const;

private:
    void Poll();
    void Finish(bool notify);

    QWidget* window_;
    int graceMilliseconds_ = 500;
    TUndoProgress progress_;
    TUndoResult result_;  // written by the worker, read after it is joined
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool workerEnded_ = false;
    TDoneFn done_;
    QTimer pollTimer_;
    QPointer<QProgressDialog> dialog_;
};
