#pragma once
// The window's side of an undo: the list of files not restored, and an undo
// that keeps the window alive, as a delete does: the files are put back on
// a worker thread; one that ends within a short grace period finishes before
// Start returns and shows nothing, a longer one shows a progress dialog whose
// Cancel stops it between two files.
#include "removal/UndoDelete.h"
#include "removal/WorkerRun.h"

#include <QPointer>
#include <functional>

class QDialog;
class QProgressDialog;
class QWidget;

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
    bool Running() const { return job_.Running(); }
    void Cancel() { job_.Cancel(); }
    // Stops the worker between two files and waits for it; done is not called.
    void StopAndWait();

    void SetGraceMilliseconds(int milliseconds) { graceMilliseconds_ = milliseconds; }
    QProgressDialog* ProgressDialog() const;

private:
    void Finish(bool notify);

    QWidget* window_;
    int graceMilliseconds_ = 500;
    TUndoResult result_;  // written by the worker, read after it is joined
    TDoneFn done_;
    QPointer<QProgressDialog> dialog_;
    TWorkerRun job_;  // last: stopped before the rest goes
};
