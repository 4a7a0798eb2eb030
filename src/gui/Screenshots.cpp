#include "gui/Screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QThread>

#include "app/ListFile.h"
#include "gui/CollectPage.h"
#include "gui/CopyJobController.h"
#include "gui/GuiText.h"
#include "gui/MainWindow.h"
#include "platform/Files.h"

namespace velmora::gui {

bool SaveScreenshots(MainWindow& window, const QString& dir) {
    QDir().mkpath(dir);
    const struct {
        int navItem;
        const char* file;
    } shots[] = {{1, "start.png"}, {4, "collect.png"}, {5, "settings.png"}, {6, "help.png"}};
    bool ok = true;
    for (const auto& shot : shots) {
        window.navigate(shot.navItem);
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(40);
        }
        ok = window.grab().save(QDir(dir).filePath(QString::fromLatin1(shot.file))) && ok;
    }
    window.navigate(1);
    return ok;
}

namespace {

void Settle(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(40);
    }
}

// Waits until `done` holds, handling events; false after `seconds`.
template <typename Done>
bool WaitFor(Done done, int seconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// Saves the question box that the next click opens, then answers it.
void AnswerNextQuestion(const QString& file, bool yes, bool& saved) {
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

bool SaveJobScreenshots(MainWindow& window, CopyJobController& controller, const QString& dir,
                        const QString& listFile) {
    std::string bytes;
    if (!platform::ReadFileBytes(ToGbk(listFile), bytes)) return false;
    CollectPage* page = window.collectPage();
    auto* start = page->findChild<QPushButton*>(QStringLiteral("开始"));
    auto* stop = page->findChild<QPushButton*>(QStringLiteral("停止按钮"));
    window.navigate(4);
    const std::vector<app::ItemRow> rows = app::ParseListFile(bytes);
    page->replaceList(rows);
    const QString jobPath = page->savePathBox()->text();
    bool saved = true;
    auto summaryShot = [&](const char* file) {
        if (!WaitFor([&] { return controller.summaryWindow() != nullptr && start->isEnabled(); },
                     120)) {
            return false;
        }
        Settle();
        return controller.summaryWindow()->grab().save(QDir(dir).filePath(QLatin1String(file)));
    };

    start->click();
    saved = summaryShot("summary.png") && saved;
    window.grab().save(QDir(dir).filePath(QStringLiteral("collect-after-job.png")));
    controller.summaryWindow()->close();

    page->replaceList(rows);
    page->setSavePath(jobPath);
    AnswerNextQuestion(QDir(dir).filePath(QStringLiteral("ask-overwrite.png")), false, saved);
    start->click();
    Settle(15);

    page->setSavePath(jobPath + QStringLiteral(".2.csv"));
    start->click();
    WaitFor([&] { return controller.job().State().Succeeded() >= 3; }, 60);
    stop->click();
    Settle();
    AnswerNextQuestion(QDir(dir).filePath(QStringLiteral("ask-continue.png")), true, saved);
    start->click();
    saved = summaryShot("summary-continued.png") && saved;
    controller.summaryWindow()->close();
    return saved;
}

}  // namespace velmora::gui
