/*
 * Builds the frameless splash window: a fixed 460×280 picture on top, a centred status line, and a
 * row holding a 0–100 progress bar and a cancel button that starts hidden. The setters write
 * straight into these child widgets and the getters read them back, so status() and progress()
 * report exactly what is shown.
 */
#include "gui/SplashWindow.h"

#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::gui {

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("SplashWindow");
    // Not shown (no frame); names the window for the desktop's lists and
    // for bench/gui/wm-ping-credentials.sh.
    setWindowTitle(QStringLiteral("Velmora 启动"));
    // The height is the layout's sum: the 280 picture, 4 spacing, the status line's 16 minimum, 4
    // spacing, the 24-high bar row and the 6 bottom margin give 334.
    resize(460, 334);

    auto* picture = new QLabel(this);
    picture->setObjectName("图片框");
    picture->setPixmap(QPixmap(":/pictures/splash.png"));
    picture->setFixedSize(460, 280);
    picture->setScaledContents(true);

    status_ = new QLabel(this);
    status_->setObjectName("状态");
    status_->setAlignment(Qt::AlignCenter);
    status_->setMinimumSize(320, 16);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("进度条");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(24);

    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("取消"));
    cancel_->setFixedHeight(24);
    // Only setWaiting shows it; while hidden, the progress bar takes the whole row.
    cancel_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(4);
    layout->addWidget(picture);
    layout->addWidget(status_, 0, Qt::AlignHCenter);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 0, 17, 0);
    bar->addWidget(progress_);
    bar->addWidget(cancel_);
    layout->addLayout(bar);
}

void SplashWindow::setWaiting(bool waiting) {
    cancel_->setVisible(waiting);
}

void SplashWindow::setStatus(const QString& text) {
    status_->setText(text);
}
void SplashWindow::setProgress(int value) {
    progress_->setValue(value);
}
QString SplashWindow::status() const {
    return status_->text();
}
int SplashWindow::progress() const {
    return progress_->value();
}

}  // namespace velmora::gui
