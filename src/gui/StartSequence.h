#pragma once

#include <functional>
#include <string>

#include "app/Credential.h"
#include "app/CredentialDocument.h"

namespace velmora::gui {

class MainWindow;
class SplashWindow;

// Fetches and reads the credential document below a service base address,
// telling why when it gives no credentials.
using CredentialLoader = std::function<app::CredentialLoad(const std::string& serviceBase)>;

struct StartOptions {
    CredentialLoader loadCredentials;
    int splashPauseMs = 300;
    bool restrictToFirstProcessor = true;
};

// Brings the program up behind the splash window: endpoints, credentials,
// banner, default save path, navigation bar, settings, tray icon. False when
// no credential could be loaded: the failure has then been reported, with
// the document's address and the cause, and the program must end (with exit
// code 0).
bool RunStartSequence(MainWindow& window, SplashWindow& splash, const StartOptions& options);

}  // namespace velmora::gui
