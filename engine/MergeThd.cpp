#include "engine/MergeThd.h"

#include "engine/WorkFiles.h"
#include "platform/Exceptions.h"
#include "platform/FileOps.h"
#include "platform/LineCompare.h"
#include "platform/TextFile.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

TMergeThd::TMergeThd(const TScanParams& params, TProgressEvent onProgress, TStatusEvent onStatus, int32_t runCount)
    : TSharedThd(params.WorkBase, std::move(onProgress), std::move(onStatus)), RunCount(runCount)
{
}

void TMergeThd::DoWork()
{
    int32_t pass = 0;
    while (RunCount > 1) {
        ++pass;
        ProgressCount = pass;
        NewPhase = true;
        ReportProgress();
        ProgressCount = 0;
        for (int k = 0; k < RunCount / 2; ++k)
            MergeRuns(2 * k, 2 * k + 1, k);
        if (Terminated())
            break;
        if (RunCount % 2 == 1) {
            // The odd last run moves down unmerged; the name is free because
            // its owner was merged away earlier in this pass. A failure shows
            // as a missing run in the next pass.
            std::rename(RunFileName(WorkBase, RunCount - 1).c_str(), RunFileName(WorkBase, RunCount / 2).c_str());
            RunCount = RunCount / 2 + 1;
        } else {
            RunCount = RunCount / 2;
        }
    }
}

bool TMergeThd::ReadRecord(TTextReader& file, std::string_view& line)
{
    if (!file.ReadLine(line))
        return false;
    ++ProgressCount;
    if (ProgressCount % 32 == 0) {
        NewPhase = false;
        ReportProgress();
    }
    return true;
}

void TMergeThd::MergeRuns(int a, int b, int target)
{
    std::string nameA = RunFileName(WorkBase, a), nameB = RunFileName(WorkBase, b);
    std::string tempName = TempRunName(WorkBase);
    TTextReader& inA = inA_;
    TTextReader& inB = inB_;
    TTextWriter& out = out_;
    inA.Open(nameA);
    inB.Open(nameB);
    if (!out.Create(tempName))
        RaiseIoError(errno);

    // A line is valid until the next read of its own file; an empty line
    // marks an exhausted run, since a record is never empty.
    std::string_view lineA, lineB;
    bool hasA = ReadRecord(inA, lineA) && !lineA.empty();
    bool hasB = ReadRecord(inB, lineB) && !lineB.empty();
    while (hasA && hasB) {
        if (Terminated()) {
            // Nothing is deleted or renamed.
            inA.Close();
            inB.Close();
            out.Abandon();
            return;
        }
        // On a tie the higher-numbered run's line goes first.
        if (CompareLines(lineA, lineB) < 0) {
            out.WriteLine(lineA);
            hasA = ReadRecord(inA, lineA) && !lineA.empty();
        } else {
            out.WriteLine(lineB);
            hasB = ReadRecord(inB, lineB) && !lineB.empty();
        }
    }
    while (hasA) {
        out.WriteLine(lineA);
        hasA = ReadRecord(inA, lineA) && !lineA.empty();
    }
    while (hasB) {
        out.WriteLine(lineB);
        hasB = ReadRecord(inB, lineB) && !lineB.empty();
    }
    inA.Close();
    inB.Close();
    ::unlink(nameA.c_str());
    ::unlink(nameB.c_str());
    out.Close();
    std::string targetName = RunFileName(WorkBase, target);
    // The target name is always free here; a name that still exists is an
    // error rather than something to overwrite.
    if (int err = RenameNoReplace(tempName, targetName))
        RaiseIoError(err);
}
