#include "app/DeleteRun.h"

#include "app/DupesGridModel.h"
#include "app/RunProgress.h"
#include "dialogs/PathListForm.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <chrono>
#include <utility>

TDeleteRun::TDeleteRun(TDupesGridModel& grid, QWidget* window) : grid_(grid), window_(window)
{
    pollTimer_.setInterval(50);
    QObject::connect(&pollTimer_, &QTimer::timeout, [this] { Poll(); });
}

TDeleteRun::~TDeleteRun()
{
    StopAndWait();
}

bool TDeleteRun::Start(const TRemoveFileFn& remove, bool compareContents, TDoneFn done)
{
    if (Running())
        return false;
    plan_ = PlanDelete(grid_, compareContents);
    if (plan_.Items.empty())
        return false;
    done_ = std::move(done);
    progress_.Done = 0;
    progress_.Cancel = false;
    workerEnded_ = false;
    worker_ = std::thread([this, remove] {
        TDeleteResult result = ExecuteDelete(plan_, remove, &progress_);
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = std::move(result);
        workerEnded_ = true;
        ended_.notify_all();
    });
    {
        // A short delete ends before anything needs painting.
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait_for(lock, std::chrono::milliseconds(graceMilliseconds_), [this] { return workerEnded_; });
        if (workerEnded_) {
            lock.unlock();
            Finish(true);
            return true;
        }
    }
    if (window_)
        dialog_ = ShowRunProgress(window_, QStringLiteral("Removing the checked files..."), "DeleteProgress", QStringLiteral("Delete"), int(plan_.Items.size()),
                                  progress_.Done.load(), [this] { Cancel(); });
    pollTimer_.start();
    return true;
}

void TDeleteRun::Cancel()
{
    progress_.Cancel = true;
}

void TDeleteRun::Poll()
{
    if (dialog_ && !progress_.Cancel.load())
        dialog_->setValue(progress_.Done.load());
    bool ended;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended = workerEnded_;
    }
    if (ended)
        Finish(true);
}

void TDeleteRun::StopAndWait()
{
    if (!Running())
        return;
    Cancel();
    Finish(false);
}

void TDeleteRun::Finish(bool notify)
{
    pollTimer_.stop();
    if (worker_.joinable())
        worker_.join();
    CloseRunProgress(dialog_);
    ApplyDelete(grid_, result_);
    TDeleteResult result = std::move(result_);
    result_ = TDeleteResult();
    plan_ = TDeletePlan();
    TDoneFn done = std::move(done_);
    done_ = nullptr;
    if (notify && done)
        done(result);
}

QDialog* BuildNotRemovedForm(QWidget* parent)
{
    return BuildPathListForm(parent, QStringLiteral("NotRemoved"), QStringLiteral("Files not removed"));
}

void ShowNotRemoved(QDialog* form, const TDeleteResult& result)
{
    const int n = int(result.NotRemoved.size());
    QString heading = n == 1 ? QStringLiteral("1 checked file was not removed.")
                             : QStringLiteral("%1 checked files were not removed.").arg(n);
    form->findChild<QLabel*>("lblNotRemoved")->setText(heading);
    form->findChild<QPlainTextEdit*>("memNotRemoved")->setPlainText(NotRemovedText(result.NotRemoved));
    form->show();
    form->raise();
    form->activateWindow();
}
