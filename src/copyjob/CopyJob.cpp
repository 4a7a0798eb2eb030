#include "copyjob/CopyJob.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>

#include "copyjob/LogLines.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/PackageWriter.h"
#include "net/GuardedRequest.h"
#include "net/HttpGet.h"
#include "net/Url.h"
#include "openplatform/ApiClient.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace velmora::copyjob {
JobSeams NetworkSeams() {
    JobSeams seams;
    seams.buildUrl = [](std::string_view itemId, std::string_view appkey,
                        std::string_view appsecret) {
        return openplatform::ApiClient::BuildItemGetUrl(itemId, appkey, appsecret);
    };
    seams.fetchAnswer = [](const std::string& address, platform::TransferControl& control) {
        return net::GuardedRequest(address, {.control = &control});
    };
    seams.answerFailure = [](const std::string& address) {
        // No whole answer, or one with a status outside 2xx: the item has
        // no answer, whatever the body says. A stop is not a failure of the
        // item. The host is named, so a seller sees which server failed.
        const net::FetchOutcome& outcome = net::LastFetchOutcome();
        if (outcome.Fetched() || outcome.failure == platform::TransferFailure::Cancelled) {
            return std::string();
        }
        return net::FetchFailureReason(outcome, net::UrlHost(address, true));
    };
    seams.answerTroubled = [] {
        const net::FetchOutcome& outcome = net::LastFetchOutcome();
        return outcome.status >= 500 || net::AnswerCutShort(outcome);
    };
    seams.fetchPicture = [](const std::string& address, platform::TransferControl& control) {
        return net::HttpGet(address, {.control = &control, .maxBodyBytes = kMaxPictureBytes});
    };
    return seams;
}

std::filesystem::path FailedListPathOf(const std::filesystem::path& path) {
    const std::string& savePath = path.native();
    const std::size_t slash = savePath.find_last_of(kSeparator);
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(savePath).substr(nameStart);
    // "X.csv" (X without a ".") has "X_失败.txt"; every other name keeps its
    // whole self ("pkg.txt_失败.txt", "a.b.csv_失败.txt"). The two kinds
    // never give the same name, so packages that share a folder never share
    // a failed list.
    const std::size_t dot = name.find('.');
    const bool plainCsv = dot != std::string_view::npos && name.find('.', dot + 1) == std::string_view::npos &&
                          platform::AsciiLower(name.substr(dot)) == ".csv";
    return (plainCsv ? savePath.substr(0, nameStart + dot) : savePath) + "_失败.txt";
}

namespace {

// The rows (numbers from 1) whose records the leftovers hold, in journal
// order: each ID of the journal is given to a row of the list with that ID
// not given yet. False when the journal names an ID more often than the list
// holds it: then it cannot be trusted, since a record would be written twice.
bool DoneRows(const Leftovers& left, const std::vector<JobRow>& rows, std::vector<int>& done) {
    std::map<std::string, std::vector<int>> free;  // per ID: its rows, last first
    for (int i = static_cast<int>(rows.size()); i >= 1; --i) free[rows[i - 1].id].push_back(i);
    done.clear();
    for (const std::string& id : left.doneIds) {
        auto it = free.find(id);
        if (it == free.end() || it->second.empty()) return false;
        done.push_back(it->second.back());
        it->second.pop_back();
    }
    return true;
}

}  // namespace

SavePathCheck CheckSavePath(const JobSetup& setup, const CopySettings& given) {
    const CopySettings& settings = setup.settings ? *setup.settings : given;
    const int format = settings.packageFormat == 4 ? 4 : 5;
    SavePathCheck check;
    const std::string key = JournalKey(setup.rows, settings, setup.mallHost);
    Leftovers left = InspectLeftovers(setup.savePath, PackageHeader(format), key);
    std::vector<int> done;
    check.resumable = left.resumable && DoneRows(left, setup.rows, done);
    check.written = check.resumable ? static_cast<int>(done.size()) : 0;
    if (!left.resumable && !left.damaged) {
        check.cannotResume = JournalKeyDifference(left.foundKey, key);
    }
    std::error_code ec;
    check.packageExists = std::filesystem::exists(setup.savePath, ec);
    return check;
}

