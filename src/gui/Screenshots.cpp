/*
 * Drives the main window and the windows of a copy job through scripted clicks and saves grabs of
 * each stage as image files in a given folder. Waiting works by pumping the event loop: Settle()
 * runs a few rounds of events with pauses, and WaitFor() polls a condition until a time limit. A
 * question box blocks the click that opens it, so a timer started before the click grabs and
 * answers the box from inside the box's own event loop. The Save… functions return false when a
 * grab could not be saved or a wait ran out, and mostly go on with the remaining steps.
 * DriveShopJob() and WatchSetupWindow() only install timers and return at once.
 */
#include "gui/Screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <functional>

#include "app/ListFile.h"
#include "gui/CollectPage.h"
#include "gui/CopyJobController.h"
#include "gui/GuiText.h"
#include "gui/IntakeController.h"
#include "gui/ItemListModel.h"
#include "gui/MainWindow.h"
#include "gui/CheckFindingsWindow.h"
#include "gui/PackageViewWindow.h"
#include "gui/SetupWindow.h"
#include "gui/SummaryWindow.h"
#include "intake/ListingCrawler.h"
#include "platform/Files.h"

namespace velmora::gui {
namespace {

// Five rounds of events with 40 ms pauses, about 200 ms in all, let layout, repaints and queued
// calls land before a grab.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(40);
    }
}

// The image format follows the file's extension.
bool Save(QWidget& widget, const QString& dir, const QString& file) {
    return widget.grab().save(QDir(dir).filePath(file));
}

// done is tested before any waiting, so a condition that already holds returns true at once. Once
// more than limitMs has passed, the result is false.
bool WaitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        // Events run for up to 20 ms per pass, so queued results from other threads get delivered
        // while waiting.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace

bool SaveScreenshots(MainWindow& window, const QString& dir) {
    QDir().mkpath(dir);
    const struct {
        int navItem;
        const char* file;
    } shots[] = {{1, "start.png"}, {4, "collect.png"}, {5, "settings.png"}, {6, "help.png"}};
    bool ok = true;
    for (const auto& shot : shots) {
        window.navigate(shot.navItem);
        Settle();
        // Save comes before && ok, so every shot is taken even after an earlier one failed.
        ok = Save(window, dir, shot.file) && ok;
    }
    window.navigate(1);
    return ok;
}

namespace {

// Saves the question box that the next click opens, then answers it.
void AnswerNextQuestion(const QString& file, bool yes, bool& saved) {
    // 400 ms after it is started, the click has opened the box and the box's modal loop fires this
    // timer. With no message box active, saved turns false and nothing is answered. saved is
    // captured by reference, so the caller's variable must outlive the timer.
    QTimer::singleShot(400, [file, yes, &saved] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            saved = false;
            return;
        }
        saved = box->grab().save(file) && saved;
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
}

}  // namespace

// Runs four steps: a job to its summary, a rerun into the same file answered No to overwrite, a
// run to a new file stopped after three successes, and a restart answered Yes to continue.
bool SaveAfterJobScreenshots(MainWindow& window, CopyJobController& controller,
                             const QString& dir, const QString& listFile) {
    std::string bytes;
    // An unreadable list file returns false before anything is clicked.
    if (!platform::ReadFileBytes(ToPath(listFile), bytes)) return false;
    CollectPage* page = window.collectPage();
    auto* start = page->findChild<QPushButton*>(QStringLiteral("开始"));
    auto* stop = page->findChild<QPushButton*>(QStringLiteral("停止按钮"));
    window.navigate(4);
    const std::vector<app::ItemRow> rows = app::ParseListFile(bytes);
    page->replaceList(rows);
    // The path the page proposed for the first run, kept so the second run hits an existing file.
    const QString jobPath = page->savePathBox()->text();
    bool saved = true;
    // Waits up to 120 s for a summary window with the start button enabled again, meaning the job
    // is over.
    auto summaryShot = [&](const char* file) {
        if (!WaitFor([&] { return controller.summaryWindow() != nullptr && start->isEnabled(); },
                     120000)) {
            return false;
        }
        Settle();
        return controller.summaryWindow()->grab().save(QDir(dir).filePath(QLatin1String(file)));
    };

    start->click();
    saved = summaryShot("summary.png") && saved;
    // This grab's result does not count toward saved.
    window.grab().save(QDir(dir).filePath(QStringLiteral("collect-after-job.png")));
    controller.summaryWindow()->close();

    page->replaceList(rows);
    page->setSavePath(jobPath);
    AnswerNextQuestion(QDir(dir).filePath(QStringLiteral("ask-overwrite.png")), false, saved);
    start->click();
    // Three Settle() rounds, about 600 ms, give the timer time to answer the overwrite box.
    for (int i = 0; i < 3; ++i) Settle();

    // The new name avoids the overwrite question, for example "job.csv" becomes "job.csv.2.csv".
    page->setSavePath(jobPath + QStringLiteral(".2.csv"));
    start->click();
    // Waits up to 60 s for three items to succeed, ignoring a timeout, then stops the job so the
    // next start asks whether to continue.
    WaitFor([&] { return controller.job().State().Succeeded() >= 3; }, 60000);
    stop->click();
    Settle();
    AnswerNextQuestion(QDir(dir).filePath(QStringLiteral("ask-continue.png")), true, saved);
    start->click();
    saved = summaryShot("summary-continued.png") && saved;
    controller.summaryWindow()->close();
    return saved;
}

