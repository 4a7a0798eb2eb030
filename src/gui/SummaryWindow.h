#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace velmora::gui {

// "复制完成！": the counts of the job that just ended, in a small window at the
// bottom right of the screen. Not modal. When the data package could not be
// written the window says so instead of the success text, with the path and
// the reason, and grows to show them.
class SummaryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 212;
    static constexpr int kHeight = 148;
    static constexpr int kFailureWidth = 420;
    static constexpr int kFailureHeight = 230;

    // What became of the package file.
    struct Package {
        bool written = true;
        QString path;
        QString reason;
    };

    SummaryWindow(int total, int succeeded, int failed, QWidget* parent = nullptr);
    SummaryWindow(int total, int succeeded, int failed, const Package& package,
                  QWidget* parent = nullptr);

    // Where a window of this size goes on a screen of that size.
    static QPoint PlaceOn(const QSize& screen, const QSize& window = {kWidth, kHeight});
};

}  // namespace velmora::gui
