#pragma once

#include <QPointer>
#include <memory>
#include <mutex>
#include <vector>

#include "app/ItemList.h"
#include "platform/Host.h"

class QObject;
class QString;

namespace velmora::gui {

class MainWindow;

// The engine's host in the desktop program: every call is carried out on
// the GUI thread. Calls from workers are collected and handed over in
// batches (at most every kFlushIntervalMs), in the order they were made:
// a fast job makes some twenty log lines per item, and taking each one
// separately kept the GUI thread from its event loop for seconds. Calls on
// the GUI thread itself run at once, behind whatever is still pending.
class GuiHost final : public platform::Host {
public:
    static constexpr int kFlushIntervalMs = 50;

    explicit GuiHost(MainWindow* window);
    ~GuiHost() override;

    void Log(std::string_view line) override;
    void ShowMessage(std::string_view text, std::string_view title) override;
    bool PumpEvents() override;
    void AppendRow(std::string_view name, std::string_view price, std::string_view address,
                   std::string_view id) override;
    void RunOnFrontEnd(std::function<void()> work) override;

    // Carries out everything handed over so far. GUI thread only.
    void Flush();

private:
    struct Pending {
        enum Kind { Line, Row, Call } kind;
        QString line;
        app::ItemRow row;
        std::function<void()> call;
    };
    void Hand(Pending pending);
    void Carry(Pending& pending);
    bool OnGuiThread() const;

    QPointer<MainWindow> window_;
    // Lives on the GUI thread; the scheduled flushes die with it.
    std::unique_ptr<QObject> flusher_;
    std::mutex mutex_;
    std::vector<Pending> pending_;
    bool flushScheduled_ = false;
    bool flushing_ = false;
};

}  // namespace velmora::gui