CopyJob::CopyJob(const SettingsReader& settings, JobGate::Sink sink, int workerCount)
    : settings_(settings), workerCount_(workerCount), gate_(std::move(sink)) {
    // The hooks run on the front end's thread (Stop, Pause, Resume) and on a
    // worker that ends the job itself. pictures_ is replaced only by
    // Start, once every worker of the previous job has ended, so each of them
    // sees the current job's downloads.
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
    startFailure_.clear();
    foreignFile_.clear();
    // Before the locks, which live in the package's folder.
    if (!MakeJobFolders(setup)) return false;
    // Jobs on "pkg.csv" and "pkg.txt" share the picture folder "pkg" and the
    // failed list "pkg_失败.txt": each of the three is held, so a second job
    // that would touch any of them is refused while the first runs.
    const std::filesystem::path paths[] = {setup.savePath, setup.packageFolder,
                                 FailedListPathOf(setup.savePath)};
    packageBusy_ = false;
    for (std::size_t i = 0; i < std::size(paths) && !packageBusy_; ++i) {
        if (paths[i].empty()) continue;
        packageBusy_ = locks_[i].Acquire(paths[i]) == PackageLock::Outcome::Busy;
    }
    if (packageBusy_) {
        for (PackageLock& lock : locks_) lock.Release();
        return false;
    }
    setup_ = std::move(setup);
    seams_ = std::move(seams);
    events_ = std::move(events);
    gate_.Reset();
    transfers_.Reset();
    failedRows_.clear();
    failedListPath_.clear();
    checkReport_ = {};
    // Read once: every record and picture of the job follows these.
    jobSettings_.Replace(setup_.settings ? *setup_.settings : settings_.Read());
    packageFormat_ = jobSettings_.Read().packageFormat == 4 ? 4 : 5;
    itemsDone_.store(0);
    resumedItems_ = 0;
    // The previous job's transfer threads end here (its workers have).
    const int transfers =
        setup_.pictureTransfers > 0 ? setup_.pictureTransfers : seams_.pictureTransfers;
    pictures_ = std::make_unique<PictureFetches>(seams_.fetchPicture, transfers);
    {
        std::lock_guard lock(credentialMutex_);
        restUntil_.assign(setup_.credentials.size(), SteadyClock::time_point{});
        dropped_.assign(setup_.credentials.size(), 0);
        rested_ = std::chrono::milliseconds{0};
        restedUntil_ = SteadyClock::time_point{};
    }
    waitingUntilMs_.store(0);
    // No gateway call is made for a package that could not be written, nor
    // through something not the program's own at the draft's or journal's
    // path.
    if (!OpenPackage()) {
        for (PackageLock& lock : locks_) lock.Release();
        return false;
    }
    running_.store(true);
    liveWorkers_.store(workerCount_);
    for (int n = 1; n <= workerCount_; ++n) {
        threads_.emplace_back([this, n] {
            platform::MakeBackgroundThread();
            RunItemWorker(n);
            // The last worker out frees the package path, and ends a job
            // that ended itself. (A worker that ends the job leaves without
            // FinishWorker, so the two endings never meet.)
            if (liveWorkers_.fetch_sub(1) == 1) {
                if (gate_.EndedItself() && !gate_.Stopped()) FinishEndedItself();
                for (PackageLock& lock : locks_) lock.Release();
            }
        });
    }
    return true;
}

bool CopyJob::MakeJobFolders(const JobSetup& setup) {
    for (const std::filesystem::path& folder :
         {setup.savePath.parent_path(), setup.packageFolder}) {
        std::string reason;
        if (folder.empty() || MakeFolders(folder, reason)) continue;
        startFailure_ = lines::FolderNotMade(folder, reason);
        return false;
    }
    return true;
}

bool CopyJob::OpenPackage() {
    package_ = std::make_unique<PackageWriter>(setup_.savePath, packageFormat_, setup_.mallHost);
    PackageDraft& draft = package_->Draft();
    const int total = static_cast<int>(setup_.rows.size());
    state_.Reset(total);
    const std::string header = PackageHeader(packageFormat_);
    const std::string key = JournalKey(setup_.rows, jobSettings_.Read(), setup_.mallHost);
    std::vector<std::string> ids;
    for (const JobRow& row : setup_.rows) ids.push_back(row.id);
    draft.SetRowIds(std::move(ids));
    std::string reason;
    if (setup_.resume) {
        Leftovers left = InspectLeftovers(setup_.savePath, header, key);
        std::vector<int> done;
        const bool trusted = left.resumable && DoneRows(left, setup_.rows, done);
        if (left.damaged || (left.resumable && !trusted)) gate_.Log(lines::JournalDamaged());
        if (trusted && draft.Continue(left, reason)) {
            for (int item : done) state_.MarkWritten(item);
            itemsDone_.store(state_.Succeeded());
            resumedItems_ = state_.Succeeded();
            gate_.Log(lines::Continuing(state_.Succeeded(), total));
            return true;
        }
    }
    // Anything an earlier job left at this path is replaced.
    if (draft.Begin(header, key, reason)) return true;
    foreignFile_ = draft.ForeignFile();
    startFailure_ = foreignFile_.empty()
                        ? lines::DraftNotOpened(DraftPathOf(setup_.savePath), reason)
                        : ForeignFileMessage(foreignFile_);
    return false;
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
    if (package_) package_->Draft().Close();
}

const JobCredential& CopyJob::CredentialAt(int index) const {
    static const JobCredential none;
    if (index < 1 || index > static_cast<int>(setup_.credentials.size())) return none;
    return setup_.credentials[index - 1];
}

bool CopyJob::BeginBigAnswer() {
    std::unique_lock lock(bigAnswerMutex_);
    while (bigAnswerBusy_) {
        if (gate_.Leaving()) return false;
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

}  // namespace velmora::copyjob
