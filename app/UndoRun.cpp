/*
 * Runs UndoLastDelete as a job of job_ and passes its result to the caller's callback. Start
 * stores the callback and launches the job, the progress function updates the dialog if there is
 * one, and Finish closes the dialog and hands over the result.
 */
#include "app/UndoRun.h"

#include "app/RunProgress.h"

#include <QDialog>
#include <QProgressDialog>
#include <utility>

TUndoRun::TUndoRun(QWidget* window) : window_(window) {}

TUndoRun::~TUndoRun() { StopAndWait(); }

QProgressDialog* TUndoRun::ProgressDialog() const { return dialog_; }

bool TUndoRun::Start(TDeleteJournal& journal, TDoneFn done)
{
    if (Running())
        return false;
    done_ = std::move(done);
    // The job keeps a reference to journal, so the journal must outlive the run. done_ is set
    // beforehand because a short undo can finish inside this call.
    const TWorkerRun::TStart started = job_.Start(
        [this, &journal](TRunProgress& progress) { result_ = UndoLastDelete(journal, &progress); }, graceMilliseconds_,
        [this](const TRunProgress& progress) {
            if (dialog_ && !progress.Cancel.load()) {
                dialog_->setMaximum(progress.Total.load());
                dialog_->setValue(progress.Done.load());
            }
        },
        [this](bool stopped) { Finish(!stopped); });
    if (started == TWorkerRun::TStart::Running && window_)
        dialog_ = ShowRunProgress(window_, QStringLiteral("Restoring the files of the last delete..."), "UndoProgress",
                                  QStringLiteral("Undo last delete"), job_.Progress().Total.load(),
                                  job_.Progress().Done.load(), [this] { Cancel(); });
    return true;
}

void TUndoRun::StopAndWait() { job_.StopAndWait(); }

void TUndoRun::Finish(bool notify)
{
    CloseRunProgress(dialog_);
    // Result and callback move into locals first, so the members are already reset when done runs.
    TUndoResult result = std::move(result_);
    result_ = TUndoResult();
    TDoneFn done = std::move(done_);
    done_ = nullptr;
    if (notify && done)
        done(result);
}
