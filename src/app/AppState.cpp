#include "app/AppState.h"

#include "openplatform/Gateway.h"
#include "platform/Files.h"
#include "platform/HttpTransfer.h"

namespace velmora::app {

void AppState::SetServices(Endpoints endpoints) {
    endpoints_ = std::move(endpoints);
    openplatform::SetGatewayHost(endpoints_.gateway);
    // Every transfer of the process (pages, gateway, credentials, pictures)
    // trusts the extra CA file; it is named in the file system's encoding.
    platform::SetExtraCaFile(
        endpoints_.caFile.empty() ? std::string()
                                  : platform::NativePath(endpoints_.caFile).string());
    platform::SetProcessProxy(endpoints_.proxy);
}

void AppState::SetSavePath(std::string_view path) {
    SetSaveParts(path, SplitSavePath(path));
}

void AppState::SetSaveParts(std::string_view path, const SavePathParts& parts) {
    std::lock_guard lock(mutex_);
    savePath_ = path;
    saveParts_ = parts;
}

std::string AppState::SavePath() const {
    std::lock_guard lock(mutex_);
    return savePath_;
}

std::string AppState::SaveDir() const {
    std::lock_guard lock(mutex_);
    return saveParts_.dir;
}

std::string AppState::SaveBaseName() const {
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

AppState& State() {
    static AppState state;
    return state;
}

}  // namespace velmora::app
