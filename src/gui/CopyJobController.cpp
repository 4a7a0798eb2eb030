#include "gui/CopyJobController.h"

#include <QFileInfo>
#include <QStringList>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/ActivityLog.h"
#include "copyjob/LogLines.h"
#include "app/AppState.h"
#include "app/FirstStart.h"
#include "app/ProgramDir.h"
#include "app/SavePath.h"
#include "app/Settings.h"
#include "app/SettingsFile.h"
#include "copyjob/LogLines.h"
#include "copyjob/PackageFiles.h"
#include "gui/CollectPage.h"
#include "gui/ConnectionSetup.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "gui/ItemListModel.h"
#include "gui/PackageViewWindow.h"
#include "gui/SummaryWindow.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Host.h"

namespace velmora::gui {

CopyJobController::CopyJobController(CollectPage* page, QObject* parent)
    : QObject(parent),
      page_(page),
      start_(page->findChild<QPushButton*>("开始")),
      pause_(page->findChild<QPushButton*>("暂停按钮")),
      pms_(page->findChild<QPushButton*>("pms")),
      progress_(page->progressBar()),
      counts_(page->progressCounts()),
      refresh_(new QTimer(this)),
      settings_(app::CurrentSettings(), app::State()),
      seams_(copyjob::ProgramSeams()),
      job_(std::make_unique<copyjob::CopyJob>(settings_)) {
    connect(page, &CollectPage::startJobClicked, this, &CopyJobController::startJob);
    connect(page, &CollectPage::pauseJobClicked, this, &CopyJobController::togglePause);
    connect(page, &CollectPage::stopJobClicked, this, &CopyJobController::stopJob);
    connect(page, &CollectPage::summaryClicked, this, &CopyJobController::openSummary);
    connect(page, &CollectPage::listCleared, this, &CopyJobController::clearProgress);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &CopyJobController::refreshProgress);
    setIdle();
}

CopyJobController::~CopyJobController() {
    // Ends the workers first and waits for them while the job is still
    // there: the last one may be asking the job whether it was stopped
    // (finishOnGuiThread), and none may call into this object afterwards.
    // unique_ptr::reset would clear the pointer before the job's own
    // destructor waits for them.
    if (job_->Running()) job_->Stop();
    job_->Wait();
    job_.reset();
}

void CopyJobController::setIdle() {
    app::State().copyJobRunning = false;
    refresh_->stop();
    start_->setEnabled(true);
    pause_->setEnabled(false);
    page_->setJobActive(false);
}

void CopyJobController::showProgress(int succeeded, int failed, const QString& state) {
    progress_->setValue(std::min(succeeded, progress_->maximum()));
    progress_->setFormat(state.isEmpty() ? QStringLiteral("%v/%m") : state + QStringLiteral(" %v/%m"));
    counts_->setText(QStringLiteral("成功 %1 / 失败 %2").arg(succeeded).arg(failed));
}

void CopyJobController::clearProgress() {
    if (!start_->isEnabled()) return;
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QString());
    counts_->clear();
}

void CopyJobController::refreshProgress() {
    int done = 0, failed = 0;
    {
        std::lock_guard lock(itemCounts_->mutex);
        done = itemCounts_->done;
        failed = itemCounts_->failed;
    }
    QString state;
    if (job_->EndedItself()) {
        // The job is on its way out; the summary will say why.
        state = QStringLiteral("已停止");
    } else if (job_->Paused()) {
        state = QStringLiteral("已暂停");
    } else if (const long long wait = job_->WaitingSeconds(); wait > 0) {
        state = QStringLiteral("接口调用受限，等待 %1 秒").arg(wait);
    }
    showProgress(done - failed, failed, state);
}

namespace {

// Remembering the folder forces options.ini to the disk, which can take tens
// of milliseconds: the window does not wait for it. Of two jobs started in
// quick succession the later one's folder is the one kept.
void RememberSaveFolder(std::filesystem::path folder) {
    static std::atomic<unsigned> latest{0};
    static std::mutex storing;
    const unsigned mine = ++latest;
    auto store = [mine, options = app::OptionsFilePath(), folder = std::move(folder)] {
        std::lock_guard lock(storing);
        if (mine == latest.load() && !app::StoreSaveFolder(options, folder)) {
            app::LogLine(app::NotSavedLine("保存文件夹", options));
        }
    };
    try {
        std::thread(store).detach();
    } catch (const std::system_error&) {
        store();
    }
}

}  // namespace

