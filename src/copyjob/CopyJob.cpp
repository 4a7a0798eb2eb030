#include "copyjob/CopyJob.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/ListFile.h"
#include "copyjob/ItemFields.h"
#include "copyjob/LogLines.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/PackageWriter.h"
#include "net/GuardedRequest.h"
#include "net/HttpGet.h"
#include "openplatform/ApiClient.h"
#include "openplatform/Gateway.h"
#include "openplatform/PatternMatcher.h"
#include "platform/Gbk.h"
#include "platform/Md5.h"

namespace velmora::copyjob {
namespace {
// Not asked for, so a true gateway leaves it out; when an answer carries it,
// it must name the item asked for.
constexpr std::string_view kAnsweredIdPath = "item_get_response/item/num_iid";
}  // namespace

JobSeams NetworkSeams() {
    JobSeams seams;
    seams.buildUrl = [](std::string_view itemId, std::string_view appkey,
                        std::string_view appsecret) {
        return openplatform::ApiClient::BuildItemGetUrl(itemId, appkey, appsecret);
    };
    seams.fetchAnswer = [](const std::string& address, platform::TransferControl& control) {
        return net::GuardedRequest(address, {.control = &control});
    };
    seams.answerFailure = [] {
        // A gateway that answers at all is judged by its answer; only a fetch
        // that brought none (refused, time-out, a certificate that does not
        // verify) is worth a line. A stop is not a failure of the item.
        const net::FetchOutcome& outcome = net::LastFetchOutcome();
        using platform::TransferFailure;
        if (outcome.failure == TransferFailure::None ||
            outcome.failure == TransferFailure::Cancelled) {
            return std::string();
        }
        return net::FetchFailureReason(outcome);
    };
    seams.fetchPicture = [](const std::string& address, platform::TransferControl& control) {
        net::HttpGetOptions options;
        options.control = &control;
        options.maxBodyBytes = kMaxPictureBytes;
        return net::HttpGet(address, options);
    };
    return seams;
}

std::string ListKey(const std::vector<JobRow>& rows, int packageFormat) {
    std::string text = std::to_string(packageFormat == 4 ? 4 : 5) + "\n";
    for (const JobRow& row : rows) text += row.id + "\n";
    return platform::Md5Hex(text);
}

std::string FailedListPathOf(std::string_view savePath) {
    const std::size_t slash = savePath.find_last_of(kSeparator);
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = savePath.find_last_of('.');
    if (dot == std::string_view::npos || dot < nameStart) dot = savePath.size();
    return std::string(savePath.substr(0, dot)) + platform::Gbk("_失败.txt");
}

SavePathCheck CheckSavePath(const JobSetup& setup, int packageFormat) {
    SavePathCheck check;
    Leftovers left = InspectLeftovers(setup.savePath, PackageHeader(packageFormat),
                                      ListKey(setup.rows, packageFormat));
    check.resumable = left.resumable;
    check.written = static_cast<int>(left.doneItems.size());
    std::error_code ec;
    check.packageExists = std::filesystem::exists(FsPath(setup.savePath), ec);
    return check;
}

CopyJob::CopyJob(const SettingsReader& settings, JobGate::Sink sink, int workerCount)
    : settings_(settings), workerCount_(workerCount), gate_(std::move(sink)) {
    // The hooks run on the thread that calls Start and Wait, the only one
    // that replaces pictures_.
    gate_.SetHooks({[this] {
                        transfers_.Cancel();
                        if (pictures_) pictures_->Cancel();
                    },
                    [this] {
                        transfers_.Pause();
                        if (pictures_) pictures_->Pause();
                    },
                    [this] {
                        transfers_.Resume();
                        if (pictures_) pictures_->Resume();
                    }});
}

CopyJob::~CopyJob() {
    if (running_.load()) Stop();
    Wait();
}

bool CopyJob::Start(JobSetup setup, JobSeams seams, JobEvents events) {
    if (running_.load()) return false;
    if (!seams.buildUrl || !seams.fetchAnswer || !seams.fetchPicture || !seams.newDocument) {
        return false;
    }
    Wait();
    packageBusy_ = packageLock_.Acquire(setup.savePath) == PackageLock::Outcome::Busy;
    if (packageBusy_) return false;
    setup_ = std::move(setup);
    seams_ = std::move(seams);
    events_ = std::move(events);
    gate_.Reset();
    transfers_.Reset();
    failedRows_.clear();
    failedListPath_.clear();
    packageFormat_ = settings_.Read().packageFormat == 4 ? 4 : 5;
    itemsDone_.store(0);
    // The previous job's transfer threads end here (its workers have).
    pictures_ = std::make_unique<PictureFetches>(seams_.fetchPicture, seams_.pictureTransfers);
    OpenPackage();
    EnsureFolder(setup_.packageFolder);
    running_.store(true);
    liveWorkers_.store(workerCount_);
    for (int n = 1; n <= workerCount_; ++n) {
        threads_.emplace_back([this, n] {
            RunItemWorker(n);
            // The last worker out, finished or stopped, frees the package path.
            if (liveWorkers_.fetch_sub(1) == 1) packageLock_.Release();
        });
    }
    return true;
}

void CopyJob::OpenPackage() {
    package_ = std::make_unique<PackageDraft>(setup_.savePath);
    const int total = static_cast<int>(setup_.rows.size());
    state_.Reset(total, package_.get());
    const std::string header = PackageHeader(packageFormat_);
    const std::string key = ListKey(setup_.rows, packageFormat_);
    std::string reason;
    if (setup_.resume) {
        Leftovers left = InspectLeftovers(setup_.savePath, header, key);
        if (left.resumable && package_->Continue(left, reason)) {
            for (int item : left.doneItems) state_.MarkWritten(item);
            itemsDone_.store(state_.Succeeded());
            gate_.Log(lines::Continuing(state_.Succeeded(), total));
            return;
        }
    }
    // Anything an earlier job left at this path is replaced. A draft that
    // cannot be opened is reported when the package is written.
    package_->Begin(header, key, reason);
}

void CopyJob::Pause() {
    gate_.Pause();
}

void CopyJob::Resume() {
    gate_.Resume();
}

void CopyJob::Stop() {
    gate_.Stop();
    running_.store(false);
}

void CopyJob::Wait() {
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
    // A stopped job's draft stays on the disk for a later job to continue.
    if (package_) package_->Close();
}

const JobCredential& CopyJob::CredentialAt(int index) const {
    static const JobCredential none;
    if (index < 1 || index > static_cast<int>(setup_.credentials.size())) return none;
    return setup_.credentials[index - 1];
}

bool CopyJob::BeginBigAnswer() {
    std::unique_lock lock(bigAnswerMutex_);
    while (bigAnswerBusy_) {
        if (gate_.Stopped()) return false;
        bigAnswerDone_.wait_for(lock, std::chrono::milliseconds(100));
    }
    bigAnswerBusy_ = true;
    return true;
}

void CopyJob::EndBigAnswer() {
    {
        std::lock_guard lock(bigAnswerMutex_);
        bigAnswerBusy_ = false;
    }
    bigAnswerDone_.notify_one();
}

void CopyJob::RunItemWorker(int threadNumber) {
    std::unique_ptr<AnswerDocument> answer = seams_.newDocument();
    openplatform::PatternMatcher matcher1, matcher2;
    const int credentialCount = static_cast<int>(setup_.credentials.size());
    const int total = state_.Total();
    int credentialIndex = 0;
    int lastItem = 0;
    auto advance = [&] {
        if (credentialIndex == credentialCount) credentialIndex = 0;
        ++credentialIndex;
    };
    // This worker's turn at big answers, held from the answer's arrival to
    // the end of its item.
    bool bigTurn = false;
    auto endBigTurn = [&] {
        if (bigTurn) EndBigAnswer();
        bigTurn = false;
    };
    auto fetch = [&](int item, const JobRow& row) {
        const JobCredential& c = CredentialAt(credentialIndex);
        answer->Load({});  // the previous answer's document is not needed
        std::string bytes =
            seams_.fetchAnswer(seams_.buildUrl(row.id, c.appkey, c.appsecret), transfers_);
        if (bytes.size() > kBigAnswerBytes && !bigTurn) {
            if (!BeginBigAnswer()) bytes.clear();  // stopped: nothing more of it
            else bigTurn = true;
        }
        if (seams_.answerFailure && !gate_.Stopped()) {
            const std::string why = seams_.answerFailure();
            if (!why.empty()) gate_.Log(lines::AnswerNotFetched(threadNumber, item, total, why));
        }
        // The answer is taken as text: it ends at its first zero byte.
        std::size_t zero = bytes.find('\0');
        if (zero != std::string::npos) bytes.resize(zero);
        answer->Load(bytes);
    };

    // One item from the fetch to its record; false when the job was stopped.
    // `recorded` tells whether its record went into the package.
    auto copyItem = [&](int item, const JobRow& row, bool& recorded) {
        ItemRecord record;
        record.itemId = row.id;
        int retryCount = 0;
        fetch(item, row);
        for (;;) {
            if (!gate_.Proceed()) return false;
            if (answer->GetText(openplatform::kErrorMessagePath).empty()) break;
            if (retryCount == credentialCount) {
                credentialIndex = 0;
                gate_.Log(lines::RetriesUsedUp(threadNumber, item));
                break;
            }
            advance();
            ++retryCount;
            fetch(item, row);
            gate_.Log(lines::Retrying(threadNumber, item));
        }
        if (!gate_.Proceed()) return false;
        // An answer about another item is unusable: its data must never be
        // written under this row's ID.
        const std::string answeredId = answer->GetText(kAnsweredIdPath);
        if (!answeredId.empty() && answeredId != row.id) answer->Load({});

        gate_.Log(lines::FieldsStart(threadNumber, item, total));
        ReadItemFields(*answer, settings_, record);
        gate_.Log(lines::FieldsDone(threadNumber, item, total));
        gate_.Log(lines::DescriptionStart(threadNumber, item, total));
        record.desc = ReadDescription(*answer, settings_);
        gate_.Log(lines::DescriptionDone(threadNumber, item, total));

        // Every picture of the item is asked for before the first is taken;
        // the steps below take them in the order they write.
        ItemPictures pictures(*pictures_, seams_.pictureDeadline);
        PictureFetcher fetch = [&](const std::string& address) { return pictures.Take(address); };
        PictureTask task{
            settings_, fetch, gate_, setup_.packageFolder, threadNumber, item, total,
            [&](const std::string& address) { pictures.Start(address); }};
        StartItemPictures(*answer, task);
        CopyDescriptionPictures(record, task, matcher1, matcher2);
        if (!gate_.Proceed()) return false;
        CopyItemPictures(record, *answer, task);
        if (!gate_.Proceed()) return false;

        // An empty title is a failed item: no record.
        if (!record.title.empty()) {
            gate_.Guarded([&] {
                recorded = AppendRecord(state_, item, record, packageFormat_, setup_.mallHost);
            });
        }
        return true;
    };

    for (;;) {
        if (!gate_.Proceed()) return;
        int item = state_.TakeNextItem();
        if (item > total) break;
        // Rows an unfinished job already wrote are not fetched again.
        if (state_.Written(item)) continue;
        lastItem = item;
        advance();
        const JobRow& row = setup_.rows[item - 1];
        gate_.Log(lines::ItemTaken(threadNumber, item, total, row.name));
        // Whatever one item throws (memory running short on a hostile
        // answer, a file system error) fails that item only; the job and its
        // other items go on.
        bool goOn = true;
        bool recorded = false;
        try {
            goOn = copyItem(item, row, recorded);
        } catch (const std::exception&) {
            answer->Load({});
        }
        answer->Load({});
        endBigTurn();
        if (!goOn) return;
        gate_.Log(lines::ItemDone(threadNumber, item, total));
        if (!recorded) gate_.Log(lines::ItemNotWritten(threadNumber, item, total));
        if (events_.onItemEnded && !gate_.Stopped()) events_.onItemEnded(recorded);
        int done = itemsDone_.fetch_add(1) + 1;
        if (events_.onProgress && !gate_.Stopped()) events_.onProgress(done, total);
    }
    answer.reset();
    FinishWorker(threadNumber, lastItem);
}

void CopyJob::FinishWorker(int threadNumber, int lastItem) {
    if (state_.MarkWorkerFinished() != workerCount_) return;
    const int total = state_.Total();
    const int succeeded = state_.Succeeded();
    state_.SetFailed(total - succeeded);
    gate_.Log(lines::JobCounts(threadNumber, lastItem, total, succeeded, state_.Failed()));
    std::string failure;
    bool written = WritePackage(*package_, setup_.savePath, gate_, &failure);
    WriteFailedList();
    if (gate_.Stopped()) return;
    state_.SetPackageOutcome({written, setup_.savePath, written ? std::string() : failure});
    if (events_.onFinished) events_.onFinished();
    running_.store(false);
}

}  // namespace velmora::copyjob

namespace velmora::copyjob {

void CopyJob::WriteFailedList() {
    std::vector<JobRow> failed;
    std::vector<app::ItemRow> rows;
    for (int item = 1; item <= state_.Total(); ++item) {
        if (state_.Written(item)) continue;
        const JobRow& row = setup_.rows[item - 1];
        failed.push_back(row);
        rows.push_back({row.name, row.price, row.address, row.id});
    }
    const std::string path = FailedListPathOf(setup_.savePath);
    bool listed = false;
    int error = 0;
    const bool ran = gate_.Guarded([&] {
        // A list of an earlier job at this path would name rows that are
        // fine now: it goes whenever nothing failed.
        if (failed.empty()) {
            std::error_code ec;
            std::filesystem::remove(FsPath(path), ec);
            return;
        }
        listed = WriteWholeFile(path, app::FormatListFile(rows));
        if (!listed) error = errno;
    });
    if (ran && !failed.empty()) {
        if (listed) {
            failedListPath_ = path;
            gate_.Log(lines::FailedList(path));
        } else {
            gate_.Log(lines::FailedListNotWritten(
                path, error != 0 ? std::strerror(error) : "cannot be written"));
        }
    }
    failedRows_ = std::move(failed);
}

}  // namespace velmora::copyjob
