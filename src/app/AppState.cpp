/*
 * Keeps one lazily created instance of the process-wide state. The endpoints have their own mutex.
 * The save path, its split parts and the input mode share a second mutex. Each getter returns a
 * copy taken under the matching lock.
 */
#include "app/AppState.h"

#include "openplatform/Gateway.h"
#include "platform/HttpTransfer.h"

namespace velmora::app {

// A function-local static, created on the first call; the language makes that creation
// thread-safe.
AppState& State() {
    static AppState state;
    return state;
}

Endpoints AppState::Services() const {
    std::lock_guard lock(endpointsMutex_);
    return endpoints_;
}

void AppState::SetServices(Endpoints endpoints) {
    std::lock_guard lock(endpointsMutex_);
    endpoints_ = std::move(endpoints);
    // The gateway host, CA file and proxy are handed to the transfer layer while the lock is still
    // held. This keeps two concurrent calls from leaving endpoints_ from one call and transfer
    // settings from the other.
    openplatform::SetGatewayHost(endpoints_.gateway);
    // Every transfer of the process (pages, gateway, credentials, pictures)
    // trusts the extra CA file, named by the system's own bytes.
    platform::SetExtraCaFile(endpoints_.caFile.native());
    platform::SetProcessProxy(endpoints_.proxy);
}

void AppState::SetSavePath(const std::filesystem::path& path) {
    // The path is split before SetSaveParts takes the lock, so SplitSavePath runs unlocked.
    SetSaveParts(path, SplitSavePath(path));
}

void AppState::SetSaveParts(const std::filesystem::path& path, const SavePathParts& parts) {
    std::lock_guard lock(mutex_);
    savePath_ = path;
    saveParts_ = parts;
}

std::filesystem::path AppState::SavePath() const {
    std::lock_guard lock(mutex_);
    return savePath_;
}

std::filesystem::path AppState::SaveDir() const {
    std::lock_guard lock(mutex_);
    return saveParts_.dir;
}

std::filesystem::path AppState::SaveBaseName() const {
    std::lock_guard lock(mutex_);
    return saveParts_.baseName;
}

void AppState::SetInputMode(std::string_view mode) {
    std::lock_guard lock(mutex_);
    inputMode_ = mode;
}

std::string AppState::InputMode() const {
    std::lock_guard lock(mutex_);
    return inputMode_;
}

}  // namespace velmora::app
