#include "gui/CopyJobController.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/ProgramDir.h"
#include "app/SavePath.h"
#include "app/Settings.h"
#include "app/SettingsFile.h"
#include "gui/CollectPage.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "gui/ItemListModel.h"
#include "gui/SummaryWindow.h"
#include "platform/Clock.h"

namespace velmora::gui {

CopyJobController::CopyJobController(CollectPage* page, QObject* parent)
    : QObject(parent),
      page_(page),
      start_(page->findChild<QPushButton*>("开始")),
      pause_(page->findChild<QPushButton*>("暂停按钮")),
      stop_(page->findChild<QPushButton*>("停止按钮")),
      pms_(page->findChild<QPushButton*>("pms")),
      progress_(page->progressBar()),
      settings_(app::CurrentSettings(), app::State()),
      seams_(copyjob::ProgramSeams()),
      job_(std::make_unique<copyjob::CopyJob>(settings_)) {
    connect(page, &CollectPage::startJobClicked, this, &CopyJobController::startJob);
    connect(page, &CollectPage::pauseJobClicked, this, &CopyJobController::togglePause);
    connect(page, &CollectPage::stopJobClicked, this, &CopyJobController::stopJob);
    connect(page, &CollectPage::summaryClicked, this, &CopyJobController::openSummary);
    setIdle();
}

CopyJobController::~CopyJobController() {
    // Ends the workers first: none may call into this object afterwards.
    job_.reset();
}

void CopyJobController::setIdle() {
    start_->setEnabled(true);
    pause_->setEnabled(false);
    stop_->setEnabled(false);
}

void CopyJobController::startJob() {
    if (job_->Running()) return;
    copyjob::JobSetup setup;
    if (copyjob::PrepareJob(page_->model()->list(), app::State(), setup) !=
        copyjob::StartCheck::Start) {
        return;
    }
    // An unfinished job over this list is offered to be continued; a
    // package of another job is not written over without asking.
    const copyjob::SavePathCheck check =
        copyjob::CheckSavePath(setup, settings_.Read().packageFormat);
    if (check.resumable) {
        setup.resume = MessageBox::question(page_, QStringLiteral("上次的采集没有完成，是否继续？"),
                                            QStringLiteral("提示"));
    } else if (check.packageExists &&
               !MessageBox::question(page_, QStringLiteral("文件已存在，是否覆盖？"),
                                     QStringLiteral("提示"))) {
        return;
    }
    app::StoreSaveFolder(app::OptionsFilePath(), app::SaveFolderOf(setup.savePath));
    const int total = static_cast<int>(setup.rows.size());
    progress_->setRange(0, std::max(total, 1));
    progress_->setValue(0);

    copyjob::JobEvents events;
    events.onProgress = [this](int done, int) {
        QMetaObject::invokeMethod(
            this, [this, done] { progress_->setValue(done); }, Qt::QueuedConnection);
    };
    events.onFinished = [this, total] {
        QMetaObject::invokeMethod(
            this, [this, total] { progress_->setValue(std::max(total, 1)); }, Qt::QueuedConnection);
        finishOnGuiThread();
    };
    if (!job_->Start(std::move(setup), seams_, std::move(events))) return;
    start_->setEnabled(false);
    pause_->setEnabled(true);
    stop_->setEnabled(true);
}

void CopyJobController::togglePause() {
    if (pause_->text() == QStringLiteral("暂停")) {
        job_->Pause();
        pause_->setText(QStringLiteral("继续"));
    } else {
        job_->Resume();
        pause_->setText(QStringLiteral("暂停"));
    }
}

void CopyJobController::stopJob() {
    job_->Stop();
    setIdle();
}

void CopyJobController::openSummary() {
    // One summary at a time: the last job's goes when the next one's comes.
    if (summary_) summary_->close();
    const copyjob::CopyJobState& state = job_->State();
    summary_ = new SummaryWindow(state.Total(), state.Succeeded(), state.Failed());
    const QString packagePath = FromGbk(job_->SavePath());
    summary_->setPackagePath(packagePath);
    connect(summary_, &SummaryWindow::openFolderClicked, this, [packagePath] {
        Desktop::open(QUrl::fromLocalFile(QFileInfo(packagePath).absolutePath()));
    });
    connect(summary_, &SummaryWindow::retryFailedClicked, this, &CopyJobController::retryFailed);

    std::set<std::string> failedIds;
    for (const copyjob::JobRow& row : job_->FailedRows()) failedIds.insert(row.id);
    page_->model()->markFailed(std::move(failedIds));
    // The next job gets a path of its own unless the seller picks this one.
    page_->setSavePath(FromGbk(app::FreshSavePath(app::SaveFolderOf(job_->SavePath()),
                                                  platform::Clock::Now())));
    summary_->show();
}

void CopyJobController::retryFailed() {
    std::vector<app::ItemRow> rows;
    std::set<std::string> ids;
    for (const copyjob::JobRow& row : job_->FailedRows()) {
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
    QMetaObject::invokeMethod(
        this,
        [this, clicked] {
            pms_->click();
            clicked->set_value();
        },
        Qt::QueuedConnection);
    // A stop (or the program ending) while the GUI thread has not got round
    // to the click ends the wait: the worker must not hold up either.
    while (handled.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (job_->Gate().Stopped()) return;
    }
    QMetaObject::invokeMethod(
        this, [this] { setIdle(); }, Qt::QueuedConnection);
}

}  // namespace velmora::gui
