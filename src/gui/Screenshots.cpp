#include "gui/Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QThread>

#include "gui/MainWindow.h"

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

}  // namespace velmora::gui
