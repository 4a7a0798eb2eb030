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
    : SummaryWindow(total, succeeded, failed, Package{}, parent) {}

SummaryWindow::SummaryWindow(int total, int succeeded, int failed, const Package& package,
                             QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName("SummaryWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    const QSize size = package.written ? QSize(kWidth, kHeight)
                                       : QSize(kFailureWidth, kFailureHeight);
    setWindowTitle(package.written ? QStringLiteral("复制完成！")
                                   : QStringLiteral("数据包没有写成！"));
    setFixedSize(size);
    Label("透明标签1",
          package.written ? QStringLiteral("复制已经完成：\r\n")
                          : QStringLiteral("复制已经结束，但数据包没有写成！"),
          8, 8, this);
    Label("透明标签4", QStringLiteral("下载总数： %1").arg(total), 40, 32, this);
    Label("透明标签2", QStringLiteral("成功下载： %1").arg(succeeded), 40, 56, this);
    Label("透明标签3", QStringLiteral("下载失败： %1").arg(failed), 40, 80, this);
    if (!package.written) {
        // The copied items are not in any file: say where it should have
        // gone and why it did not.
        QLabel* reason = Label("写文件失败",
                               QStringLiteral("文件：%1\n原因：%2").arg(package.path, package.reason),
                               8, 108, this);
        reason->setWordWrap(true);
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        reason->setGeometry(8, 108, kFailureWidth - 16, kFailureHeight - 116);
        reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(PlaceOn(screen->geometry().size(), size));
    }
}

QPoint SummaryWindow::PlaceOn(const QSize& screen, const QSize& window) {
    return {screen.width() - window.width() - 10, screen.height() - window.height() - 30};
}

}  // namespace velmora::gui
