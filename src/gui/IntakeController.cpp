#include "gui/IntakeController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <system_error>
#include <thread>

#include "app/ActivityLog.h"
#include "app/AppState.h"
#include "gui/CollectPage.h"
#include "gui/GuiText.h"
#include "intake/AddressRecognition.h"
#include "intake/ListingCrawler.h"
#include "platform/Gbk.h"
#include "platform/Host.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace velmora::gui {

IntakeController::IntakeController(CollectPage* page)
    : QObject(page),
      page_(page),
      box_(page->addressBox()),
      button_(page->findChild<QPushButton*>(QStringLiteral("添加到列表"))),
      crawlPoll_(new QTimer(this)) {
    setObjectName("intake");
    connect(page, &CollectPage::addToListClicked, this, &IntakeController::addToList);
    connect(page, &CollectPage::stopCrawlClicked, this, &IntakeController::stopCrawls);
    box_->installEventFilter(this);
    crawlPoll_->setInterval(kCrawlPollMs);
    connect(crawlPoll_, &QTimer::timeout, this, &IntakeController::pollCrawls);
}

void IntakeController::pollCrawls() {
    const intake::CrawlProgress progress = intake::RunningCrawls();
    const bool running = progress.crawls > 0;
    if (running) {
        page_->crawlPages()->setText(QStringLiteral("正在读取宝贝列表：已读 %1/%2 页")
                                         .arg(progress.pagesRead)
                                         .arg(progress.pageTotal));
    } else if (busy_) {
        page_->crawlPages()->setText(QStringLiteral("正在读取网页…"));
    }
    page_->setCrawlActive(running || busy_);
    if (!running && !busy_) crawlPoll_->stop();
}

void IntakeController::stopCrawls() {
    const bool reading = busy_ && recognition_ && !recognition_->Cancelled();
    if (reading) recognition_->Cancel();
    if (intake::StopCrawls() > 0 && !reading) {
        app::LogLine(platform::Gbk("  读取宝贝列表已停止\r\n"));
    }
    if (reading) app::LogLine(platform::Gbk("  采集已停止\r\n"));
    pollCrawls();
}

bool IntakeController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            const QString text = FromGbk(intake::AddressAfterClick(ToGbk(box_->text())));
            if (text != box_->text()) box_->setText(text);
        } else if (event->type() == QEvent::FocusOut) {
            const QString text =
                FromGbk(intake::AddressAfterLeave(ToGbk(box_->text()), app::State().InputMode()));
            if (text != box_->text()) box_->setText(text);
        }
    }
    return QObject::eventFilter(watched, event);
}

void IntakeController::addToList() {
    if (busy_) return;
    const std::string text = ToGbk(box_->text());
    const std::string mode = app::State().InputMode();
    if (platform::IsBlank(text) || mode.empty()) return;

    busy_ = true;
    // The button is disabled below; were it to hold the focus, Qt would
    // pass it on to the save-path box, and the seller's next paste would
    // replace the save path.
    box_->setFocus(Qt::OtherFocusReason);
    if (button_) button_->setEnabled(false);
    auto control = std::make_shared<platform::TransferControl>();
    recognition_ = control;
    // The page of a slow shop may take long: the seller sees that it is read
    // and can stop it.
    pollCrawls();
    crawlPoll_->start();
    // Behind the rows and log lines the recognition handed over.
    auto finished = [self = QPointer<IntakeController>(this), control] {
        // A crawl its page started just as "停止" came is stopped as well.
        if (control->Cancelled()) intake::StopCrawls();
        if (!self) return;
        self->busy_ = false;
        self->recognition_.reset();
        if (self->button_) self->button_->setEnabled(true);
        self->box_->setFocus(Qt::OtherFocusReason);
        // Typing or pasting the next address replaces this one.
        self->box_->selectAll();
        self->pollCrawls();
        emit self->recognitionFinished();
    };
    try {
        std::thread([text, mode, finished, control] {
            platform::MakeBackgroundThread();
            intake::AddToList(text, mode, control.get());
            // On the GUI thread the host first carries out what it holds.
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app, [finished] { platform::CurrentHost().RunOnFrontEnd(finished); },
                    Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: recognise on this thread, as the window
        // always did.
        intake::AddToList(text, mode, control.get());
        finished();
    }
}

}  // namespace velmora::gui
