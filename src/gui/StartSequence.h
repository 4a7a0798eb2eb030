#pragma once

#include <QString>
#include <functional>
#include <string>

#include "app/Credential.h"
#include "app/CredentialDocument.h"

namespace velmora::gui {

class MainWindow;
class OfflineTrial;
class SetupWindow;
class SplashWindow;

// Fetches and reads the credential document below a service base address,
// telling why when it gives no credentials.
using CredentialLoader = std::function<app::CredentialLoad(const std::string& serviceBase)>;

struct StartOptions {
    CredentialLoader loadCredentials;
    int splashPauseMs = 300;
    bool restrictToFirstProcessor = true;
    // Shows the set-up window "连接设置" and returns once the seller has
    // chosen (tests choose instead). None: the window, modal.
    std::function<void(SetupWindow&)> showSetup;
    // Runs the simulator of the offline trial; its owner stops it when the
    // program ends. None: the trial cannot start.
    OfflineTrial* trial = nullptr;
    // The simulator to run; empty: OfflineTrial::FindSimulator().
    QString simulatorProgram;
    int trialTimeoutMs = 10000;
};

// Brings the program up behind the splash window: the settings file (written
// with its [SERVER] section explained at the first start), endpoints,
// credentials, banner, default save path, navigation bar, settings, tray
// icon. When no credential can be loaded the set-up window tells where and
// why, and the seller mends it (another service address, an own App Key, the
// offline trial) or ends. False when the seller chose "退出": the program
// must end (with exit code 0).
bool RunStartSequence(MainWindow& window, SplashWindow& splash, const StartOptions& options);

}  // namespace velmora::gui
