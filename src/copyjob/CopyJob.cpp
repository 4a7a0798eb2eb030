#include "copyjob/CopyJob.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "app/ListFile.h"
#include "copyjob/ItemFields.h"
#include "copyjob/LogLines.h"
#include "copyjob/PackageCheck.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/PackageWriter.h"
#include "net/GuardedRequest.h"
#include "net/HttpGet.h"
#include "net/Url.h"
#include "openplatform/ApiClient.h"
#include "openplatform/Gateway.h"
#include "openplatform/PatternMatcher.h"
#include "platform/Clock.h"
#include "platform/FailureText.h"
#include "platform/Gbk.h"
#include "platform/Md5.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace velmora::copyjob {
namespace {
// Not asked for, so a true gateway leaves it out; when an answer carries it,
// it must name the item asked for.
constexpr std::string_view kAnsweredIdPath = "item_get_response/item/num_iid";
constexpr std::string_view kAnsweredTitlePath = "item_get_response/item/title";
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
    halted_.store(false);
    {
        std::lock_guard lock(haltMutex_);
        haltMessage_.clear();
    }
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
            // The last worker out, finished, halted or stopped, frees the
            // package path.
            if (liveWorkers_.fetch_sub(1) == 1) {
                if (gate_.Halted() && !gate_.Stopped()) FinishHalted();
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
    package_ = std::make_unique<PackageDraft>(setup_.savePath);
    const int total = static_cast<int>(setup_.rows.size());
    state_.Reset(total, package_.get());
    const std::string header = PackageHeader(packageFormat_);
    const std::string key = JournalKey(setup_.rows, jobSettings_.Read(), setup_.mallHost);
    std::vector<std::string> ids;
    for (const JobRow& row : setup_.rows) ids.push_back(row.id);
    package_->SetRowIds(std::move(ids));
    std::string reason;
    if (setup_.resume) {
        Leftovers left = InspectLeftovers(setup_.savePath, header, key);
        std::vector<int> done;
        const bool trusted = left.resumable && DoneRows(left, setup_.rows, done);
        if (left.damaged || (left.resumable && !trusted)) gate_.Log(lines::JournalDamaged());
        if (trusted && package_->Continue(left, reason)) {
            for (int item : done) state_.MarkWritten(item);
            itemsDone_.store(state_.Succeeded());
            resumedItems_ = state_.Succeeded();
            gate_.Log(lines::Continuing(state_.Succeeded(), total));
            return true;
        }
    }
    // Anything an earlier job left at this path is replaced.
    if (package_->Begin(header, key, reason)) return true;
    foreignFile_ = package_->ForeignFile();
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

// One worker's run over the rows: its answer document, its matchers and its
// place among the credentials. An item goes through the named steps of
// CopyItem: the answer with its retries, the record, the pictures, the write.
class ItemWorker {
public:
    ItemWorker(CopyJob& job, int threadNumber)
        : job_(job),
          thread_(threadNumber),
          total_(job.state_.Total()),
          credentialCount_(static_cast<int>(job.setup_.credentials.size())),
          answer_(job.seams_.newDocument()) {}

    void Run() {
        int lastItem = 0;
        for (;;) {
            if (!job_.gate_.Proceed()) return;
            const int item = job_.state_.TakeNextItem();
            if (item > total_) break;
            // Rows an unfinished job already wrote are not fetched again.
            if (job_.state_.Written(item)) continue;
            lastItem = item;
            NextCredential();
            const JobRow& row = job_.setup_.rows[std::size_t(item - 1)];
            job_.gate_.Log(lines::ItemTaken(thread_, item, total_, row.name));
            bool recorded = false;
            if (!CopyItemAlone(item, row, recorded)) return;
            ItemEnded(item, recorded);
        }
        answer_.reset();
        job_.FinishWorker(thread_, lastItem);
    }

private:
    // Whatever one item throws (memory running short on a hostile answer, a
    // file system error) fails that item only; the job and its other items
    // go on. False when the job was stopped.
    bool CopyItemAlone(int item, const JobRow& row, bool& recorded) {
        bool goOn = true;
        failure_.clear();
        try {
            goOn = CopyItem(item, row, recorded);
        } catch (const std::exception&) {
            recorded = false;
            failure_ = lines::ItemBrokeCause();
        }
        answer_->Load({});
        EndBigTurn();
        return goOn;
    }

    // One item from the fetch to its record; false when the job was stopped.
    // `recorded` tells whether its record went into the package.
    bool CopyItem(int item, const JobRow& row, bool& recorded) {
        if (!FetchUsableAnswer(item, row) || !job_.gate_.Proceed()) return false;
        failure_ = AnswerOfAnotherItem(row);
        if (failure_.empty()) failure_ = UnusableAnswer();
        if (!failure_.empty()) {
            // Named once, in place of the success line; nothing of the item
            // is read, downloaded or written.
            job_.gate_.Log(
                lines::ReadStepLine(thread_, item, total_, lines::ReadStep::FieldsStart));
            job_.gate_.Log(lines::ItemFetchFailed(thread_, item, total_, failure_));
            return true;
        }
        ItemRecord record;
        record.itemId = row.id;
        BuildRecord(item, record);
        if (!CopyPictures(item, record)) return false;
        WriteRecord(item, record, recorded);
        return true;
    }

    void ItemEnded(int item, bool recorded) {
        const std::string doneLine = lines::ItemDone(thread_, item, total_);
        if (recorded) {
            job_.gate_.Log(doneLine);
        } else {
            job_.gate_.LogTogether({doneLine, lines::ItemNotWritten(thread_, item, total_)});
        }
        if (!recorded)
            job_.state_.CountFailure(failure_.empty() ? lines::ItemBrokeCause() : failure_);
        const JobEvents& events = job_.events_;
        if (events.onItemEnded && !job_.gate_.Stopped()) events.onItemEnded(recorded);
        const int done = job_.itemsDone_.fetch_add(1) + 1;
        if (events.onProgress && !job_.gate_.Stopped()) events.onProgress(done, total_);
    }

    // Fetches until the answer is the item's or the item has failed (the
    // document is then empty or holds the error); false when the job was
    // stopped or ended meanwhile.
    bool FetchUsableAnswer(int item, const JobRow& row) {
        using openplatform::GatewayErrorKind;
        int retries = 0;
        int troubles = 0;
        if (!Settle(item)) return false;
        Fetch(row);
        for (;;) {
            if (!job_.gate_.Proceed()) return false;
            errorCode_ = answer_->GetText(openplatform::kErrorCodePath);
            const openplatform::GatewayError error = openplatform::ClassifyGatewayError(
                errorCode_, answer_->GetText(openplatform::kErrorMessagePath),
                answer_->GetText(openplatform::kErrorSubCodePath),
                answer_->GetText(openplatform::kErrorSubMessagePath));
            errorKind_ = error.kind;
            // Trouble that passes is tried again with the same credential
            // after a pause, a few times, before the usual handling.
            if ((troubled_ || error.kind == GatewayErrorKind::PassingTrouble) &&
                troubles < kTroubleRetries) {
                if (!PauseForTrouble(item, troubles++)) return false;
            } else if (error.kind == GatewayErrorKind::CallLimited) {
                // Not a retry: the credential rests and the item goes on
                // with the next one that does not.
                job_.RestCredential(credentialIndex_, RestFor(error));
                NextCredential();
                if (!Settle(item)) return false;
            } else if (error.kind == GatewayErrorKind::KeyRefused) {
                job_.DropCredential(credentialIndex_);
                NextCredential();
                if (!Settle(item)) return false;
            } else if (error.kind == GatewayErrorKind::ItemGone) {
                // No other credential will find it: the item fails at once.
                return true;
            } else if (error.kind == GatewayErrorKind::None) {
                return true;
            } else if (retries == credentialCount_) {
                credentialIndex_ = 0;
                job_.gate_.Log(lines::RetriesUsedUp(thread_, item));
                return true;
            } else {
                NextCredential();
                if (!Settle(item)) return false;
                ++retries;
                Fetch(row);
                job_.gate_.Log(lines::Retrying(thread_, item));
                continue;
            }
            Fetch(row);
        }
    }

    bool PauseForTrouble(int item, int troublesBefore) {
        const auto pause = job_.seams_.troublePauses[std::size_t(troublesBefore)];
        job_.gate_.Log(lines::TroubleRetry(
            thread_, item, total_,
            static_cast<int>(std::chrono::ceil<std::chrono::seconds>(pause).count()),
            troublesBefore + 1, kTroubleRetries));
        return job_.gate_.Rest(pause);
    }

    std::chrono::milliseconds RestFor(const openplatform::GatewayError& ban) const {
        if (ban.banSeconds < 0) return job_.seams_.unnamedRest;
        return std::chrono::milliseconds(std::chrono::seconds(ban.banSeconds)) +
               job_.seams_.restMargin;
    }

    void Fetch(const JobRow& row) {
        const JobCredential& c = job_.CredentialAt(credentialIndex_);
        answer_->Load({});  // the previous answer's document is not needed
        const std::string address = job_.seams_.buildUrl(row.id, c.appkey, c.appsecret);
        std::string bytes = job_.seams_.fetchAnswer(address, job_.transfers_);
        const JobSeams& seams = job_.seams_;
        troubled_ = seams.answerTroubled && !job_.gate_.Stopped() && seams.answerTroubled();
        // A big answer is worked on alone, from its arrival to the end of
        // its item.
        if (bytes.size() > kBigAnswerBytes && !bigTurn_) {
            if (!job_.BeginBigAnswer()) bytes.clear();  // stopped: nothing more of it
            else bigTurn_ = true;
        }
        fetchFailure_.clear();
        if (seams.answerFailure && !job_.gate_.Stopped())
            fetchFailure_ = seams.answerFailure(address);
        // The answer is taken as text: it ends at its first zero byte.
        const std::size_t zero = bytes.find('\0');
        if (zero != std::string::npos) bytes.resize(zero);
        answer_->Load(bytes);
    }

    // An answer about another item is unusable: its data must never be
    // written under this row's ID. A gateway's answer laid out over several
    // lines carries the ID wrapped in blanks; what counts is the number.
    // The cause, naming the other ID; empty when the answer is this item's.
    std::string AnswerOfAnotherItem(const JobRow& row) {
        const std::string answeredId =
            platform::TrimBlanks(platform::TrimAsciiSpace(answer_->GetText(kAnsweredIdPath)));
        if (answeredId.empty() || answeredId == row.id) return {};
        answer_->Load({});
        return platform::AnswerCauseText(platform::AnswerCause::AnotherItem, answeredId);
    }

    // Why the last answer gives the item no record, as the seller reads it:
    // no whole 2xx answer came, the gateway's error outlasted its retries,
    // or the answer holds no item. Empty when it is usable.
    std::string UnusableAnswer() const {
        using openplatform::GatewayErrorKind;
        using platform::AnswerCause;
        if (!fetchFailure_.empty()) return fetchFailure_;
        switch (errorKind_) {
            case GatewayErrorKind::None:
                break;
            case GatewayErrorKind::ItemGone:
                return platform::AnswerCauseText(AnswerCause::ItemGone);
            case GatewayErrorKind::PassingTrouble:
                return platform::AnswerCauseText(AnswerCause::PassingTrouble);
            default:
                return platform::AnswerCauseText(AnswerCause::ErrorAnswer, errorCode_);
        }
        if (!answer_->Parsed()) return platform::AnswerCauseText(AnswerCause::NotXml);
        if (answer_->GetText(kAnsweredTitlePath).empty()) {
            return platform::AnswerCauseText(AnswerCause::NoItem);
        }
        return {};
    }

    void BuildRecord(int item, ItemRecord& record) {
        JobGate& gate = job_.gate_;
        gate.Log(lines::ReadStepLine(thread_, item, total_, lines::ReadStep::FieldsStart));
        ReadItemFields(*answer_, job_.jobSettings_, record);
        // Cut before anything is named after the title, so the pictures'
        // folder and the record agree.
        if (const std::size_t before = record.title.size();
            job_.jobSettings_.Read().cutTitle && CutTitle(record.title)) {
            gate.Log(lines::TitleCut(thread_, item, total_, before, record.title.size()));
        }
        gate.Log(lines::ReadStepLine(thread_, item, total_, lines::ReadStep::FieldsDone));
        gate.Log(lines::ReadStepLine(thread_, item, total_, lines::ReadStep::DescriptionStart));
        record.desc = ReadDescription(*answer_, job_.jobSettings_);
        gate.Log(lines::ReadStepLine(thread_, item, total_, lines::ReadStep::DescriptionDone));
    }

    // Every picture of the item is asked for before the first is taken; the
    // steps below take them in the order they write. False when the job was
    // stopped meanwhile.
    bool CopyPictures(int item, ItemRecord& record) {
        ItemPictures pictures(*job_.pictures_, job_.seams_.pictureDeadline);
        PictureFetcher take = [&](const std::string& address) { return pictures.Take(address); };
        PictureTask task{job_.jobSettings_,      take,    job_.gate_, job_.setup_.packageFolder,
                         thread_,                item,    total_,
                         [&](const std::string& address) { pictures.Start(address); }};
        StartItemPictures(*answer_, task);
        CopyDescriptionPictures(record, task, matcher1_, matcher2_);
        if (!job_.gate_.Proceed()) return false;
        CopyItemPictures(record, *answer_, task);
        return job_.gate_.Proceed();
    }

    // An empty title is a failed item: no record.
    void WriteRecord(int item, const ItemRecord& record, bool& recorded) {
        if (record.title.empty()) {
            failure_ = platform::AnswerCauseText(platform::AnswerCause::NoItem);
            return;
        }
        std::string why;
        job_.gate_.Guarded([&] {
            recorded = AppendRecord(job_.state_, item, record, job_.packageFormat_,
                                    job_.setup_.mallHost, &job_.gate_, &why);
        });
        if (!recorded) failure_ = lines::RecordNotWrittenCause(why);
    }

    bool Settle(int item) { return job_.Settle(credentialIndex_, thread_, item); }

    void NextCredential() {
        if (credentialIndex_ == credentialCount_) credentialIndex_ = 0;
        ++credentialIndex_;
    }

    void EndBigTurn() {
        if (!bigTurn_) return;
        bigTurn_ = false;
        // What a big item took is free again, but it stays with this
        // thread's heap arena, and each of the five arenas would keep its
        // own high-water mark: hand it back before the next one starts.
        platform::TrimWorkingSet();
        job_.EndBigAnswer();
    }

    CopyJob& job_;
    const int thread_;
    const int total_;
    const int credentialCount_;
    std::unique_ptr<AnswerDocument> answer_;
    openplatform::PatternMatcher matcher1_, matcher2_;
    int credentialIndex_ = 0;
    bool troubled_ = false;  // the last fetch met passing trouble on the way
    std::string fetchFailure_;  // why the last fetch brought no whole 2xx answer
    openplatform::GatewayErrorKind errorKind_ = openplatform::GatewayErrorKind::None;
    std::string errorCode_;  // of the last answer
    std::string failure_;    // why the current item has no record
    bool bigTurn_ = false;   // this worker holds the turn at big answers
};

void CopyJob::RunItemWorker(int threadNumber) {
    ItemWorker(*this, threadNumber).Run();
}

std::string CopyJob::HaltMessage() const {
    std::lock_guard lock(haltMutex_);
    return haltMessage_;
}

void CopyJob::Halt(const std::string& message) {
    // One worker ends the job; the others leave at their next safe point.
    if (!gate_.BeginEnding()) return;
    {
        std::lock_guard lock(haltMutex_);
        haltMessage_ = message;
    }
    gate_.Log(message);
    const int total = state_.Total();
    state_.SetFailed(total - state_.Succeeded());
    // The draft stays as a stop leaves it, to be continued; the rows
    // without a record are listed as after a finished job.
    WriteFailedList();
    // No package: the summary tells why.
    state_.SetPackageOutcome({false, setup_.savePath, message});
    halted_.store(true);
    gate_.Stop();
    running_.store(false);
}

void CopyJob::FinishWorker(int threadNumber, int lastItem) {
    if (state_.MarkWorkerFinished() != workerCount_) return;
    const int total = state_.Total();
    const int succeeded = state_.Succeeded();
    state_.SetFailed(total - succeeded);
    gate_.Log(lines::JobCounts(threadNumber, lastItem, total, succeeded, state_.Failed()));
    std::string failure;
    bool written = false;
    if (succeeded > 0) {
        written = WritePackage(*package_, setup_.savePath, gate_, &failure);
    } else {
        // Nothing to put in place: a package already at this path stays as
        // it was, rather than be replaced by one holding only the header.
        gate_.Guarded([&] { package_->Discard(); });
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

}  // namespace velmora::copyjob

namespace velmora::copyjob {

void CopyJob::FinishHalted() {
    // The earlier package stays as it was. The draft (cut back to its last
    // whole record) and its journal stay too, so the job can be continued
    // once the disk has room again.
    const std::string reason = gate_.HaltReason();
    state_.SetFailed(state_.Total() - state_.Succeeded());
    if (package_) package_->Close();
    gate_.Log(lines::PackageWriteFailed(setup_.savePath, reason));
    state_.SetPackageOutcome({false, setup_.savePath, reason});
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
        listed = WriteWholeFile(path, app::FormatListFile(rows), &failure);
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
