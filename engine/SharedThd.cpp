#include "engine/SharedThd.h"

#include "platform/Exceptions.h"

#include <new>

TSharedThd::TSharedThd(std::string workBase, TProgressEvent onProgress, TStatusEvent onStatus)
    : OnProgress(std::move(onProgress)), OnStatus(std::move(onStatus)), WorkBase(std::move(workBase))
{
    FreeOnTerminate = true;
}

void TSharedThd::Execute()
{
    try {
        DoWork();
    } catch (const std::bad_alloc&) {
        ErrorMessage = "Out of memory";
        ErrorCode = -1;
    } catch (const std::exception& e) {
        ErrorMessage = e.what();
        ErrorCode = -1;
    }
}

void TSharedThd::ReportProgress()
{
    Synchronize([this, count = ProgressCount, newPhase = NewPhase] {
        if (OnProgress)
            OnProgress(count, newPhase);
    });
}

void TSharedThd::ReportStatus()
{
    Synchronize([this, text = StatusText] {
        if (OnStatus)
            OnStatus(text);
    });
}
