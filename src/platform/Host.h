#pragma once

#include <functional>
#include <string_view>

// The narrow seam between the engine and whichever front end runs it. The GUI
// queues every call onto its own thread, the CLI prints, tests record. Texts
// are GBK. Calls may come from any thread.
namespace velmora::platform {

class Host {
public:
    virtual ~Host() = default;
    // One whole activity-log line, already stamped and ending in "\r\n".
    virtual void Log(std::string_view line) = 0;
    // A message box with an OK button.
    virtual void ShowMessage(std::string_view text, std::string_view title) = 0;
    // Lets the front end handle its pending events while the calling thread
    // waits; true when there was at least one (a wait that counts silence
    // starts its time-out again).
    virtual bool PumpEvents() { return false; }
    // Adds one item row (its four cells in column order) at the end of the
    // item list. The list changes only on the front end's thread, so a
    // front end with such a thread queues the whole row onto it.
    virtual void AppendRow(std::string_view name, std::string_view price, std::string_view address,
                           std::string_view id) {
        (void)name, (void)price, (void)address, (void)id;
    }
    // Runs `work` on the front end's thread after everything handed over
    // before it, so a row count read there includes the rows appended
    // before. A front end without such a thread runs it at once.
    virtual void RunOnFrontEnd(std::function<void()> work) { work(); }
};

// The host in use; a silent one until a front end installs its own.
Host& CurrentHost();
void SetHost(Host* host);

}  // namespace velmora::platform
