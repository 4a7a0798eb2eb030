#include "gui/SummaryWindow.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace velmora::gui {

namespace {

QLabel* Label(const char* name, const QString& text, int x, int y, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(x, y, 500, 24);
    return label;
}

QPushButton* Button(const char* name, const QString& caption, int y, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(SummaryWindow::kSize.width() - 150, y, 140, 26);
    return button;
}

}  // namespace

SummaryWindow::SummaryWindow(int total, int succeeded, int failed, QWidget* parent)
    : SummaryWindow(total, succeeded, failed, Package{}, parent) {}

SummaryWindow::SummaryWindow(int total, int succeeded, int failed, const Package& package,
                             QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName("SummaryWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    // A job that copied nothing has no package to explain: the counts and
    // the cause tell it all.
    const bool failedWrite = !package.written && !package.nothingCopied;
    const QSize size = failedWrite ? kFailureSize : kSize;
    setWindowTitle(package.nothingCopied ? QStringLiteral("没有复制到宝贝")
                   : package.written     ? QStringLiteral("复制完成！")
                                         : QStringLiteral("数据包没有写成！"));
    setFixedSize(size);
    QString firstLine = package.written ? QStringLiteral("复制已经完成：")
                                        : QStringLiteral("复制已经结束，但数据包没有写成！");
    if (!failedWrite && !package.mostCommonCause.isEmpty()) firstLine = package.mostCommonCause;
    Label("透明标签1", firstLine, 8, 8, this)->setToolTip(firstLine);
    Label("透明标签4", QStringLiteral("下载总数： %1").arg(total), 40, 32, this);
    Label("透明标签2", QStringLiteral("成功下载： %1").arg(succeeded), 40, 56, this);
    Label("透明标签3", QStringLiteral("下载失败： %1").arg(failed), 40, 80, this);
    if (failedWrite) {
        // The copied items are not in any file: say where it should have
        // gone and why it did not.
        QLabel* reason = Label("写文件失败",
                               QStringLiteral("文件：%1\n原因：%2").arg(package.path, package.reason),
                               8, 108, this);
        reason->setWordWrap(true);
        reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
        reason->setGeometry(8, 108, kFailureSize.width() - 16, kFailureSize.height() - 116);
        reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    auto* path = new QLabel(this);
    path->setObjectName(QStringLiteral("数据包路径"));
    path->setGeometry(8, 112, kSize.width() - 16, 24);
    // A package that was not written has its path in the reason instead.
    path->setVisible(package.written);
    // Above the labels, whose boxes reach under them.
    auto* open = Button("打开文件夹", QStringLiteral("打开文件夹"), 32, this);
    auto* retry = Button("重新采集失败宝贝", QStringLiteral("重新采集失败宝贝"), 66, this);
    retry->setEnabled(failed > 0);
    // Hidden until the job's package has been checked (a package that was
    // not written has nothing to check).
    auto* check = Label("上传检查", QString(), 8, kCheckTop, this);
    check->setGeometry(8, kCheckTop, kSize.width() - 100, 24);
    check->hide();
    auto* view = new QPushButton(QStringLiteral("查看"), this);
    view->setObjectName(QStringLiteral("查看"));
    view->setGeometry(kSize.width() - 90, kCheckTop - 1, 80, 26);
    view->hide();
    connect(view, &QPushButton::clicked, this, &SummaryWindow::viewCheckClicked);
    connect(open, &QPushButton::clicked, this, &SummaryWindow::openFolderClicked);
    connect(retry, &QPushButton::clicked, this, &SummaryWindow::retryFailedClicked);
    place();
}

void SummaryWindow::place() {
    const QWidget* parent = parentWidget();
    const QWidget* over = parent ? parent->window() : nullptr;
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        move(PlaceOn(screen->availableGeometry(),
                     over && over->isVisible() ? over->frameGeometry() : QRect(), size()));
    }
}

void SummaryWindow::offerConnectionSettings() {
    // At the bottom, below the reason's two lines.
    auto* button = Button("连接设置", QStringLiteral("连接设置…"), height() - 34, this);
    button->raise();
    connect(button, &QPushButton::clicked, this, &SummaryWindow::connectionSettingsClicked);
    button->show();
}

void SummaryWindow::setPackagePath(const QString& path) {
    auto* label = findChild<QLabel*>(QStringLiteral("数据包路径"));
    label->setToolTip(path);
    label->setText(label->fontMetrics().elidedText(QStringLiteral("数据包：") + path,
                                                   Qt::ElideMiddle, label->width()));
}

void SummaryWindow::setUploadCheck(const QString& line, bool findings) {
    auto* label = findChild<QLabel*>(QStringLiteral("上传检查"));
    auto* view = findChild<QPushButton*>(QStringLiteral("查看"));
    label->setText(line);
    label->show();
    // Every item is worth a look, with findings or without.
    view->setToolTip(findings ? QStringLiteral("查看数据包里的每个宝贝和它的问题")
                              : QStringLiteral("查看数据包里的每个宝贝"));
    view->show();
}

void SummaryWindow::setParts(const QStringList& lines) {
    const int top = height() - 4;
    auto* parts = new QLabel(lines.join(QLatin1Char('\n')), this);
    parts->setObjectName(QStringLiteral("数据包列表"));
    parts->setWordWrap(true);
    parts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    parts->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int width = this->width() - 16;
    const int textHeight = parts->heightForWidth(width);
    parts->setGeometry(8, top, width, textHeight);
    parts->show();
    setFixedSize(this->width(), top + textHeight + 8);
    // Grown, it is placed again so that it stays inside the work area.
    place();
}

QPoint SummaryWindow::PlaceOn(const QRect& workArea, const QRect& over, const QSize& window) {
    const QRect centre = over.isEmpty() ? workArea : over;
    QRect placed(QPoint(), window);
    placed.moveCenter(centre.center());
    // Never under the desktop's panels or beyond the screen's edge.
    placed.moveRight(std::min(placed.right(), workArea.right()));
    placed.moveBottom(std::min(placed.bottom(), workArea.bottom()));
    placed.moveLeft(std::max(placed.left(), workArea.left()));
    placed.moveTop(std::max(placed.top(), workArea.top()));
    return placed.topLeft();
}

}  // namespace velmora::gui
