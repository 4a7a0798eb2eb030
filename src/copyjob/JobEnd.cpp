// How a job ends, always by its last worker: run to its end (the package put
// in place, the failed list, the check), or ended itself (a failed local
// write, a refused key or a long ban: the draft kept, the failed list).
#include "copyjob/CopyJob.h"

#include <filesystem>
#include <system_error>

#include "app/ListFile.h"
#include "copyjob/LogLines.h"
#include "copyjob/PackageCheck.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/PackageWriter.h"

namespace velmora::copyjob {

void CopyJob::FinishWorker(int threadNumber, int lastItem) {
    if (state_.MarkWorkerFinished() != workerCount_) return;
    const int total = state_.Total();
    const int succeeded = state_.Succeeded();
    state_.SetFailed(total - succeeded);
    gate_.Log(lines::JobCounts(threadNumber, lastItem, total, succeeded, state_.Failed()));
    std::string failure;
    bool written = false;
    if (succeeded > 0) {
        written = WritePackage(package_->Draft(), setup_.savePath, gate_, &failure);
    } else {
        // Nothing to put in place: a package already at this path stays as
        // it was, rather than be replaced by one holding only the header.
        gate_.Guarded([&] { package_->Draft().Discard(); });
        gate_.Log(lines::NothingWritten(state_.Failed()));
    }
    WriteFailedList();
    if (gate_.Stopped()) return;
    // What the marketplace would refuse, known before the seller imports.
    checkReport_ = {};
    if (written) checkReport_ = CheckPackage(setup_.savePath);
    // The check reads the whole package: a stop meanwhile still ends the job.
    if (gate_.Stopped()) return;
    state_.SetPackageOutcome({written, setup_.savePath, failure, succeeded == 0});
    if (events_.onFinished) events_.onFinished();
    running_.store(false);
}

void CopyJob::FinishEndedItself() {
    const SelfEnd end = gate_.SelfEnding();
    state_.SetFailed(state_.Total() - state_.Succeeded());
    // An earlier package at the save path stays as it was. The draft (cut
    // back to its last whole record) and its journal stay too, so the job
    // can be continued once the disk has room or the gateway lets it on.
    if (package_) package_->Draft().Close();
    // Logged here, by the last worker out: the line that says why is the
    // job's last but the failed list's, whatever the others were doing.
    gate_.Log(end.cause == SelfEndCause::LocalWrite
                  ? lines::PackageWriteFailed(setup_.savePath, end.reason)
                  : end.reason);
    WriteFailedList();
    state_.SetPackageOutcome({false, setup_.savePath, end.reason});
    if (events_.onFinished) events_.onFinished();
    running_.store(false);
}

void CopyJob::WriteFailedList() {
    std::vector<JobRow> failed;
    std::vector<app::ItemRow> rows;
    for (int item = 1; item <= state_.Total(); ++item) {
        if (state_.Written(item)) continue;
        const JobRow& row = setup_.rows[item - 1];
        failed.push_back(row);
        rows.push_back({row.name, row.price, row.address, row.id});
    }
    const std::filesystem::path path = FailedListPathOf(setup_.savePath);
    bool listed = false;
    platform::WriteFailure failure;
    const bool ran = gate_.Guarded([&] {
        // A list of an earlier job over these rows would name rows that are
        // fine now: it goes whenever nothing failed.
        if (failed.empty()) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            return;
        }
        listed = platform::WriteFileBytes(path, app::FormatListFile(rows), &failure);
    });
    if (ran && !failed.empty()) {
        if (listed) {
            failedListPath_ = path;
            gate_.Log(lines::FailedList(path));
        } else {
            gate_.Log(lines::FailedListNotWritten(path, failure.reason));
        }
    }
    failedRows_ = std::move(failed);
}

}  // namespace velmora::copyjob
