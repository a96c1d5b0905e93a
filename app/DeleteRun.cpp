/*
 * Plans a removal from the grid, has a worker carry it out and writes the outcome back to the
 * grid. Start and StartPlanned set the mode and wrap their work in a job; Launch fills plan_ and
 * starts job_; Finish applies result_ when the run is over. These steps share plan_, mode_,
 * result_ and done_, so a second start during a run is refused.
 */
#include "app/DeleteRun.h"

#include "app/DupesGridModel.h"
#include "app/RunProgress.h"

#include <QDialog>
#include <QProgressDialog>
#include <utility>

TDeleteRun::TDeleteRun(TDupesGridModel& grid, QWidget* window) : grid_(grid), window_(window) {}

TDeleteRun::~TDeleteRun() { StopAndWait(); }

bool TDeleteRun::Start(const TRemoveFileFn& remove, bool compareContents, TDoneFn done)
{
    // Tested here as well as in Launch: mode_ must not change under a run in progress, because its
    // Finish still passes mode_ to ApplyDelete.
    if (Running())
        return false;
    mode_ = dmPermanent;
    return Launch([this, remove](TRunProgress& progress) { result_ = ExecuteDelete(plan_, remove, &progress); },
                  compareContents, std::move(done));
}

bool TDeleteRun::StartPlanned(TDeleteMode mode, TDeleteJournal* journal, const TPlannedDeleteFn& run,
                              bool compareContents, TDoneFn done)
{
    if (Running())
        return false;
    mode_ = mode;
    return Launch(
        [this, mode, journal, run](TRunProgress& progress) {
            result_ = run ? run(plan_, mode, journal, &progress)
                          : ExecutePlannedDelete(plan_, mode, nullptr, journal, &progress);
        },
        compareContents, std::move(done));
}

bool TDeleteRun::Launch(std::function<void(TRunProgress&)> job, bool compareContents, TDoneFn done)
{
    if (Running())
        return false;
    plan_ = PlanDelete(grid_, compareContents);
    if (plan_.Items.empty())
        return false;
    // Set before job_.Start, since a run that ends within the grace period calls Finish before
    // Start returns.
    done_ = std::move(done);
    const bool replacing = mode_ == dmHardLink || mode_ == dmReflink;
    const TWorkerRun::TStart started = job_.Start(
        std::move(job), graceMilliseconds_,
        [this](const TRunProgress& progress) {
            if (dialog_ && !progress.Cancel.load())
                dialog_->setValue(progress.Done.load());
        },
        [this](bool stopped) { Finish(!stopped); });
    if (started == TWorkerRun::TStart::Running && window_)
        dialog_ = ShowRunProgress(window_,
                                  replacing ? QStringLiteral("Replacing the checked files with links...")
                                            : QStringLiteral("Removing the checked files..."),
                                  "DeleteProgress", replacing ? QStringLiteral("Replace") : QStringLiteral("Delete"),
                                  int(plan_.Items.size()), job_.Progress().Done.load(), [this] { Cancel(); });
    return true;
}

void TDeleteRun::Cancel() { job_.Cancel(); }

void TDeleteRun::StopAndWait() { job_.StopAndWait(); }

void TDeleteRun::Finish(bool notify)
{
    CloseRunProgress(dialog_);
    ApplyDelete(grid_, result_, mode_);
    // The members are emptied before done is called, and done is held in a local, so the callback
    // finds no leftovers of this run and is not destroyed while it executes if done_ is set again.
    TDeleteResult result = std::move(result_);
    result_ = TDeleteResult();
    plan_ = TDeletePlan();
    TDoneFn done = std::move(done_);
    done_ = nullptr;
    if (notify && done)
        done(result);
}
