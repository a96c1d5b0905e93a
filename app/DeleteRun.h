#pragma once
// A delete of the checked files that keeps the window alive: the grid is read
// in the main thread, the files are checked and removed on a worker thread,
// and the grid is updated in the main thread when the worker is done. A run
// that ends within a short grace period finishes before Start returns and
// shows nothing; a longer one shows a progress dialog whose Cancel stops it
// between two files.
#include "app/DeletePlanFromGrid.h"
#include "removal/WorkerRun.h"

#include <QPointer>
#include <QProgressDialog>
#include <functional>

class QDialog;
class QWidget;

class TDeleteRun {
public:
    // window owns the progress dialog; it may be null (no dialog is shown).
    TDeleteRun(TDupesGridModel& grid, QWidget* window);
    ~TDeleteRun();
    TDeleteRun(const TDeleteRun&) = delete;
    TDeleteRun& operator=(const TDeleteRun&) = delete;

    using TDoneFn = std::function<void(const TDeleteResult& result)>;
    // Plans the delete of the checked rows and starts removing them with
    // remove. done runs in the main thread after the grid has been updated,
    // unless the run is stopped by StopAndWait. With no row checked nothing
    // starts and false is returned.
    bool Start(const TRemoveFileFn& remove, bool compareContents, TDoneFn done);
    // A whole planned run on the worker, as ExecutePlannedDelete makes it
    // (or run, when given): what replaces a file by a link to a kept copy
    // needs the plan's kept copies, not one path. It takes the journal's
    // batch itself. Replaced rows stay, unchecked and marked.
    bool StartPlanned(TDeleteMode mode, TDeleteJournal* journal, const TPlannedDeleteFn& run, bool compareContents,
                      TDoneFn done);
    bool Running() const { return job_.Running(); }
    // Asks the worker to stop before its next file; done still runs.
    void Cancel();
    // Whether a stop was asked for (any thread may ask).
    bool CancelRequested() const { return job_.CancelRequested(); }
    // Stops the worker, waits for it and updates the grid with what was
    // done; done is not called. For closing the window during a delete.
    void StopAndWait();

    // How long Start waits for the worker before it shows the progress dialog.
    void SetGraceMilliseconds(int milliseconds) { graceMilliseconds_ = milliseconds; }
    QProgressDialog* ProgressDialog() const { return dialog_; }

private:
    bool Launch(std::function<void(TRunProgress&)> job, bool compareContents, TDoneFn done);
    void Finish(bool notify);

    TDupesGridModel& grid_;
    QWidget* window_;
    int graceMilliseconds_ = 500;
    TDeletePlan plan_;
    TDeleteMode mode_ = dmPermanent;
    TDeleteResult result_;  // written by the worker, read after it is joined
    TDoneFn done_;
    QPointer<QProgressDialog> dialog_;
    TWorkerRun job_;  // last: stopped before the rest goes
};
