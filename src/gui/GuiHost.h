#pragma once

#include <QPointer>

#include "platform/Host.h"

namespace velmora::gui {

class MainWindow;

// The engine's host in the desktop program: every call is carried out on
// the GUI thread, queued there when it comes from a worker.
class GuiHost final : public platform::Host {
public:
    explicit GuiHost(MainWindow* window);

    void Log(std::string_view line) override;
    void ShowMessage(std::string_view text, std::string_view title) override;
    bool PumpEvents() override;
    void AppendRow(std::string_view name, std::string_view price, std::string_view address,
                   std::string_view id) override;
    void RunOnFrontEnd(std::function<void()> work) override;

private:
    template <typename F>
    void OnGuiThread(F&& work);

    QPointer<MainWindow> window_;
};

}  // namespace velmora::gui
