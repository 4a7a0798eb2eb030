#include "gui/StartSequence.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/AppState.h"
#include "app/ProgramDir.h"
#include "app/SavePath.h"
#include "app/SettingsFile.h"
#include "gui/CollectPage.h"
#include "gui/Dialogs.h"
#include "gui/GuiText.h"
#include "gui/MainWindow.h"
#include "gui/SettingsPage.h"
#include "gui/SplashWindow.h"
#include "platform/Clock.h"
#include "platform/Process.h"

namespace velmora::gui {
namespace {

void Pause(int ms) {
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

bool RunStartSequence(MainWindow& window, SplashWindow& splash, const StartOptions& options) {
    app::AppState& state = app::State();
    splash.show();
    state.SetServices(app::LoadEndpoints(app::OptionsFilePath()));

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
    if (load.credentials.empty()) {
        const QString failure = QStringLiteral("预定信息 加载失败，请重新启动--");
        splash.setStatus(failure);
        // The seller (or the one who set the program up) needs to know where
        // it looked and what went wrong to mend it.
        QString message = failure;
        if (!load.address.empty()) {
            message += QStringLiteral("\n\n服务地址：%1").arg(FromGbk(load.address));
        }
        const std::string cause = app::CredentialFailureText(load);
        if (!cause.empty()) message += QStringLiteral("\n原因：%1").arg(FromGbk(cause));
        MessageBox::information(&splash, message, QStringLiteral("提示"));
        return false;
    }
    state.SetCredentials(std::move(load.credentials));

    window.showStartBanner();
    window.startBadge();
    window.collectPage()->setSavePath(
        FromGbkPath(app::DefaultSavePath(app::DefaultSaveFolder(), platform::Clock::Now())));
    window.resize(window.width(), 618);
    splash.setProgress(85);

    window.buildNavBar();
    window.settingsPage()->load();
    window.createTrayIcon();
    window.hideTabHeaders();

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
