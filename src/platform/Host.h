#pragma once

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
};

// The host in use; a silent one until a front end installs its own.
Host& CurrentHost();
void SetHost(Host* host);

}  // namespace velmora::platform