namespace {

// "数据包预览" once its package is in and the visible pictures decoded; then
// with the first item's details; then the findings list it opens.
bool SavePackageViewScreenshots(PackageViewWindow* view, const QString& dir, const QString& prefix) {
    // Null when "查看" opened no window.
    if (!view) return false;
    // The read may take up to 20 s. Ten Settle() rounds, about 2 s, follow before the first grab.
    bool ok = WaitFor([view] { return view->loaded(); }, 20000);
    for (int i = 0; i < 10; ++i) Settle();
    ok = Save(*view, dir, prefix + QStringLiteral("package-view.png")) && ok;
    // Shows the current row, which present() set to the first one.
    view->showDetails();
    for (int i = 0; i < 10; ++i) Settle();
    ok = Save(*view, dir, prefix + QStringLiteral("package-view-details.png")) && ok;
    auto* list = view->findChild<QPushButton*>(QStringLiteral("问题列表…"));
    // The button is found by the caption Button() stored as its name. It is disabled when the
    // check has no findings, and then that grab is skipped.
    if (list && list->isEnabled()) {
        list->click();
        Settle();
        if (CheckFindingsWindow* findings = view->findingsWindow()) {
            ok = Save(*findings, dir, prefix + QStringLiteral("check-findings.png")) && ok;
            findings->close();
        }
    }
    // Closing deletes the window.
    view->close();
    return ok;
}

}  // namespace

bool SaveJobScreenshots(MainWindow& window, CopyJobController& job, const QString& shopAddress,
                        const QString& dir, const QString& prefix) {
    QDir().mkpath(dir);
    CollectPage* page = window.collectPage();
    window.navigate(4);
    page->addressBox()->setText(shopAddress);
    page->findChild<QPushButton*>(QStringLiteral("添加到列表"))->click();
    // The crawl is caught running when it can be; a fast one is over first.
    WaitFor([&] { return page->crawlBusy()->isVisible() && page->model()->rowCount() > 0; },
            20000);
    bool ok = true;
    Settle();
    // Saved also when a fast crawl was over before it could be seen running.
    ok = Save(window, dir, prefix + QStringLiteral("crawl.png")) && ok;
    // The copy starts only after every crawler thread has ended, with a 60 s limit.
    ok = WaitFor([] { return intake::RunningCrawlerThreads() == 0; }, 60000) && ok;
    Settle();
    page->findChild<QPushButton*>(QStringLiteral("开始"))->click();
    ok = WaitFor([&] { return job.summaryWindow() != nullptr; }, 120000) && ok;
    Settle();
    ok = Save(window, dir, prefix + QStringLiteral("job.png")) && ok;
    if (SummaryWindow* summary = job.summaryWindow()) {
        ok = Save(*summary, dir, prefix + QStringLiteral("summary.png")) && ok;
        // The package as "查看" shows it, and the check's findings from there.
        auto* view = summary->findChild<QPushButton*>(QStringLiteral("查看"));
        if (view && view->isEnabled()) {
            view->click();
            ok = SavePackageViewScreenshots(job.packageViewWindow(), dir, prefix) && ok;
        }
        // With a prefix the summary stays open, because SaveTrialScreenshots() goes on to use it.
        if (prefix.isEmpty()) summary->close();
    }
    return ok;
}

