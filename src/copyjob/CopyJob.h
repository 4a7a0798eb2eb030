#pragma once

#include <filesystem>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "copyjob/CopyJobState.h"
#include "copyjob/CopySettings.h"
#include "copyjob/JobGate.h"
#include "copyjob/PackageCheck.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/PackageWriter.h"
#include "copyjob/PictureFetches.h"
#include "copyjob/Pictures.h"
#include "platform/TransferControl.h"

namespace velmora::copyjob {

inline constexpr int kWorkerCount = 5;
inline constexpr int kMaxRows = 1000;
inline constexpr int kDefaultMaxWaitMinutes = 10;
// The job's rests together: a gateway that bans for short spells again and
// again would otherwise hold the job for ever.
inline constexpr int kDefaultMaxTotalWaitMinutes = 60;
// Passing trouble at the gateway is tried again this many times per item.
inline constexpr int kTroubleRetries = 3;
// An answer over this many bytes is far beyond a real item (a description
// is at most about 100 KB): such answers are worked on one at a time, since
// an item costs about a dozen times its answer on its way to the package.
inline constexpr std::size_t kBigAnswerBytes = std::size_t(4) << 20;

struct JobRow {
    std::string id;       // 列 ID
    std::string name;     // 列 名称
    std::string price;    // 列 价格
    std::string address;  // 列 宝贝地址
};

struct JobCredential {
    std::string appkey;
    std::string appsecret;
};

// An item answer the worker loads and then queries.
class AnswerDocument : public FieldReader {
public:
    // Replaces the previous answer; bytes that do not parse leave it empty.
    virtual void Load(std::string_view bytes) = 0;
    // Whether the last Load was a document at all (an error page or an
    // empty body is not). A reader of another kind of answer takes every
    // answer as one.
    virtual bool Parsed() const { return true; }
};

// What a job works on, taken when it starts: later changes to the list, the
// save path or the package folder do not reach a running job. Texts are GBK.
struct JobSetup {
    std::vector<JobRow> rows;
    std::vector<JobCredential> credentials;
    std::filesystem::path savePath;
    std::filesystem::path packageFolder;  // SaveDir + SaveBaseName, without a final separator
    std::string mallHost;       // the Tmall item-page host of layout 4
    // Take over what an unfinished job over the same list left at the save
    // path (its rows are not fetched again); otherwise start afresh.
    bool resume = false;
    // The settings that shape the job's records and pictures, read once
    // before it starts; the job uses this copy throughout, so a save on the
    // settings page during the job applies to the next one. Left empty, the
    // job reads its settings reader once when it starts.
    std::optional<CopySettings> settings;
    // The longest the job waits for a credential to come out of a call
    // limit; a longer rest ends it, to be continued later.
    std::chrono::minutes maxWait{kDefaultMaxWaitMinutes};
    // The longest the job waits for credentials in all (each moment counted
    // once, however many workers wait); a rest that would go beyond it ends
    // the job like a rest longer than maxWait.
    std::chrono::milliseconds maxTotalWait{std::chrono::minutes(kDefaultMaxTotalWaitMinutes)};
    // Picture transfers in flight across the job (1..64); 0 leaves the
    // seams' count.
    int pictureTransfers = 0;
};

// Identifies a job in the journal it leaves while it runs: the set of its
// item IDs (in any order), its layout and each group of the settings that
// shape a record or a picture, one digest each, so a later job can tell
// whether it may continue the leftovers and, if not, what differs.
std::string JournalKey(const std::vector<JobRow>& rows, const CopySettings& settings,
                       std::string_view mallHost);
// What differs between two journal keys, as the seller reads it (GBK):
// "宝贝列表不同", "配置不同：价格调整", ... joined by "，"; empty when they agree
// or `found` is no key of this kind.
std::string JournalKeyDifference(std::string_view found, std::string_view expected);

// The list file of the rows that got no record: beside the package, named
// after it: "X.csv" gives "X_失败.txt", any other name ("pkg.txt", "a.b.csv")
// the whole name with "_失败.txt" after it, so two packages never share one.
std::filesystem::path FailedListPathOf(const std::filesystem::path& savePath);

// What lies at a job's save path before it starts.
struct SavePathCheck {
    bool resumable = false;     // an unfinished job like this one left its records
    int written = 0;            // how many
    // An unfinished job left records there but differs from this one
    // (JournalKeyDifference): they cannot be continued.
    std::string cannotResume;
    bool packageExists = false;  // a file is at the save path itself
};
// With the settings the job will use (setup.settings when set).
SavePathCheck CheckSavePath(const JobSetup& setup, const CopySettings& settings);

// How a job reaches the outside; each piece can be replaced in tests. The
// transfer control is the job's: cancelled by Stop, held by Pause.
struct JobSeams {
    std::function<std::string(std::string_view itemId, std::string_view appkey,
                              std::string_view appsecret)>
        buildUrl;
    std::function<std::string(const std::string& address, platform::TransferControl& control)>
        fetchAnswer;
    // Asked on the same thread right after fetchAnswer of `address`: why it
    // brought no whole answer with a 2xx status (GBK, for the item's log),
    // empty when one came or the job was stopped. May be left empty.
    std::function<std::string(const std::string& address)> answerFailure;
    // Asked likewise: the gateway answered with a 5xx status or cut its
    // answer short, trouble that passes. May be left empty.
    std::function<bool()> answerTroubled;
    // The pauses before each new try after passing trouble.
    std::array<std::chrono::milliseconds, kTroubleRetries> troublePauses{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
    // Added to the seconds a call limit names before the credential is
    // used again (the gateway rounds them).
    std::chrono::milliseconds restMargin = std::chrono::seconds(1);
    // The rest of a call limit that names no seconds.
    std::chrono::milliseconds unnamedRest = std::chrono::seconds(60);
    std::function<std::string(const std::string& address, platform::TransferControl& control)>
        fetchPicture;
    std::function<std::unique_ptr<AnswerDocument>()> newDocument;
    // Picture transfers in flight across the job; 1 fetches one picture
    // after another.
    int pictureTransfers = kPictureTransfers;
    // How long one item may wait for its pictures in all.
    std::chrono::milliseconds pictureDeadline = kPictureDeadline;
};

// The network pieces used by the program: the signed address, GuardedRequest
// and HttpGet, both tied to the job's transfer control. newDocument is left
// for the caller to fill.
JobSeams NetworkSeams();

// Told from the worker threads; must not block on the thread that calls
// Stop (the GUI hands them to its own thread).
struct JobEvents {
    // After each item: items done so far and the job's total.
    std::function<void(int done, int total)> onProgress;
    // After each item, just before onProgress: whether the item's record
    // went into the package (false for a failed item).
    std::function<void(bool recorded)> onItemEnded;
    // Once, by the last worker, after the package and the failed list were
    // written or failed to be (CopyJobState::Package tells which): the job
    // ran to its end, or ended itself (CopyJob::SelfEnding tells why; the
    // package is then not written and the draft waits to be continued).
    // Never called for a stopped job.
    std::function<void()> onFinished;
    // A worker waits for a credential to come out of a call limit: the
    // seconds it waits; 0 when the wait is over.
    std::function<void(long long seconds)> onWaiting;
};

// One copy job at a time: five workers over a snapshot of rows, sharing
// CopyJobState. Start, Pause, Resume and Stop are called from one thread
// (the front end's).
class ItemWorker;

class CopyJob {
public:
    CopyJob(const SettingsReader& settings, JobGate::Sink sink = {},
            int workerCount = kWorkerCount);
    ~CopyJob();
    CopyJob(const CopyJob&) = delete;
    CopyJob& operator=(const CopyJob&) = delete;