void CopyJobController::startJob() {
    if (job_->Running()) return;
    copyjob::JobSetup setup;
    // Over 1000 rows: the limit's message, and the offer to split.
    auto offerSplit = [this](int rows, int parts) {
        return MessageBox::question(
            page_,
            FromGbk(copyjob::StartMessage(copyjob::StartCheck::TooManyRows)) +
                QStringLiteral("\n列表共有 %1 个宝贝，拆分为 %2 个数据包（每个最多 %3 个）？")
                    .arg(rows)
                    .arg(parts)
                    .arg(copyjob::kMaxRows),
            QStringLiteral("提示"));
    };
    if (copyjob::PrepareJob(page_->model()->list(), app::State(), setup, offerSplit) !=
        copyjob::StartCheck::Start) {
        return;
    }
    parts_.clear();
    partResults_.clear();
    part_ = 0;
    nextPartPending_ = false;
    const bool split = setup.rows.size() > static_cast<std::size_t>(copyjob::kMaxRows);
    if (split ? !prepareParts(setup) : !askAboutSavePath(setup)) {
        parts_.clear();
        partResults_.clear();
        return;
    }
    RememberSaveFolder(app::SaveFolderOf(setup.savePath));
    const int total = static_cast<int>(setup.rows.size());
    // Each job has counts of its own: a worker of an earlier, stopped job
    // still on its way out counts into the old ones.
    itemCounts_ = std::make_shared<Counts>();
    for (const copyjob::PartResult& earlier : partResults_) {
        itemCounts_->done += earlier.total;
        itemCounts_->failed += earlier.failed;
    }
    progress_->setRange(0, std::max(total, 1));
    showProgress(itemCounts_->done - itemCounts_->failed, itemCounts_->failed, QString());
    launch(split ? parts_[part_] : std::move(setup));
}

bool CopyJobController::askAboutSavePath(copyjob::JobSetup& setup) {
    // An unfinished job over this list is offered to be continued; a
    // package of another job is not written over without asking.
    const copyjob::SavePathCheck check = copyjob::CheckSavePath(setup, *setup.settings);
    if (check.resumable) {
        setup.resume = MessageBox::question(page_, QStringLiteral("上次的采集没有完成，是否继续？"),
                                            QStringLiteral("提示"));
    } else if (!check.cannotResume.empty()) {
        // Its records belong to another list or other settings: mixing them
        // in would make a package of two jobs.
        return MessageBox::question(
            page_,
            QStringLiteral("上次的采集没有完成，但不能继续（%1），是否重新开始？")
                .arg(FromGbk(check.cannotResume)),
            QStringLiteral("提示"));
    } else if (check.packageExists) {
        return MessageBox::question(page_, QStringLiteral("文件已存在，是否覆盖？"),
                                    QStringLiteral("提示"));
    }
    return true;
}

bool CopyJobController::prepareParts(const copyjob::JobSetup& whole) {
    parts_ = copyjob::SplitSetup(whole);
    // A stopped split job left its finished parts and the one it stopped in.
    const std::size_t first = copyjob::FirstUnfinishedPart(parts_);
    if (first < parts_.size()) {
        const copyjob::SavePathCheck check = copyjob::CheckSavePath(parts_[first], *whole.settings);
        if ((first > 0 || check.resumable) &&
            MessageBox::question(page_, QStringLiteral("上次的采集没有完成，是否继续？"),
                                 QStringLiteral("提示"))) {
            parts_[first].resume = check.resumable;
            part_ = first;
            for (std::size_t i = 0; i < first; ++i) {
                partResults_.push_back(copyjob::EarlierResult(parts_[i]));
            }
            return true;
        }
    }
    for (const copyjob::JobSetup& part : parts_) {
        std::error_code ec;
        if (std::filesystem::exists(part.savePath, ec)) {
            return MessageBox::question(page_, QStringLiteral("文件已存在，是否覆盖？"),
                                        QStringLiteral("提示"));
        }
    }
    return true;
}