bool SaveTrialScreenshots(MainWindow& window, CopyJobController& job, const QString& shopAddress,
                          const QString& dir) {
    QDir().mkpath(dir);
    window.navigate(4);
    Settle();
    bool ok = Save(window, dir, QStringLiteral("trial-collect.png"));
    ok = SaveJobScreenshots(window, job, shopAddress, dir, QStringLiteral("trial-")) && ok;
    SummaryWindow* summary = job.summaryWindow();
    // Without a summary window the run fails whatever the earlier grabs returned.
    if (!summary) return false;
    // The opener runs on its own; a failure shows its message, in a box of
    // its own event loop: a timer saves the box and closes it. The desktop's
    // own opener can take seconds to give up where no file manager is
    // installed.
    bool failed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            Save(*box, dir, QStringLiteral("trial-open-folder-failed.png"));
            failed = true;
            box->close();
        }
    });
    // Polls every 100 ms. It fires inside the modal box's own loop, which is how the box gets
    // grabbed and closed.
    watch.start(100);
    summary->findChild<QPushButton*>(QStringLiteral("打开文件夹"))->click();
    // Gives the opener up to 25 Settle() rounds, about 5 s, and stops early once a box was
    // handled.
    for (int i = 0; i < 25 && !failed; ++i) Settle();
    watch.stop();
    // A message box means the folder could not be opened, so the run counts as failed.
    if (failed) ok = false;
    summary->close();
    return ok;
}

// Returns at once. A timer parented to the window does the work and ends the application's event
// loop with 0 once the job's summary is up.
void DriveShopJob(MainWindow& window, CopyJobController& job, const QString& shopAddress) {
    CollectPage* page = window.collectPage();
    auto* intake = page->findChild<IntakeController*>();
    auto* start = page->findChild<QPushButton*>(QStringLiteral("开始"));
    window.navigate(4);
    page->addressBox()->setText(shopAddress);
    page->findChild<QPushButton*>(QStringLiteral("添加到列表"))->click();
    auto* poll = new QTimer(&window);
    // Shared so the copied, non-mutable lambda can flip the flag and keep it between ticks.
    auto copying = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, &window, [=, &job] {
        if (!*copying) {
            // Starts the copy only when intake is idle, no crawler thread runs and the log
            // contains "宝贝下载完成".
            if (intake->busy() || intake::RunningCrawlerThreads() > 0 ||
                !page->fullLog().contains(QStringLiteral("宝贝下载完成"))) {
                return;
            }
            *copying = true;
            start->click();
            return;
        }
        // The job is done once a summary exists and the start button is enabled again.
        if (job.summaryWindow() && start->isEnabled()) {
            poll->stop();
            QCoreApplication::exit(0);
        }
    });
    poll->start(100);
}

// The returned object owns the timer, so destroying it ends the watch. The timer stops at the
// first SetupWindow it sees, so only one window is handled.
std::unique_ptr<QObject> WatchSetupWindow(const QString& dir, bool chooseTrial) {
    auto watch = std::make_unique<QObject>();
    auto* timer = new QTimer(watch.get());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, [timer, dir, chooseTrial] {
        auto* setup = qobject_cast<SetupWindow*>(QApplication::activeModalWidget());
        if (!setup) return;
        timer->stop();
        Settle();
        // chooseTrial picks both the file name and the button: "离线试用" for the trial, "退出"
        // otherwise.
        setup->grab().save(QDir(dir).filePath(chooseTrial ? QStringLiteral("setup.png")
                                                          : QStringLiteral("start-failed.png")));
        setup->findChild<QPushButton*>(chooseTrial ? QStringLiteral("离线试用")
                                                   : QStringLiteral("退出"))
            ->click();
    });
    timer->start();
    return watch;
}

}  // namespace velmora::gui
