#pragma once

#include <QString>

class QAbstractButton;
#include <optional>

#include "app/CredentialDocument.h"
#include "app/Endpoints.h"
#include "gui/SetupWindow.h"
#include "gui/StartSequence.h"

namespace velmora::gui {

class MainWindow;
class SplashWindow;

// Carries out the choices of the set-up window "连接设置" until credentials
// load or the seller ends (at start) or closes the window (later). Each
// attempt points the program state at the endpoints it tries and back at
// the ones before when it fails; a service address that worked is saved,
// the offline trial's endpoints never are (only its port and that it was
// the last choice, in section [TRIAL]). Every fetch runs off the GUI thread
// while the window shows "正在连接服务…" and "取消".
class ConnectionSetup {
public:
    // `configured`: the settings file's endpoints, updated when a service
    // address is kept. `runtime`: opened from the running program.
    ConnectionSetup(app::Endpoints& configured, const StartOptions& options, bool runtime);

    // Shows the window until a choice loads credentials (true; `load` holds
    // them) or the seller chooses "退出"/"关闭" (false). `load` on entry is the
    // failed load to explain, or at runtime the credentials in use.
    bool Run(app::CredentialLoad& load);
    // The offline trial without asking; true when its credentials loaded.
    bool StartTrial(app::CredentialLoad& load);
    bool TrialRuns() const { return trialRuns_; }
    // Where a wait shows before the window was first shown (at start).
    void useSplash(SplashWindow* splash) { splash_ = splash; }
    SetupWindow& window() { return setup_; }

private:
    std::optional<app::CredentialLoad> carryOut(SetupWindow::Choice choice);
    std::optional<app::CredentialLoad> retry();
    std::optional<app::CredentialLoad> useOwnKey();
    std::optional<app::CredentialLoad> removeOwnKey();
    std::optional<app::CredentialLoad> startTrial();
    app::CredentialLoad loadWith(const app::Endpoints& endpoints);
    void keep(const std::string& service);
    void show();
    // Shows `status` with "取消" and gives that button.
    QAbstractButton* wait(const QString& status);

    app::Endpoints& configured_;
    const StartOptions& options_;
    const bool runtime_;
    // What the program used when the window opened: restored after an
    // attempt that failed.
    const app::Endpoints previous_;
    SetupWindow setup_;
    SplashWindow* splash_ = nullptr;
    bool asked_ = false;
    bool trialRuns_ = false;
};

// The set-up window's cause text for a load that gave no credentials.
QString CauseText(const app::CredentialLoad& load);
// Whether the last run chose the offline trial (and no service since).
bool LastChoiceWasTrial();
// The own App Key in use (read from the stored document's credentials);
// empty when the service is not the own key's document.
QString OwnKeyInUse(const app::Endpoints& services);

// "连接设置…" from the running program: refused while a copy job runs;
// otherwise the window, and what loaded replaces the credentials and
// endpoints at once (the trial's shops and title with it). True when the
// connection changed.
bool ChangeConnection(MainWindow& window, const StartOptions& options);
// The window's title and start page for the trial (`trial` running) or for
// a service (nullptr).
void ShowTrialMode(MainWindow& window, const OfflineTrial* trial);

}  // namespace velmora::gui