bool CopyJobController::launch(copyjob::JobSetup setup) {
    if (!parts_.empty()) {
        app::LogLine(copyjob::lines::PartStart(static_cast<int>(part_) + 1,
                                               static_cast<int>(parts_.size()), setup.savePath,
                                               static_cast<int>(setup.rows.size())));
    }
    copyjob::JobEvents events;
    events.onItemEnded = [counts = itemCounts_](bool recorded) {
        std::lock_guard lock(counts->mutex);
        ++counts->done;
        if (!recorded) ++counts->failed;
    };
    events.onFinished = [this] { finishOnGuiThread(); };
    if (!job_->Start(std::move(setup), seams_, std::move(events))) {
        if (job_->PackageBusy()) {
            platform::CurrentHost().ShowMessage(copyjob::PackageBusyMessage(),
                                                copyjob::StartMessageTitle());
        } else if (!job_->StartFailure().empty()) {
            // A folder or draft that cannot be made, or a file not the
            // program's own where the draft goes.
            platform::CurrentHost().ShowMessage(job_->StartFailure(), copyjob::StartMessageTitle());
        }
        return false;
    }
    // One summary at a time: the last job's counts are not this job's.
    if (summary_) summary_->close();
    app::State().copyJobRunning = true;
    {
        // Records an earlier run of this job left count as done, as they do
        // on the command line.
        std::lock_guard lock(itemCounts_->mutex);
        itemCounts_->done += job_->ResumedItems();
    }
    start_->setEnabled(false);
    pause_->setEnabled(true);
    // A stop from pause left "继续" behind; this job is not paused.
    pause_->setText(QStringLiteral("暂停"));
    pms_->setEnabled(false);
    page_->setJobActive(true);
    refresh_->start();
    return true;
}

void CopyJobController::continueParts() {
    // The last worker of the part that ended queued this call and is on its
    // way out; the job takes the next part once it is gone.
    job_->Wait();
    ++part_;
    // Paused between two parts: the next one starts paused too.
    const bool paused = pause_->text() == QStringLiteral("继续");
    if (!launch(parts_[part_])) {
        setIdle();
        openSummary();
        return;
    }
    if (paused) togglePause();
}

std::vector<copyjob::JobRow> CopyJobController::lastFailedRows() const {
    if (partResults_.empty()) return job_->FailedRows();
    std::vector<copyjob::JobRow> rows;
    for (const copyjob::PartResult& r : partResults_) {
        rows.insert(rows.end(), r.failedRows.begin(), r.failedRows.end());
    }
    return rows;
}

void CopyJobController::togglePause() {
    if (pause_->text() == QStringLiteral("暂停")) {
        job_->Pause();
        pause_->setText(QStringLiteral("继续"));
    } else {
        job_->Resume();
        pause_->setText(QStringLiteral("暂停"));
    }
    refreshProgress();
}

void CopyJobController::stopJob() {
    // Between two parts of a split job: the next one does not start.
    const bool betweenParts = std::exchange(nextPartPending_, false);
    if (!job_->Running() && !betweenParts) return;
    if (job_->Running()) job_->Stop();
    setIdle();
    int done = 0, failed = 0;
    {
        std::lock_guard lock(itemCounts_->mutex);
        done = itemCounts_->done;
        failed = itemCounts_->failed;
    }
    showProgress(done - failed, failed, QStringLiteral("已停止"));
    app::LogLine(platform::Gbk("  采集已停止\r\n"));
}

