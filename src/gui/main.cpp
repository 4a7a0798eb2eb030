#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/CredentialDocument.h"
#include "gui/CopyJobController.h"
#include "gui/GuiHost.h"
#include "gui/MainWindow.h"
#include "gui/OfflineTrial.h"
#include "gui/PackageViewWindow.h"
#include "gui/Screenshots.h"
#include "gui/SplashWindow.h"
#include "gui/StartSequence.h"
#include "gui/Translations.h"
#include "platform/Host.h"
#include "platform/Process.h"

namespace {

void SetUpApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // Lets the desktop match the window to the installed menu entry (its
    // icon and name in the task bar, on Wayland as well).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.Velmora"));
    // Every window of the program, its boxes and dialogs included.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/velmora.png")));
    // Hidden in the tray the program keeps running until "退出程序".
    QApplication::setQuitOnLastWindowClosed(false);
    if (!velmora::gui::InstallChineseQtTexts(app)) {
        std::fprintf(stderr,
                     "velmora: Qt's Chinese texts (qtbase_zh_CN.qm, Debian package "
                     "qt6-translations-l10n) were not found; Qt's own buttons stay English\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A file size limit makes the write that passes it fail (and the file
    // stay as it was) instead of killing the program mid-job.
    std::signal(SIGXFSZ, SIG_IGN);
    velmora::platform::LowerWorkThreads();
    QApplication app(argc, argv);
    SetUpApplication(app);

    velmora::gui::MainWindow window;
    velmora::gui::GuiHost host(&window);
    velmora::platform::SetHost(&host);
    velmora::gui::CopyJobController copyJob(window.collectPage());
    QObject::connect(&window, &velmora::gui::MainWindow::exitRequested, &app,
                     [] { QCoreApplication::exit(0); });

    velmora::gui::SplashWindow splash;
    // The offline trial's simulator runs until the program ends.
    velmora::gui::OfflineTrial trial;
    velmora::gui::StartOptions options;
    options.trial = &trial;
    options.loadCredentials = [](const std::string& serviceBase) {
        return velmora::app::LoadCredentialsExplained(serviceBase);
    };
    // Documentation aid: with VELMORA_SCREENSHOTS set, save a picture of each
    // page into that folder and end (or of the set-up window, when no
    // credentials load: then "离线试用" is chosen with
    // VELMORA_SCREENSHOT_SETUP=trial, else "退出").
    const QString screenshots = qEnvironmentVariable("VELMORA_SCREENSHOTS");
    std::unique_ptr<QObject> startWatch;
    if (!screenshots.isEmpty()) {
        startWatch = velmora::gui::WatchSetupWindow(
            screenshots, qEnvironmentVariable("VELMORA_SCREENSHOT_SETUP") == QLatin1String("trial"));
    }
    if (!velmora::gui::RunStartSequence(window, splash, options)) return 0;
    startWatch.reset();

    if (!screenshots.isEmpty()) {
        bool saved = true;
        if (trial.running()) {
            saved = velmora::gui::SaveTrialScreenshots(window, copyJob,
                                                       trial.shopAddresses().value(0), screenshots);
        } else {
            saved = velmora::gui::SaveScreenshots(window, screenshots);
            const QString shop = qEnvironmentVariable("VELMORA_SCREENSHOT_SHOP");
            if (!shop.isEmpty()) {
                saved = velmora::gui::SaveJobScreenshots(window, copyJob, shop, screenshots) && saved;
            }
            const QString jobList = qEnvironmentVariable("VELMORA_SCREENSHOT_LIST");
            if (!jobList.isEmpty()) {
                saved = velmora::gui::SaveAfterJobScreenshots(window, copyJob, screenshots, jobList) &&
                        saved;
            }
        }
        trial.stop();
        std::fflush(nullptr);
        std::_Exit(saved ? 0 : 1);
    }

    // `velmora PACKAGE.csv`: the package in "数据包预览" over the main window.
    velmora::gui::PackageViewWindow::OpenArguments(QApplication::arguments().mid(1));

    // Measurement aid: a shop read and copied through the event loop.
    const QString driven = qEnvironmentVariable("VELMORA_DRIVE_SHOP");
    if (!driven.isEmpty()) velmora::gui::DriveShopJob(window, copyJob, driven);

    const int code = app.exec();
    trial.stop();
    // Ending does not wait for running workers.
    std::fflush(nullptr);
    std::_Exit(code);
}
