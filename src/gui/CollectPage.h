#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "app/ItemList.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QVBoxLayout;

namespace velmora::gui {

class ItemListModel;
class LogModel;

// Page "采集": the address row, the save-path row, the item list panel
// (图片框1) with its commands, the progress row, and the activity log (编辑框2).
class CollectPage : public QWidget {
    Q_OBJECT
public:
    // A fixed shop page that 按钮9 puts into the address box.
    static const QString kSampleShopAddress;
    // What "示例地址" fills in: kSampleShopAddress, or a shop of the offline
    // trial while it runs (empty: kSampleShopAddress again).
    void setSampleAddress(const QString& address);
    QString sampleAddress() const { return sample_; }
    // The log view shows at most this many of the latest lines, so adding a
    // line costs the same however long the job has run; the whole log stays
    // available to "保存记录" and "复制全部记录".
    static constexpr int kLogLinesShown = 2000;

    explicit CollectPage(QWidget* parent = nullptr);

    QLabel* addressLabel() const { return addressLabel_; }
    QLineEdit* addressBox() const { return addressBox_; }
    QLineEdit* savePathBox() const { return savePathBox_; }
    QTableView* listView() const { return listView_; }
    QMenu* listMenu() const { return listMenu_; }
    ItemListModel* model() const { return model_; }
    // 进度条1: the items copied into the package out of the job's total.
    QProgressBar* progressBar() const { return progress_; }
    // Beside the bar: "成功 x / 失败 y" of the current or last job.
    QLabel* progressCounts() const { return progressCounts_; }
    // The busy indicator and the pages read of running crawls.
    QProgressBar* crawlBusy() const { return crawlBusy_; }
    QLabel* crawlPages() const { return crawlPages_; }
    // 编辑框2: the latest kLogLinesShown lines, one row each.
    QListView* logView() const { return log_; }
    // The lines shown, each followed by "\n".
    QString shownLog() const;
    // The log view's menu: copy the selected lines, select all, copy the
    // whole log, "保存记录", "清空".
    QMenu* createLogMenu();

    // Puts a path into 编辑框3 and splits it into SaveDir and SaveBaseName.
    void setSavePath(const QString& path);
    // Puts these rows in place of the whole list.
    void replaceList(std::vector<app::ItemRow> rows);
    // Appends whole log lines at the end of 编辑框2.
    void appendLog(const QString& lines);
    // Every line logged since the start or the last "清空", line ends as
    // shown ("\n").
    QString fullLog() const { return fullLog_; }

    // "停止" serves a running copy job, else running crawls; it is enabled
    // while either runs.
    void setJobActive(bool active);
    void setCrawlActive(bool active);

public slots:
    void deleteSelectedRows();
    void clearList();
    void importList();
    void exportList();
    void openInSpreadsheet();
    void openCurrentAddress();
    void copyCurrentAddress();
    void copyCurrentName();
    void changeSavePath();
    // "打开数据包…": a package chosen in the file dialog, in "数据包预览".
    void openPackage();
    void putSampleAddress();
    void clearLog();
    void saveLog();
    void copyLog();
    void copySelectedLog();

signals:
    // Handled by the intake and the copy job.
    void addToListClicked();
    void startJobClicked();
    void pauseJobClicked();
    void stopJobClicked();
    void stopCrawlClicked();
    void summaryClicked();
    // "清空" emptied the list.
    void listCleared();

private:
    // The page's parts, top to bottom.
    QGridLayout* buildAddressRows();
    QWidget* buildListPanel();
    void buildListView(QWidget* panel);
    // The count and the buttons beside the list, and the two narrow buttons
    // ("统计", "示例地址") the panel places on either side of them.
    struct ListCommands {
        QVBoxLayout* column;
        QPushButton* summary;
        QPushButton* sample;
    };
    ListCommands buildListCommands(QWidget* panel);
    void buildListMenu();
    QHBoxLayout* buildProgressRow();
    QTabWidget* buildLogTabs();
    void updateRowCount();
    void updateStopButton();
    QString currentCell(int column) const;

    QLabel* addressLabel_;
    QLineEdit* addressBox_;
    QString sample_ = kSampleShopAddress;
    QPushButton* sampleButton_ = nullptr;
    QLineEdit* savePathBox_;
    QTableView* listView_;
    QLabel* rowCount_;
    QMenu* listMenu_;
    QListView* log_;
    LogModel* logLines_;
    QProgressBar* progress_;
    QLabel* progressCounts_;
    QProgressBar* crawlBusy_;
    QLabel* crawlPages_;
    QPushButton* stop_;
    ItemListModel* model_;
    QString fullLog_;
    bool jobActive_ = false;
    bool crawlActive_ = false;
};

}  // namespace velmora::gui
