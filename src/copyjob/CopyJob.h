#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "copyjob/CopyJobState.h"
#include "copyjob/CopySettings.h"
#include "copyjob/JobGate.h"
#include "copyjob/PackageFiles.h"
#include "copyjob/PictureFetches.h"
#include "copyjob/Pictures.h"
#include "platform/TransferControl.h"

namespace velmora::copyjob {

inline constexpr int kWorkerCount = 5;
inline constexpr int kMaxRows = 1000;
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
};

// What a job works on, taken when it starts: later changes to the list, the
// save path or the package folder do not reach a running job. Texts are GBK.
struct JobSetup {
    std::vector<JobRow> rows;
    std::vector<JobCredential> credentials;
    std::string savePath;
    std::string packageFolder;  // SaveDir + SaveBaseName, without a final separator
    std::string mallHost;       // the Tmall item-page host of layout 4
    // Take over what an unfinished job over the same list left at the save
    // path (its rows are not fetched again); otherwise start afresh.
    bool resume = false;
};

// Identifies a list and layout in the journal of an unfinished job: the
// same rows in the same order, written in the same layout.
std::string ListKey(const std::vector<JobRow>& rows, int packageFormat);

// The list file of the rows that got no record: beside the package, named
// after it with "_失败.txt" in place of its extension (GBK).
std::string FailedListPathOf(std::string_view savePath);

// What lies at a job's save path before it starts.
struct SavePathCheck {
    bool resumable = false;     // an unfinished job over this list left its records
    int written = 0;            // how many
    bool packageExists = false;  // a file is at the save path itself
};
SavePathCheck CheckSavePath(const JobSetup& setup, int packageFormat);

// How a job reaches the outside; each piece can be replaced in tests. The
// transfer control is the job's: cancelled by Stop, held by Pause.
struct JobSeams {
    std::function<std::string(std::string_view itemId, std::string_view appkey,
                              std::string_view appsecret)>
        buildUrl;
    std::function<std::string(const std::string& address, platform::TransferControl& control)>
        fetchAnswer;
    // Asked on the same thread right after fetchAnswer: why it brought no
    // answer (GBK, for the item's log), empty when one came or the job was
    // stopped. May be left empty.
    std::function<std::string()> answerFailure;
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
    // ran to its end (never called for a stopped job).
    std::function<void()> onFinished;
};

// One copy job at a time: five workers over a snapshot of rows, sharing
// CopyJobState. Start, Pause, Resume and Stop are called from one thread
// (the front end's).
class CopyJob {
public:
    CopyJob(const SettingsReader& settings, JobGate::Sink sink = {},
            int workerCount = kWorkerCount);
    ~CopyJob();
    CopyJob(const CopyJob&) = delete;
    CopyJob& operator=(const CopyJob&) = delete;

    // Ends what is left of the previous job, resets the state, creates the
    // package folder (one level; failure is not reported) and starts the
    // workers. False when a piece of `seams` is missing, or when another
    // job (in any process) is writing the same package path: then
    // PackageBusy() is true. The job holds its package path until its last
    // worker has ended.
    bool Start(JobSetup setup, JobSeams seams, JobEvents events = {});
    bool PackageBusy() const { return packageBusy_; }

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
    // Picture transfers the current (or last) job has started.
    int PictureTransfersStarted() const { return pictures_ ? pictures_->Started() : 0; }
    const CopyJobState& State() const { return state_; }
    // Of the last job that ran to its end: the rows that got no record (as
    // in the snapshot) and their list file (empty when none failed).
    const std::vector<JobRow>& FailedRows() const { return failedRows_; }
    const std::string& FailedListPath() const { return failedListPath_; }
    // The save path of the current (or last) job.
    const std::string& SavePath() const { return setup_.savePath; }
    JobGate& Gate() { return gate_; }

private:
    // Waits until no other big answer is worked on (false when the job was
    // stopped meanwhile); EndBigAnswer lets the next one go.
    bool BeginBigAnswer();
    void EndBigAnswer();
    void RunItemWorker(int threadNumber);
    void FinishWorker(int threadNumber, int lastItem);
    void OpenPackage();
    void WriteFailedList();
    const JobCredential& CredentialAt(int index) const;

    const SettingsReader& settings_;
    const int workerCount_;
    JobGate gate_;
    platform::TransferControl transfers_;
    CopyJobState state_;
    JobSetup setup_;
    JobSeams seams_;
    JobEvents events_;
    int packageFormat_ = 5;  // the whole job is written in the layout read at its start
    std::unique_ptr<PackageDraft> package_;
    std::mutex bigAnswerMutex_;
    std::condition_variable bigAnswerDone_;
    bool bigAnswerBusy_ = false;
    std::vector<JobRow> failedRows_;
    std::string failedListPath_;
    // The current job's picture downloads; replaced by Start, ended by Wait.
    std::unique_ptr<PictureFetches> pictures_;
    std::vector<std::thread> threads_;
    std::atomic<bool> running_{false};
    std::atomic<int> itemsDone_{0};
    std::atomic<int> liveWorkers_{0};
    PackageLock packageLock_;
    bool packageBusy_ = false;
};

}  // namespace velmora::copyjob
