#include "gui/GuiHost.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "gui/CollectPage.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "gui/MainWindow.h"

namespace velmora::gui {

GuiHost::GuiHost(MainWindow* window) : window_(window), flusher_(std::make_unique<QObject>()) {}

GuiHost::~GuiHost() = default;

bool GuiHost::OnGuiThread() const {
    return QThread::currentThread() == flusher_->thread();
}

void GuiHost::Hand(Pending pending) {
    if (OnGuiThread()) {
        // Behind what workers handed over before, and at once. Inside a
        // call of a batch (Flush returns at once) everything before the
        // call has already been carried out.
        Flush();
        Carry(pending);
        return;
    }
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(pending));
        schedule = !flushScheduled_;
        flushScheduled_ = true;
    }
    if (!schedule) return;
    QObject* flusher = flusher_.get();
    QMetaObject::invokeMethod(
        flusher,
        [this, flusher] { QTimer::singleShot(kFlushIntervalMs, flusher, [this] { Flush(); }); },
        Qt::QueuedConnection);
}

void GuiHost::Carry(Pending& p) {
    switch (p.kind) {
        case Pending::Line:
            if (window_) window_->collectPage()->appendLog(p.line);
            break;
        case Pending::Row:
            app::Items().Append(std::move(p.row));
            break;
        case Pending::Call:
            if (p.call) p.call();
            break;
    }
}

void GuiHost::Flush() {
    // A message box shown by a call runs a nested event loop; a flush from
    // inside it would put later lines before the rest of this batch. It is
    // not lost: the batch's end schedules the next one for what came
    // meanwhile, also when the flush that fired here had been scheduled.
    if (flushing_) {
        std::lock_guard lock(mutex_);
        flushScheduled_ = false;
        return;
    }
    flushing_ = true;
    std::vector<Pending> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        flushScheduled_ = false;
    }
    QString lines;
    std::vector<app::ItemRow> rows;
    auto putLines = [&] {
        if (lines.isEmpty()) return;
        if (window_) window_->collectPage()->appendLog(lines);
        lines.clear();
    };
    auto putRows = [&] {
        if (rows.empty()) return;
        app::Items().AppendRows(std::move(rows));
        rows.clear();
    };
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Pending& p = batch[i];
        switch (p.kind) {
            case Pending::Line:
                putRows();
                lines += p.line;
                break;
            case Pending::Row:
                putLines();
                rows.push_back(std::move(p.row));
                break;
            case Pending::Call:
                putLines();
                putRows();
                Carry(p);
                break;
        }
    }
    putLines();
    putRows();
    flushing_ = false;
    // Handed over while a call ran: carried out with the next batch.
    std::lock_guard lock(mutex_);
    if (!pending_.empty() && !flushScheduled_) {
        flushScheduled_ = true;
        QTimer::singleShot(kFlushIntervalMs, flusher_.get(), [this] { Flush(); });
    }
}

void GuiHost::Log(std::string_view line) {
    Hand({Pending::Line, FromGbk(line), {}, {}});
}

void GuiHost::ShowMessage(std::string_view text, std::string_view title) {
    Hand({Pending::Call, {}, {}, [this, text = FromGbk(text), title = FromGbk(title)] {
              MessageBox::information(window_, text, title);
          }});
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
    Hand({Pending::Row,
          {},
          app::ItemRow{std::string(name), std::string(price), std::string(address),
                       std::string(id)},
          {}});
}

void GuiHost::RunOnFrontEnd(std::function<void()> work) {
    Hand({Pending::Call, {}, {}, std::move(work)});
}

}  // namespace velmora::gui