    // Ends what is left of the previous job, resets the state, creates the
    // package's folder and the picture folder (with every missing folder
    // above them), opens the package draft and starts the workers. False
    // when a piece of `seams` is missing; when another job (in any process)
    // is writing the same package path, picture folder or failed list (then
    // PackageBusy() is true); or when a folder cannot be made, the draft
    // not opened, or something other than the program's own regular file
    // lies at the draft's or the journal's path (then StartFailure() names
    // the path and the reason): no gateway call is made then. The job holds
    // the three until its last worker has ended.
    bool Start(JobSetup setup, JobSeams seams, JobEvents events = {});
    bool PackageBusy() const { return packageBusy_; }
    // Why Start refused (GBK, names the path); empty when it did not.
    const std::string& StartFailure() const { return startFailure_; }
    // Start refused because something other than the program's own regular
    // file lies at the draft's or the journal's path: that path.
    const std::filesystem::path& ForeignFile() const { return foreignFile_; }

    // Workers halt at their next safe point, downloads hold where they are.
    void Pause();
    void Resume();
    // Every worker leaves within a second, pending fetches are cut, and
    // nothing of the job is logged or written afterwards. Does not wait for
    // the threads (Wait does).
    void Stop();
    // Waits until every worker thread of the current job has ended.
    void Wait();

