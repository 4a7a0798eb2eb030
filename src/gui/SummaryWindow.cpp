#include "gui/SummaryWindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace velmora::gui {

namespace {

QLabel* Label(const char* name, const QString& text, int x, int y, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(x, y, 500, 24);
    return label;
}

}  // namespace

SummaryWindow::SummaryWindow(int total, int succeeded, int failed, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName("SummaryWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("复制完成！"));
    setFixedSize(kWidth, kHeight);
    Label("透明标签1", QStringLiteral("复制已经完成：\r\n"), 8, 8, this);
    Label("透明标签4", QStringLiteral("下载总数： %1").arg(total), 40, 32, this);
    Label("透明标签2", QStringLiteral("成功下载： %1").arg(succeeded), 40, 56, this);
    Label("透明标签3", QStringLiteral("下载失败： %1").arg(failed), 40, 80, this);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(PlaceOn(screen->geometry().size()));
    }
}

QPoint SummaryWindow::PlaceOn(const QSize& screen) {
    return {screen.width() - kWidth - 10, screen.height() - kHeight - 30};
}

}  // namespace velmora::gui
