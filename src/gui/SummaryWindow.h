#pragma once

#include <QWidget>

class QLabel;

namespace velmora::gui {

// "复制完成！": the counts of the job that just ended, in a small window at the
// bottom right of the screen. Not modal.
class SummaryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 212;
    static constexpr int kHeight = 148;

    SummaryWindow(int total, int succeeded, int failed, QWidget* parent = nullptr);

    // Where the window goes on a screen of this size.
    static QPoint PlaceOn(const QSize& screen);
};

}  // namespace velmora::gui
