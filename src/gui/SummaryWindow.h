#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace velmora::gui {

// "复制完成！": the counts of the job that just ended, where its package is,
// and the two ways on from there ("打开文件夹" beside the counts, and
// "重新采集失败宝贝" when items failed), in a small window centred on the
// main window, inside the screen's work area. Not modal. When the data package could not be
// written the window says so instead of the success text, with the path and
// the reason, and grows to show them.
class SummaryWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kSize{400, 176};
    // Room for the path and the reason when the package was not written.
    static constexpr QSize kFailureSize{420, 230};
    // Where the line of the package's upload check goes.
    static constexpr int kCheckTop = 140;

    // What became of the package file.
    struct Package {
        bool written = true;
        QString path;
        QString reason;
        // No record was written, so no package either: the title says so
        // ("没有复制到宝贝") instead of "复制完成！".
        bool nothingCopied = false;
        // "最常见原因：…（N 个）" when items failed: the first line.
        QString mostCommonCause;
    };

    SummaryWindow(int total, int succeeded, int failed, QWidget* parent = nullptr);
    SummaryWindow(int total, int succeeded, int failed, const Package& package,
                  QWidget* parent = nullptr);

    // The package's path, shown under the counts (the whole path as tip).
    void setPackagePath(const QString& path);
    // "上传检查：M 个宝贝有问题" under the path, with "查看", which opens
    // the package's items with their findings.
    void setUploadCheck(const QString& line, bool findings);
    // A split job: one line per package (its counts and upload check)
    // under the counts; the window grows to hold them.
    void setParts(const QStringList& lines);

    // Every credential was refused: "连接设置…" beside the reason.
    void offerConnectionSettings();

    // Where a window of this size goes: centred on `over` (the work area
    // when empty), moved inside the work area.
    static QPoint PlaceOn(const QRect& workArea, const QRect& over, const QSize& window = kSize);

signals:
    void openFolderClicked();
    void retryFailedClicked();
    void viewCheckClicked();
    void connectionSettingsClicked();

private:
    // Centred on the window it belongs to, inside the screen's work area.
    void place();
};

}  // namespace velmora::gui
