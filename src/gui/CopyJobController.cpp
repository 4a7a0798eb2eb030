#include "gui/CopyJobController.h"

#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <future>

#include "app/AppState.h"
#include "app/Settings.h"
#include "gui/CollectPage.h"
#include "gui/ItemListModel.h"
#include "gui/SummaryWindow.h"
#include "platform/Host.h"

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
    if (!job_->Start(std::move(setup), seams_, std::move(events))) {
        if (job_->PackageBusy()) {
            platform::CurrentHost().ShowMessage(copyjob::PackageBusyMessage(),
                                                copyjob::StartMessageTitle());
        }
        return;
    }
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
    const copyjob::CopyJobState& state = job_->State();
    summary_ = new SummaryWindow(state.Total(), state.Succeeded(), state.Failed());
    summary_->show();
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
