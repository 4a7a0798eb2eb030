#pragma once

#include <QWidget>
#include <vector>

#include "app/ItemList.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace velmora::gui {

class ItemListModel;

// Page "采集": the address row, the save-path row, the item list panel
// (图片框1) with its commands, and the activity log (编辑框2).
class CollectPage : public QWidget {
    Q_OBJECT
public:
    // A fixed shop page that 按钮9 puts into the address box.
    static const QString kSampleShopAddress;

    explicit CollectPage(QWidget* parent = nullptr);

    QLabel* addressLabel() const { return addressLabel_; }
    QLineEdit* addressBox() const { return addressBox_; }
    QLineEdit* savePathBox() const { return savePathBox_; }
    QTableView* listView() const { return listView_; }
    QMenu* listMenu() const { return listMenu_; }
    ItemListModel* model() const { return model_; }
    // 进度条1: items finished out of the job's total.
    QProgressBar* progressBar() const { return progress_; }

    // Puts a path into 编辑框3 and splits it into SaveDir and SaveBaseName.
    void setSavePath(const QString& path);
    // Puts these rows in place of the whole list.
    void replaceList(std::vector<app::ItemRow> rows);
    // Appends one whole log line at the end of 编辑框2.
    void appendLog(const QString& line);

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
    void putSampleAddress();

signals:
    // Handled by the intake and the copy job.
    void addToListClicked();
    void startJobClicked();
    void pauseJobClicked();
    void stopJobClicked();
    void summaryClicked();

private:
    void updateRowCount();
    QString currentCell(int column) const;

    QLabel* addressLabel_;
    QLineEdit* addressBox_;
    QLineEdit* savePathBox_;
    QTableView* listView_;
    QLabel* rowCount_;
    QMenu* listMenu_;
    QPlainTextEdit* log_;
    QProgressBar* progress_;
    ItemListModel* model_;
};

}  // namespace velmora::gui
