#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QProgressBar;

namespace velmora::gui {

// Shown while the program starts: a picture, a status line and the progress,
// and while it waits for the service "取消", which ends the wait.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);

    void setStatus(const QString& text);
    void setProgress(int value);
    QString status() const;
    int progress() const;
    // Shows "取消" (and the status) while the credentials are being fetched.
    void setWaiting(bool waiting);
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* cancel_;
};

}  // namespace velmora::gui
