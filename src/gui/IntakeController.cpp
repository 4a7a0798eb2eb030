#include "gui/IntakeController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <system_error>
#include <thread>

#include "app/AppState.h"
#include "gui/CollectPage.h"
#include "gui/GuiText.h"
#include "intake/AddressRecognition.h"
#include "platform/Text.h"

namespace velmora::gui {

IntakeController::IntakeController(CollectPage* page)
    : QObject(page),
      box_(page->addressBox()),
      button_(page->findChild<QPushButton*>(QStringLiteral("添加到列表"))) {
    setObjectName("intake");
    connect(page, &CollectPage::addToListClicked, this, &IntakeController::addToList);
    box_->installEventFilter(this);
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
    if (button_) button_->setEnabled(false);
    // Queued behind the rows and log lines the recognition handed over.
    auto finished = [self = QPointer<IntakeController>(this)] {
        if (!self) return;
        self->busy_ = false;
        if (self->button_) self->button_->setEnabled(true);
        emit self->recognitionFinished();
    };
    try {
        std::thread([text, mode, finished] {
            intake::AddToList(text, mode);
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(app, finished, Qt::QueuedConnection);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: recognise on this thread, as the window
        // always did.
        intake::AddToList(text, mode);
        finished();
    }
}

}  // namespace velmora::gui
