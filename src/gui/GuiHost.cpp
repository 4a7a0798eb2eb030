#include "gui/GuiHost.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "app/ItemList.h"
#include "gui/CollectPage.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "gui/MainWindow.h"

namespace velmora::gui {

GuiHost::GuiHost(MainWindow* window) : window_(window) {}

template <typename F>
void GuiHost::OnGuiThread(F&& work) {
    QObject* context = window_ ? static_cast<QObject*>(window_.data())
                               : static_cast<QObject*>(QCoreApplication::instance());
    if (!context) return;
    if (QThread::currentThread() == context->thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(context, std::forward<F>(work), Qt::QueuedConnection);
    }
}

void GuiHost::Log(std::string_view line) {
    OnGuiThread([this, text = FromGbk(line)] {
        if (window_) window_->collectPage()->appendLog(text);
    });
}

void GuiHost::ShowMessage(std::string_view text, std::string_view title) {
    OnGuiThread([this, text = FromGbk(text), title = FromGbk(title)] {
        MessageBox::information(window_, text, title);
    });
}

bool GuiHost::PumpEvents() {
    if (!QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        return false;
    }
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->processEvents(QEventLoop::AllEvents);
}

void GuiHost::AppendRow(std::string_view name, std::string_view price, std::string_view address,
                        std::string_view id) {
    OnGuiThread(
        [row = app::ItemRow{std::string(name), std::string(price), std::string(address),
                            std::string(id)}]() mutable { app::Items().Append(std::move(row)); });
}

void GuiHost::RunOnFrontEnd(std::function<void()> work) {
    OnGuiThread(std::move(work));
}

}  // namespace velmora::gui
