#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velmora::gui {

// "复制完成！": the counts of the job that just ended, where its package is,
// and the two ways on from there ("打开文件夹" beside the counts, and
// "重新采集失败宝贝" when items failed), in a small window at the bottom
// right of the screen. Not modal.
class SummaryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 148;

    SummaryWindow(int total, int succeeded, int failed, QWidget* parent = nullptr);

    // The package's path, shown under the counts (the whole path as tip).
    void setPackagePath(const QString& path);

    // Where the window goes on a screen of this size.
    static QPoint PlaceOn(const QSize& screen);

signals:
    void openFolderClicked();
    void retryFailedClicked();
};

}  // namespace velmora::gui
