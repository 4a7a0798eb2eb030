#include "gui/StartSequence.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

#include "app/ActivityLog.h"
#include "app/AppState.h"
#include "app/FirstStart.h"
#include "app/ProgramDir.h"
#include "app/SavePath.h"
#include "app/SettingsFile.h"
#include "gui/CollectPage.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "gui/MainWindow.h"
#include "gui/OfflineTrial.h"
#include "gui/SettingsPage.h"
#include "gui/SetupWindow.h"
#include "gui/SplashWindow.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Process.h"

namespace velmora::gui {
namespace {

void Pause(int ms) {
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

const QString kLoadFailed = QStringLiteral("预定信息 加载失败，请重新启动--");

// Where the program looked and what went wrong: the seller (or the one who
// set the program up) needs both to mend it.
QString CauseText(const app::CredentialLoad& load) {
    QString message = QStringLiteral("预定信息 加载失败");
    if (!load.address.empty()) {
        message += QStringLiteral("\n\n服务地址：%1").arg(FromGbk(load.address));
    }
    const std::string cause = app::CredentialFailureText(load);
    if (!cause.empty()) message += QStringLiteral("\n原因：%1").arg(FromGbk(cause));
    return message;
}

// Asks the set-up window until credentials load or the seller ends. The
// endpoints in the program state follow each attempt; a service address that
// worked is saved, the offline trial's never is.
class ConnectionSetup {
public:
    ConnectionSetup(app::CredentialLoad& load, app::Endpoints& configured, SplashWindow& splash,
                    const StartOptions& options)
        : load_(load), configured_(configured), splash_(splash), options_(options) {}

    // False for "退出".
    bool Run() {
        setup_.setService(FromGbk(configured_.service));
        while (load_.credentials.empty()) {
            splash_.setStatus(kLoadFailed);
            setup_.setCause(CauseText(load_));
            splash_.hide();
            if (options_.showSetup) {
                options_.showSetup(setup_);
            } else {
                setup_.exec();
            }
            splash_.show();
            setup_.setProblem(QString());
            switch (setup_.choice()) {
                case SetupWindow::Choice::Quit:
                    return false;
                case SetupWindow::Choice::Retry:
                    Retry();
                    break;
                case SetupWindow::Choice::OwnKey:
                    UseOwnKey();
                    break;
                case SetupWindow::Choice::OfflineTrial:
                    StartTrial();
                    break;
            }
        }
        return true;
    }

    bool TrialRuns() const { return trialRuns_; }

private:
    void Retry() {
        const std::string service = app::ServiceAddress(setup_.service().toStdString());
        if (service.empty()) {
            setup_.setProblem(QStringLiteral("请填写服务地址"));
            return;
        }
        load_ = LoadFrom(service);
        if (!load_.credentials.empty()) Keep(service);
    }

    void UseOwnKey() {
        std::string secret = ToGbk(setup_.takeAppSecret());
        const app::StoredCredential stored =
            app::StoreOwnCredential(app::OptionsFolder(), ToGbk(setup_.appKey()), secret);
        std::fill(secret.begin(), secret.end(), '\0');
        if (!stored.stored) {
            setup_.setProblem(FromGbk(stored.error));
            return;
        }
        setup_.setService(FromGbk(stored.service));
        load_ = LoadFrom(stored.service);
        if (!load_.credentials.empty()) Keep(stored.service);
    }

    void StartTrial() {
        QString error = QStringLiteral("离线试用不可用");
        splash_.setStatus(QStringLiteral("正在启动模拟市场--"));
        QCoreApplication::processEvents();
        const QString program = options_.simulatorProgram.isEmpty() ? OfflineTrial::FindSimulator()
                                                                    : options_.simulatorProgram;
        if (!options_.trial || !options_.trial->start(program, error, options_.trialTimeoutMs)) {
            setup_.setProblem(error);
            return;
        }
        // For this run only: nothing of it reaches the settings file.
        app::AppState& state = app::State();
        state.SetServices(options_.trial->endpoints(configured_));
        load_ = LoadFrom(state.Services().service);
        trialRuns_ = !load_.credentials.empty();
        if (!trialRuns_) {
            options_.trial->stop();
            state.SetServices(configured_);
        }
    }

    app::CredentialLoad LoadFrom(const std::string& service) {
        splash_.setStatus(QStringLiteral("正在加载预定信息--"));
        QCoreApplication::processEvents();
        app::CredentialLoad attempt;
        if (options_.loadCredentials) attempt = options_.loadCredentials(service);
        if (attempt.address.empty()) attempt.address = app::CredentialDocumentAddress(service);
        return attempt;
    }

    void Keep(const std::string& service) {
        configured_.service = service;
        app::State().SetServices(configured_);
        // Used for this run all the same; the log says the next start will
        // ask again.
        if (!app::SaveServiceAddress(app::OptionsFilePath(), service)) {
            app::LogLine(app::NotSavedLine("服务地址", app::OptionsFilePath()));
        }
    }

    app::CredentialLoad& load_;
    app::Endpoints& configured_;
    SplashWindow& splash_;
    const StartOptions& options_;
    SetupWindow setup_;
    bool trialRuns_ = false;
};

// The window's first paint (style, layouts, the glyphs of the Chinese fonts)
// takes tens of milliseconds. Painted once off screen while the splash shows,
// the window answers the desktop at once when it appears.
void PaintOffScreen(MainWindow& window) {
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&image);
    for (int i = 0; i < window.pages()->count(); ++i) window.pages()->widget(i)->render(&image);
}

// The window as the seller first sees it: banner, default save path,
// navigation, settings, tray icon, and with the offline trial its title and
// the shops to try.
void PrepareWindow(MainWindow& window, SplashWindow& splash, const OfflineTrial* trial) {
    window.showStartBanner();
    window.startBadge();
    window.collectPage()->setSavePath(
        FromPath(app::DefaultSavePath(app::DefaultSaveFolder(), platform::Clock::Now())));
    window.resize(window.width(), 618);
    splash.setProgress(85);

    window.buildNavBar();
    window.settingsPage()->load();
    if (trial) {
        window.setWindowTitle(window.windowTitle() + QStringLiteral(" 离线试用（模拟市场）"));
        app::LogLine(platform::Gbk("  离线试用（模拟市场）：可以在“店铺采集”中试用这些店铺地址：\r\n"));
        for (const QString& shop : trial->shopAddresses()) app::LogLine("  " + ToGbk(shop) + "\r\n");
    }
    window.createTrayIcon();
    window.hideTabHeaders();
}

}  // namespace

bool RunStartSequence(MainWindow& window, SplashWindow& splash, const StartOptions& options) {
    app::AppState& state = app::State();
    splash.show();
    // The first start leaves a settings file that says what can be set.
    if (!app::EnsureOptionsFile(app::OptionsFilePath())) {
        app::LogLine(app::NotSavedLine("配置文件", app::OptionsFilePath()));
    }
    app::Endpoints configured = app::LoadEndpoints(app::OptionsFilePath());
    state.SetServices(configured);

    splash.setStatus(QStringLiteral("正在连接服务器--"));
    QCoreApplication::processEvents();
    splash.setProgress(25);
    window.hide();
    splash.setProgress(35);
    splash.setProgress(50);
    splash.setStatus(QStringLiteral("正在加载软件功能模块--"));
    splash.setStatus(QStringLiteral("正在加载预定信息--"));
    splash.setProgress(65);
    QCoreApplication::processEvents();

    app::CredentialLoad load;
    if (options.loadCredentials) load = options.loadCredentials(state.Services().service);
    bool trialRuns = false;
    if (load.credentials.empty()) {
        ConnectionSetup setup(load, configured, splash, options);
        if (!setup.Run()) return false;
        trialRuns = setup.TrialRuns();
    }
    state.SetCredentials(std::move(load.credentials));

    PrepareWindow(window, splash, trialRuns ? options.trial : nullptr);
    PaintOffScreen(window);
    splash.setProgress(100);
    Pause(options.splashPauseMs);
    splash.close();
    window.show();

    auto* trim = new QTimer(&window);
    QObject::connect(trim, &QTimer::timeout, [] { platform::TrimWorkingSet(); });
    trim->start(3000);
    if (options.restrictToFirstProcessor) platform::RestrictToFirstProcessor();
    return true;
}

}  // namespace velmora::gui
