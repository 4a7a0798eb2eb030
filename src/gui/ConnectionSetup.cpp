/*
 * Runs the connection set-up window's choices until credentials load or the seller quits. Run
 * shows the window in a loop and hands each choice to carryOut; every attempt that reaches a fetch
 * goes through loadWith, which points the shared program state at the tried endpoints and puts
 * previous_ back when no credentials come back. A successful load passes through keep, which saves
 * a non-default service address, clears the trial's "last" flag and stops a running trial.
 * ChangeConnection wraps this for the running program, and ShowTrialMode sets the main window's
 * title and trial shops to match.
 */
#include "gui/ConnectionSetup.h"

#include <QCoreApplication>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/ActivityLog.h"
#include "app/AppState.h"
#include "app/FirstStart.h"
#include "app/ProgramDir.h"
#include "gui/CollectPage.h"
#include "gui/CredentialWait.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "gui/MainWindow.h"
#include "gui/OfflineTrial.h"
#include "gui/SplashWindow.h"
#include "intake/ListingCrawler.h"
#include "platform/Gbk.h"
#include "platform/Files.h"
#include "platform/Profile.h"

namespace velmora::gui {
namespace {

const QString kWaiting = QStringLiteral("正在连接服务…");
const QString kTrialTitle = QStringLiteral(" 离线试用（模拟市场）");
constexpr char kTrialSection[] = "TRIAL";

std::string TrialValue(const char* key) {
    return platform::ReadProfileString(app::OptionsFilePath(), kTrialSection, key);
}

void SetTrialValue(const char* key, const std::string& value) {
    // Written only when it changes: most starts leave the file alone.
    if (TrialValue(key) != value &&
        !platform::WriteProfileString(app::OptionsFilePath(), kTrialSection, key, value)) {
        app::LogLine(app::NotSavedLine("离线试用的设置", app::OptionsFilePath()));
    }
}

// Used for this run all the same; the log says the next start will not
// know it.
void SaveService(const std::string& service) {
    if (!app::SaveServiceAddress(app::OptionsFilePath(), service)) {
        app::LogLine(app::NotSavedLine("服务地址", app::OptionsFilePath()));
    }
}

}  // namespace

// The headline is always present; the address and cause lines are added only when the load or
// CredentialFailureText supplies them.
QString CauseText(const app::CredentialLoad& load) {
    QString message = QStringLiteral("预定信息 加载失败");
    if (!load.address.empty()) {
        message += QStringLiteral("\n\n服务地址：%1").arg(FromGbk(load.address));
    }
    const std::string cause = app::CredentialFailureText(load);
    if (!cause.empty()) message += QStringLiteral("\n原因：%1").arg(FromGbk(cause));
    return message;
}

bool LastChoiceWasTrial() {
    // StartTrial writes "1" after a trial loads credentials, and keep writes "0" once a service
    // replaces it.
    return TrialValue("last") == "1";
}

QString OwnKeyInUse(const app::Endpoints& services) {
    const auto& credentials = app::State().Credentials();
    // The key is shown only when the services point at the document in the options folder that a
    // stored own key uses; the first loaded credential then carries that key.
    if (credentials.empty() || services.service != app::FileServiceAddress(app::OptionsFolder())) {
        return {};
    }
    return FromGbk(credentials.front().appkey);
}

ConnectionSetup::ConnectionSetup(app::Endpoints& configured, const StartOptions& options,
                                 bool runtime)
    : configured_(configured),
      options_(options),
      runtime_(runtime),
      previous_(app::State().Services()) {
    // previous_ is captured here, before any attempt changes the program state, so every failed
    // attempt can restore it.
    setup_.setRuntime(runtime);
}

bool ConnectionSetup::Run(app::CredentialLoad& load) {
    // Set before the first wait so that wait() uses the window rather than the splash from here
    // on.
    asked_ = true;
    setup_.setService(FromGbk(configured_.service));
    setup_.setOwnKey(runtime_ ? OwnKeyInUse(previous_) : QString());
    const bool trialNow = options_.trial && options_.trial->running();
    // Non-empty credentials on entry mean a runtime call with a working connection, so the cause
    // line names what is in use rather than a failure.
    if (!load.credentials.empty()) {
        setup_.setCause(trialNow
                            ? QStringLiteral("当前：离线试用（模拟市场）")
                            : QStringLiteral("当前服务地址：%1").arg(FromGbk(previous_.service)));
    } else {
        setup_.setCause(CauseText(load));
    }
    for (;;) {
        setup_.setWaiting(QString());
        show();
        // The problem line is cleared only after the window returns, so the previous attempt's
        // problem stays visible while the seller chooses again.
        setup_.setProblem(QString());
        if (setup_.choice() == SetupWindow::Choice::Quit) return false;
        std::optional<app::CredentialLoad> attempt = carryOut(setup_.choice());
        setup_.setWaiting(QString());
        if (!attempt) continue;  // a problem line says what to mend
        if (!attempt->credentials.empty()) {
            load = std::move(*attempt);
            setup_.hide();
            return true;
        }
        // A load that reached a service but got no credentials becomes the new cause, and the loop
        // shows the window again.
        setup_.setCause(CauseText(*attempt));
    }
}

void ConnectionSetup::show() {
    // A caller-supplied showSetup replaces the modal exec.
    if (options_.showSetup) {
        options_.showSetup(setup_);
    } else {
        setup_.exec();
    }
}

std::optional<app::CredentialLoad> ConnectionSetup::carryOut(SetupWindow::Choice choice) {
    switch (choice) {
        case SetupWindow::Choice::Retry:
            return retry();
        case SetupWindow::Choice::OwnKey:
            return useOwnKey();
        case SetupWindow::Choice::RemoveOwnKey:
            return removeOwnKey();
        case SetupWindow::Choice::OfflineTrial:
            return startTrial();
        case SetupWindow::Choice::Quit:
            // Unreachable from Run, which returns on Quit before calling here.
            break;
    }
    return std::nullopt;
}

std::optional<app::CredentialLoad> ConnectionSetup::retry() {
    const std::string service = app::ServiceAddress(setup_.service().toStdString());
    if (service.empty()) {
        setup_.setProblem(QStringLiteral("请填写服务地址"));
        return std::nullopt;
    }
    // A copy of configured_, so the settings file's endpoints change only through keep after a
    // success.
    app::Endpoints endpoints = configured_;
    endpoints.service = service;
    app::CredentialLoad load = loadWith(endpoints);
    if (!load.credentials.empty()) keep(service);
    return load;
}

std::optional<app::CredentialLoad> ConnectionSetup::useOwnKey() {
    std::string secret = ToGbk(setup_.takeAppSecret());
    const app::StoredCredential stored =
        app::StoreOwnCredential(app::OptionsFolder(), ToGbk(setup_.appKey()), secret);
    // The local GBK copy of the secret is overwritten once it has been handed to
    // StoreOwnCredential.
    std::fill(secret.begin(), secret.end(), '\0');
    if (!stored.stored) {
        setup_.setProblem(FromGbk(stored.error));
        return std::nullopt;
    }
    setup_.setService(FromGbk(stored.service));
    app::Endpoints endpoints = configured_;
    endpoints.service = stored.service;
    app::CredentialLoad load = loadWith(endpoints);
    if (!load.credentials.empty()) keep(stored.service);
    return load;
}

std::optional<app::CredentialLoad> ConnectionSetup::removeOwnKey() {
    std::error_code ec;
    // The error_code overload does not throw; a file that is already absent gives no error, so
    // removal still continues.
    std::filesystem::remove(app::OptionsFolder() / "appjiami3.xml", ec);
    if (ec) {
        setup_.setProblem(
            QStringLiteral("无法删除 App Key 文件：%1").arg(FromGbk(platform::WriteFailureText(ec.value()))));
        return std::nullopt;
    }
    setup_.setOwnKey(QString());
    // Back to the built-in service (an empty key in the settings file).
    configured_.service = app::DefaultEndpoints().service;
    // The empty value makes the next start fall back to the built-in service as well.
    SaveService("");
    setup_.setService(FromGbk(configured_.service));
    app::CredentialLoad load = loadWith(configured_);
    if (!load.credentials.empty()) keep(configured_.service);
    return load;
}

std::optional<app::CredentialLoad> ConnectionSetup::startTrial() {
    app::CredentialLoad load;
    // StartTrial clears load when the simulator does not start, while loadWith fills in an
    // address, so an empty address identifies the first case.
    if (StartTrial(load)) return load;
    // The trial's own failure is said as a problem line; a simulator that
    // started but gave no credentials as a cause.
    if (load.address.empty()) return std::nullopt;
    return load;
}

bool ConnectionSetup::StartTrial(app::CredentialLoad& load) {
    QString error = QStringLiteral("离线试用不可用");
    wait(QStringLiteral("正在启动模拟市场…"));
    // Lets the status text paint before start() blocks the GUI thread.
    QCoreApplication::processEvents();
    const QString program = options_.simulatorProgram.isEmpty() ? OfflineTrial::FindSimulator()
                                                                : options_.simulatorProgram;
    // A missing or non-numeric stored port gives 0.
    const int port = std::atoi(TrialValue("port").c_str());
    if (!options_.trial || !options_.trial->start(program, error, options_.trialTimeoutMs, port)) {
        setup_.setProblem(error);
        load = {};
        return false;
    }
    load = loadWith(options_.trial->endpoints(configured_));
    trialRuns_ = !load.credentials.empty();
    // The simulator is stopped when its credentials did not load, and load still holds that failed
    // attempt for the cause text.
    if (!trialRuns_) {
        options_.trial->stop();
        return false;
    }
    // The port is saved so the next start can ask for the same one.
    SetTrialValue("port", std::to_string(options_.trial->port()));
    SetTrialValue("last", "1");
    return true;
}

app::CredentialLoad ConnectionSetup::loadWith(const app::Endpoints& endpoints) {
    // The attempt goes out as the program would then run (its proxy, its
    // certificates), and the program stays as it was when it fails.
    app::State().SetServices(endpoints);
    QAbstractButton* cancel = wait(kWaiting);
    // The cancel button from wait() is passed along so the seller can abandon the fetch.
    app::CredentialLoad load = LoadOffThread(options_.loadCredentials, endpoints.service, cancel);
    if (splash_) splash_->setWaiting(false);
    // The address is filled in so that CauseText and startTrial have one even when the loader left
    // it empty.
    if (load.address.empty()) load.address = app::CredentialDocumentAddress(endpoints.service);
    if (load.credentials.empty()) app::State().SetServices(previous_);
    return load;
}

QAbstractButton* ConnectionSetup::wait(const QString& status) {
    // Before the window was ever shown (the last run's trial at start) the
    // splash tells what happens; afterwards the window itself, where it is.
    if (!asked_ && splash_) {
        splash_->setStatus(status);
        splash_->setWaiting(true);
        return splash_->cancelButton();
    }
    setup_.setWaiting(status);
    return setup_.cancelButton();
}

void ConnectionSetup::keep(const std::string& service) {
    configured_.service = service;
    app::State().SetServices(configured_);
    // The default service is not written; removeOwnKey has already stored the empty key that
    // stands for it.
    if (service != app::DefaultEndpoints().service) {
        SaveService(service);
    }
    // Reading first means the file is written only when the flag was set.
    if (LastChoiceWasTrial()) SetTrialValue("last", "0");
    // A service took the trial's place.
    if (options_.trial && options_.trial->running()) options_.trial->stop();
    trialRuns_ = false;
}

void ShowTrialMode(MainWindow& window, const OfflineTrial* trial) {
    QString title = window.windowTitle();
    // The suffix is removed first so that repeated calls do not stack it.
    if (title.endsWith(kTrialTitle)) title.chop(kTrialTitle.size());
    const QStringList shops = trial ? trial->shopAddresses() : QStringList();
    window.setWindowTitle(trial ? title + kTrialTitle : title);
    // Without a trial, shops is empty and value(0) gives an empty string, which resets the sample
    // address.
    window.collectPage()->setSampleAddress(shops.value(0));
    window.setTrialShops(shops, QStringLiteral("离线试用（模拟市场）的店铺，点击地址开始采集："));
    if (!trial) return;
    app::LogLine(platform::Gbk("  离线试用（模拟市场）：可以在“店铺采集”中试用这些店铺地址：\r\n"));
    for (const QString& shop : shops) app::LogLine("  " + ToGbk(shop) + "\r\n");
}

bool ChangeConnection(MainWindow& window, const StartOptions& options) {
    // Workers read the credentials and endpoints without a lock.
    if (app::State().copyJobRunning.load() || intake::RunningCrawlerThreads() > 0) {
        MessageBox::information(
            &window, QStringLiteral("正在采集或生成数据包，请在结束或停止后再更改连接设置"),
            QStringLiteral("提示"));
        return false;
    }
    app::Endpoints configured = app::LoadEndpoints(app::OptionsFilePath());
    ConnectionSetup setup(configured, options, true);
    app::CredentialLoad load;
    // Starting from the credentials in use makes Run show the current connection as the cause.
    load.credentials = app::State().Credentials();
    if (!setup.Run(load)) return false;
    // No copy job or crawl runs (checked above, and the window is modal):
    // nothing reads the list while it changes.
    app::State().SetCredentials(std::move(load.credentials));
    // The trial's title and shops are set only when this window ended with the trial running.
    ShowTrialMode(window, setup.TrialRuns() ? options.trial : nullptr);
    app::LogLine(platform::Gbk("  连接设置已更改\r\n"));
    return true;
}

}  // namespace velmora::gui