void CopyJobController::openSummary() {
    // One summary at a time: the last job's goes when the next one's comes.
    if (summary_) summary_->close();
    const copyjob::CopyJobState& state = job_->State();
    const copyjob::PackageOutcome outcome = state.Package();
    SummaryWindow::Package package;
    package.written = outcome.written;
    package.path = FromPath(outcome.path);
    // GBK, like every reason the engine gives: a job that ended itself gives
    // its own message, a failed write the cause in the seller's words.
    package.reason = FromGbk(outcome.reason).trimmed();
    package.nothingCopied = outcome.nothingWritten;
    if (const copyjob::CommonFailure most = state.MostCommonFailure(); most.count > 0) {
        package.mostCommonCause = FromGbk(copyjob::lines::MostCommonCause(most.cause, most.count));
    }
    int total = state.Total(), succeeded = state.Succeeded(), failed = state.Failed();
    if (!partResults_.empty()) {
        // A split job: the counts of all its parts.
        total = succeeded = failed = 0;
        for (const copyjob::PartResult& r : partResults_) {
            total += r.total;
            succeeded += r.succeeded;
            failed += r.failed;
        }
    }
    // Every credential refused: restarting changes nothing, another key or
    // service does.
    const bool refused = job_->SelfEnding().cause == copyjob::SelfEndCause::NoCredentials;
    if (refused) {
        package.reason = OwnKeyInUse(app::State().Services()).isEmpty()
                             ? QStringLiteral("预定信息被接口拒绝")
                             : QStringLiteral("App Key 被拒绝");
    }
    // The bar tells what the summary tells (a job that ended itself keeps
    // its "已停止").
    const QString format = progress_->format();
    const QString suffix = QStringLiteral(" %v/%m");
    showProgress(succeeded, failed,
                 format.endsWith(suffix) ? format.chopped(suffix.size()) : QString());
    summary_ = new SummaryWindow(total, succeeded, failed, package, page_->window());
    if (refused) {
        summary_->offerConnectionSettings();
        connect(summary_, &SummaryWindow::connectionSettingsClicked, this,
                &CopyJobController::connectionSettingsRequested);
    }
    const QString packagePath = FromPath(job_->SavePath());
    summary_->setPackagePath(packagePath);
    connect(summary_, &SummaryWindow::openFolderClicked, this,
            [summary = summary_, packagePath] {
                const QString folder = QFileInfo(packagePath).absolutePath();
                Desktop::open(summary, QUrl::fromLocalFile(folder),
                              QStringLiteral("没有找到打开文件夹的程序，数据包在：\n%1").arg(folder));
            });
    connect(summary_, &SummaryWindow::retryFailedClicked, this, &CopyJobController::retryFailed);
    if (!partResults_.empty()) {
        QStringList lines;
        for (std::size_t i = 0; i < partResults_.size(); ++i) {
            lines << FromGbk(copyjob::PartSummaryLine(static_cast<int>(i) + 1, partResults_[i]));
        }
        summary_->setParts(lines);
    } else if (const copyjob::CheckReport& check = job_->PackageCheckReport(); check.readable) {
        summary_->setUploadCheck(FromGbk(copyjob::UploadCheckLine(check)), !check.findings.empty());
        // The package is read again from its file: the summary may outlive
        // the job.
        connect(summary_, &SummaryWindow::viewCheckClicked, this,
                [this, packagePath] { openPackageView(packagePath); });
    }

    std::set<std::string> failedIds;
    for (const copyjob::JobRow& row : lastFailedRows()) failedIds.insert(row.id);
    page_->model()->markFailed(std::move(failedIds));
    // The next job gets a path of its own unless the seller picks this one.
    page_->setSavePath(FromPath(app::FreshSavePath(app::SaveFolderOf(job_->SavePath()),
                                                  platform::Clock::Now())));
    summary_->show();
}

void CopyJobController::openPackageView(const QString& path) {
    if (packageView_) packageView_->close();
    packageView_ = PackageViewWindow::Open(path);
}

void CopyJobController::retryFailed() {
    std::vector<app::ItemRow> rows;
    std::set<std::string> ids;
    for (const copyjob::JobRow& row : lastFailedRows()) {
        rows.push_back({row.name, row.price, row.address, row.id});
        ids.insert(row.id);
    }
    if (rows.empty()) return;
    page_->replaceList(std::move(rows));
    page_->model()->markFailed(std::move(ids));
    if (summary_) summary_->close();
}

void CopyJobController::finishOnGuiThread() {
    auto clicked = std::make_shared<std::promise<void>>();
    std::future<void> handled = clicked->get_future();
    // Behind the job's last log lines: on the GUI thread the host first
    // carries out what it holds.
    QMetaObject::invokeMethod(
        this,
        [this, clicked] {
            platform::CurrentHost().RunOnFrontEnd([this, clicked] {
                if (!parts_.empty()) {
                    partResults_.push_back(copyjob::ResultOf(*job_));
                    // A part whose package is not written ends the split job:
                    // the disk that failed it would fail the next one too.
                    nextPartPending_ = part_ + 1 < parts_.size() &&
                                       !partResults_.back().EndsSplit() && !job_->EndedItself();
                }
                if (!nextPartPending_) {
                    const copyjob::CopyJobState& state = job_->State();
                    refresh_->stop();
                    if (parts_.empty()) {
                        // A job that ended itself reads as stopped.
                        showProgress(state.Succeeded(), state.Failed(),
                                     job_->EndedItself() ? QStringLiteral("已停止") : QString());
                    } else {
                        refreshProgress();
                    }
                    pms_->setEnabled(true);
                    pms_->click();
                }
                clicked->set_value();
            });
        },
        Qt::QueuedConnection);
    // A stop (or the program ending) while the GUI thread has not got round
    // to the summary ends the wait: the worker must not hold up either.
    while (handled.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (job_->Gate().Stopped()) return;
    }
    // The next part starts on the GUI thread once this worker is on its
    // way out (starting it joins the workers of the part that ended).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (nextPartPending_) {
                nextPartPending_ = false;
                continueParts();
            } else {
                setIdle();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace velmora::gui