    bool Running() const { return running_.load(); }
    bool Paused() const { return gate_.Paused(); }
    int ItemsDone() const { return itemsDone_.load(); }
    // Records the current job took over from an unfinished earlier one.
    int ResumedItems() const { return resumedItems_; }
    // Picture transfers the current (or last) job has started.
    int PictureTransfersStarted() const { return pictures_ ? pictures_->Started() : 0; }
    const CopyJobState& State() const { return state_; }
    // Of the last job that ran to its end: the rows that got no record (as
    // in the snapshot) and their list file (empty when none failed).
    const std::vector<JobRow>& FailedRows() const { return failedRows_; }
    const std::filesystem::path& FailedListPath() const { return failedListPath_; }
    // Of the last job that ran to its end: the upload check of its package
    // (not readable when the package was not written).
    const CheckReport& PackageCheckReport() const { return checkReport_; }
    // The save path of the current (or last) job.
    const std::filesystem::path& SavePath() const { return setup_.savePath; }
    // The job ended itself before its end (a failed local write, every
    // credential refused, a call limit longer than it may wait): like a
    // stop, its draft is left to be continued, and like a finished job its
    // failed list is written and onFinished told. SelfEnding says why.
    bool EndedItself() const { return gate_.EndedItself(); }
    SelfEnd SelfEnding() const { return gate_.SelfEnding(); }
    // Seconds until the first credential comes out of its rest, while a
    // worker waits for it; 0 otherwise.
    long long WaitingSeconds() const;
    JobGate& Gate() { return gate_; }

private:
    friend class ItemWorker;
    // Waits until no other big answer is worked on (false when the job was
    // stopped meanwhile); EndBigAnswer lets the next one go.
    bool BeginBigAnswer();
    void EndBigAnswer();
    void RunItemWorker(int threadNumber);
    void FinishWorker(int threadNumber, int lastItem);
    // Ends a job that ended itself (JobGate::EndItself), by its last worker.
    void FinishEndedItself();
    bool MakeJobFolders(const JobSetup& setup);
    // False when the draft cannot be opened or is not the program's own
    // (StartFailure, ForeignFile).
    bool OpenPackage();
    void WriteFailedList();
    const JobCredential& CredentialAt(int index) const;
    // Moves `index` forward (from itself) to a credential neither dropped
    // nor resting, waiting for the first rest to end when all rest. False
    // when the job is stopped or ends meanwhile.
    bool Settle(int& index, int threadNumber, int item);
    // Ends the job when a wait of `wait` until `firstFree` would go beyond
    // maxWait or, added to the job's rests so far, beyond maxTotalWait;
    // otherwise counts it into the job's rests. False when the job ended.
    bool MayWait(std::chrono::steady_clock::time_point firstFree, std::chrono::milliseconds wait);
    void RestCredential(int index, std::chrono::milliseconds rest);
    void DropCredential(int index);

    const SettingsReader& settings_;
    // The copy of the settings the current job started with.
    FixedSettings jobSettings_{CopySettings{}};
    const int workerCount_;
    JobGate gate_;
    platform::TransferControl transfers_;
    CopyJobState state_;
    JobSetup setup_;
    JobSeams seams_;
    JobEvents events_;
    int packageFormat_ = 5;  // the whole job is written in the layout read at its start
    // The package the job writes: its draft, and every record on its way in.
    std::unique_ptr<PackageWriter> package_;
    std::mutex bigAnswerMutex_;
    std::condition_variable bigAnswerDone_;
    bool bigAnswerBusy_ = false;
    std::vector<JobRow> failedRows_;
    std::filesystem::path failedListPath_;
    CheckReport checkReport_;
    // The current job's picture downloads; replaced by Start, ended by Wait.
    std::unique_ptr<PictureFetches> pictures_;
    std::vector<std::thread> threads_;
    std::atomic<bool> running_{false};
    std::atomic<int> itemsDone_{0};
    int resumedItems_ = 0;
    std::atomic<int> liveWorkers_{0};
    // The package path, the picture folder and the failed list.
    PackageLock locks_[3];
    // The credentials' standing in this job, by position from 0.
    using SteadyClock = std::chrono::steady_clock;
    mutable std::mutex credentialMutex_;
    std::vector<SteadyClock::time_point> restUntil_;
    std::vector<char> dropped_;
    // The job's rests so far, and the moment up to which they are counted.
    std::chrono::milliseconds rested_{0};
    SteadyClock::time_point restedUntil_{};
    std::atomic<long long> waitingUntilMs_{0};  // steady clock, 0: nobody waits
    bool packageBusy_ = false;
    std::string startFailure_;  // GBK
    std::filesystem::path foreignFile_;
};

}  // namespace velmora::copyjob
