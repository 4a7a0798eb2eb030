#pragma once

#include <filesystem>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "app/Credential.h"
#include "app/Endpoints.h"
#include "app/SavePath.h"

// The state every part of the program shares. Created before the main
// window and alive until the process ends. Texts are GBK.
namespace velmora::app {

class AppState {
public:
    // Filled once during start-up before any worker can run; read without a
    // lock afterwards.
    const CredentialList& Credentials() const { return credentials_; }
    void SetCredentials(CredentialList list) { credentials_ = std::move(list); }

    // Set during start-up and on "保存配置" (the proxy), while an intake may
    // read them: each read takes a copy under the lock, so it never sees a
    // half-replaced set. Setting them also points the signed gateway calls
    // at the configured gateway host.
    Endpoints Services() const;
    void SetServices(Endpoints endpoints);

    // `SavePath` with its split parts. Written on the front end's thread
    // (start-up and "更改"), read by the copy job; one lock for all three.
    void SetSavePath(const std::filesystem::path& path);
    // Sets the three parts as they are, for when the path and its split do
    // not agree (a rejected file name empties the path but keeps the split).
    void SetSaveParts(const std::filesystem::path& path, const SavePathParts& parts);
    std::filesystem::path SavePath() const;
    std::filesystem::path SaveDir() const;
    std::filesystem::path SaveBaseName() const;

    // Empty, "单品", "列表" or "店铺" (GBK).
    void SetInputMode(std::string_view mode);
    std::string InputMode() const;

    // 0 until the settings are first loaded, then 1..3.
    std::atomic<int> picFailMode{0};
    // 0 until the settings are first loaded, then 4 or 5.
    std::atomic<int> packageFormat{0};
    // True from the start of a copy job until it ends or is stopped: a save
    // of the settings meanwhile applies to the next job only.
    std::atomic<bool> copyJobRunning{false};

private:
    CredentialList credentials_;
    Endpoints endpoints_ = DefaultEndpoints();
    mutable std::mutex endpointsMutex_;
    mutable std::mutex mutex_;
    std::filesystem::path savePath_;
    SavePathParts saveParts_;
    std::string inputMode_;
};

// The one instance of the running program.
AppState& State();

}  // namespace velmora::app
