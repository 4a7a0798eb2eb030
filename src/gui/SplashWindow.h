#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace velmora::gui {

// Shown while the program starts: a picture, a status line and the progress.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(QWidget* parent = nullptr);

    void setStatus(const QString& text);
    void setProgress(int value);
    QString status() const;
    int progress() const;

private:
    QLabel* status_;
    QProgressBar* progress_;
};

}  // namespace velmora::gui
