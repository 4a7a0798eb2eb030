#include "gui/Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <functional>

#include "gui/CollectPage.h"
#include "gui/CopyJobController.h"
#include "gui/ItemListModel.h"
#include "gui/MainWindow.h"
#include "gui/SummaryWindow.h"
#include "intake/ListingCrawler.h"

namespace velmora::gui {
namespace {

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(40);
    }
}

bool Save(QWidget& widget, const QString& dir, const char* file) {
    return widget.grab().save(QDir(dir).filePath(QString::fromLatin1(file)));
}

bool WaitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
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
        ok = Save(window, dir, shot.file) && ok;
    }
    window.navigate(1);
    return ok;
}

bool SaveJobScreenshots(MainWindow& window, CopyJobController& job, const QString& shopAddress,
                        const QString& dir) {
    QDir().mkpath(dir);
    CollectPage* page = window.collectPage();
    window.navigate(4);
    page->addressBox()->setText(shopAddress);
    page->findChild<QPushButton*>(QStringLiteral("添加到列表"))->click();
    bool ok = WaitFor([&] { return page->crawlBusy()->isVisible() && page->model()->rowCount() > 0; },
                      20000);
    Settle();
    ok = ok && Save(window, dir, "crawl.png");
    ok = WaitFor([] { return intake::RunningCrawlerThreads() == 0; }, 60000) && ok;
    Settle();
    page->findChild<QPushButton*>(QStringLiteral("开始"))->click();
    ok = WaitFor([&] { return job.summaryWindow() != nullptr; }, 120000) && ok;
    Settle();
    ok = ok && Save(window, dir, "job.png");
    if (SummaryWindow* summary = job.summaryWindow()) {
        ok = Save(*summary, dir, "summary.png") && ok;
        summary->close();
    }
    return ok;
}

}  // namespace velmora::gui
