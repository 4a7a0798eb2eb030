#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/CredentialDocument.h"
#include "app/ProgramDir.h"
#include "gui/ConnectionSetup.h"
#include "gui/CopyJobController.h"
#include "gui/GuiHost.h"
#include "gui/GuiText.h"
#include "gui/MainWindow.h"
#include "gui/OfflineTrial.h"
#include "gui/PackageViewWindow.h"
#include "gui/Screenshots.h"
#include "gui/SingleInstance.h"
#include "gui/SplashWindow.h"
#include "gui/StartSequence.h"
#include "gui/Translations.h"
#include "gui/WidgetMap.h"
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

// A later start of the program (menu, command line) comes here: the window
// in front, out of the tray; during the start the splash or the set-up
// window. Its packages are opened by the caller once the program has started.
void BringForward(velmora::gui::MainWindow& window, bool started) {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    } else if (started) {
        window.restoreFromTray();
    } else if (QWidget* active = QApplication::activeWindow()) {
        active->raise();
    }
}

struct LaterStarts {
    bool started = false;
    QStringList beforeStart;  // arguments of those that came before it
};

// Later starts while the program runs: the window comes forward and a
// package among their arguments opens in "数据包预览" over it; during the
// start the packages wait until the main window is there.
void ListenToLaterStarts(velmora::gui::SingleInstance& instance, velmora::gui::MainWindow& window,
                         LaterStarts& later) {
    QObject::connect(&instance, &velmora::gui::SingleInstance::startedAgain, &window,
                     [&window, &later](const QStringList& arguments) {
                         BringForward(window, later.started);
                         if (later.started) {
                             velmora::gui::PackageViewWindow::OpenArguments(arguments);
                         } else {
                             later.beforeStart << arguments;
                         }
                     });
}

// "连接设置…" from page "配置", the trial's shops and a refused-key summary.
void OfferConnectionSettings(velmora::gui::MainWindow& window,
                             velmora::gui::CopyJobController& copyJob,
                             const velmora::gui::StartOptions& options) {
    auto changeConnection = [&window, &options] {
        velmora::gui::ChangeConnection(window, options);
    };
    QObject::connect(&window, &velmora::gui::MainWindow::connectionSettingsRequested, &window,
                     changeConnection);
    QObject::connect(&copyJob, &velmora::gui::CopyJobController::connectionSettingsRequested,
                     &window, changeConnection);
}

// Documentation aid: the pictures of VELMORA_SCREENSHOTS (the trial's, or
// the pages' and those of VELMORA_SCREENSHOT_SHOP and _LIST).
bool SaveDocumentationPictures(velmora::gui::MainWindow& window,
                               velmora::gui::CopyJobController& copyJob,
                               const velmora::gui::OfflineTrial& trial,
                               const QString& screenshots) {
    if (trial.running()) {
        return velmora::gui::SaveTrialScreenshots(window, copyJob, trial.shopAddresses().value(0),
                                                  screenshots);
    }
    bool saved = velmora::gui::SaveScreenshots(window, screenshots);
    const QString shop = qEnvironmentVariable("VELMORA_SCREENSHOT_SHOP");
    if (!shop.isEmpty()) {
        saved = velmora::gui::SaveJobScreenshots(window, copyJob, shop, screenshots) && saved;
    }
    const QString jobList = qEnvironmentVariable("VELMORA_SCREENSHOT_LIST");
    if (!jobList.isEmpty()) {
        saved =
            velmora::gui::SaveAfterJobScreenshots(window, copyJob, screenshots, jobList) && saved;
    }
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    // A file size limit makes the write that passes it fail (and the file
    // stay as it was) instead of killing the program mid-job.
    std::signal(SIGXFSZ, SIG_IGN);
    velmora::platform::LowerWorkThreads();
    QApplication app(argc, argv);
    SetUpApplication(app);

    // One program per user and program folder: a second start hands its
    // arguments over and ends.
    velmora::gui::SingleInstance instance(velmora::gui::FromPath(
        std::filesystem::weakly_canonical(velmora::app::ProgramDirectory())));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (instance.handOver(arguments)) return 0;
    if (!instance.listen()) {
        if (instance.handOver(arguments)) return 0;
        std::fprintf(stderr,
                     "velmora: cannot listen for later starts; they open windows of their own\n");
    }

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
    // Test aid: where the controls are, for the desktop walk.
    std::unique_ptr<QObject> widgetMap;
    if (const QString map = qEnvironmentVariable("VELMORA_WIDGET_MAP"); !map.isEmpty()) {
        widgetMap = velmora::gui::PublishWidgetMap(map);
    }
    LaterStarts later;
    ListenToLaterStarts(instance, window, later);
    if (!velmora::gui::RunStartSequence(window, splash, options)) return 0;
    later.started = true;
    startWatch.reset();
    OfferConnectionSettings(window, copyJob, options);

    if (!screenshots.isEmpty()) {
        const bool saved = SaveDocumentationPictures(window, copyJob, trial, screenshots);
        trial.stop();
        std::fflush(nullptr);
        std::_Exit(saved ? 0 : 1);
    }

    // `velmora PACKAGE.csv`: the package in "数据包预览" over the main window.
    velmora::gui::PackageViewWindow::OpenArguments(arguments + later.beforeStart);

    // Measurement aid: a shop read and copied through the event loop.
    const QString driven = qEnvironmentVariable("VELMORA_DRIVE_SHOP");
    if (!driven.isEmpty()) velmora::gui::DriveShopJob(window, copyJob, driven);

    const int code = app.exec();
    trial.stop();
    // Ending does not wait for running workers.
    std::fflush(nullptr);
    std::_Exit(code);
}
