#include "gui/StartSequence.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPushButton>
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
#include "gui/ConnectionSetup.h"
#include "gui/CredentialWait.h"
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
void PrepareWindow(MainWindow& window, SplashWindow& splash, const OfflineTrial* trial,
                   bool lastChoice) {
    window.showStartBanner();
    window.startBadge();
    window.collectPage()->setSavePath(FromPath(
        app::DefaultSavePath(app::DefaultSaveFolder(UsualSaveFolder()), platform::Clock::Now())));
    window.resize(window.width(), 618);
    splash.setProgress(85);

    window.buildNavBar();
    window.settingsPage()->load();
    if (lastChoice) app::LogLine(platform::Gbk("  离线试用（上次的选择）\r\n"));
    ShowTrialMode(window, trial);
    // Said on page "开始" too, beside "连接设置…", the way back to a service.
    if (lastChoice) {
        window.setTrialShops(trial->shopAddresses(), QStringLiteral("离线试用（上次的选择）"));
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

    // Off the GUI thread: the splash paints, moves and answers the desktop
    // however long the service takes, and "取消" ends the wait.
    splash.setStatus(QStringLiteral("正在连接服务…"));
    splash.setWaiting(true);
    app::CredentialLoad load =
        LoadOffThread(options.loadCredentials, state.Services().service, splash.cancelButton());
    splash.setWaiting(false);
    bool trialRuns = false;
    bool lastChoice = false;
    if (load.credentials.empty()) {
        ConnectionSetup setup(configured, options, false);
        setup.useSplash(&splash);
        // The last run was a trial: no greeting with an error, the trial
        // again (the seller reaches "连接设置…" from the window).
        app::CredentialLoad trialLoad;
        lastChoice = options.trial && LastChoiceWasTrial() && setup.StartTrial(trialLoad);
        if (lastChoice) {
            load = std::move(trialLoad);
        } else {
            splash.setStatus(kLoadFailed);
            splash.hide();
            if (!setup.Run(load)) return false;
            splash.show();
        }
        trialRuns = setup.TrialRuns();
    }
    state.SetCredentials(std::move(load.credentials));

    PrepareWindow(window, splash, trialRuns ? options.trial : nullptr, lastChoice);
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
