#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "copyjob/PackageView.h"
#include "gui/CheckFindingsWindow.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableView;

namespace velmora::gui {

class PackageItemPanel;
class PackageViewFilter;
class PackageViewModel;
class ThumbnailCache;

// "数据包预览": every item of a data package in a table (main picture,
// title, price, quantity, pictures there / named, the check's findings in
// red), with a filter for items with findings, a search over titles and
// IDs, and a side panel with one item's pictures, SKUs and description.
// The package is read on a thread of its own. Not modal; deletes itself
// when closed.
class PackageViewWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kThumbnail{48, 48};

    explicit PackageViewWindow(QWidget* parent = nullptr);
    ~PackageViewWindow() override;

    // Opens a window for the package at `path` and starts reading it.
    static PackageViewWindow* Open(const QString& path);
    // "打开数据包…": asks for a package file, then opens it.
    static PackageViewWindow* Choose(QWidget* parent, const QString& folder = {});
    // `velmora PACKAGE.csv …`: a window for each argument that is not an option.
    static void OpenArguments(const QStringList& arguments);

    // Reads the package at `path` (off the GUI thread) and shows it.
    void load(const QString& path);
    // True once the package is in (or failed to come in).
    bool loaded() const { return loaded_; }

    QTableView* table() const { return table_; }
    PackageViewModel* model() const { return model_; }
    PackageViewFilter* filter() const { return filter_; }
    PackageItemPanel* panel() const { return panel_; }
    QLabel* status() const { return status_; }
    // The check's findings as a table, once "问题列表…" opened it.
    CheckFindingsWindow* findingsWindow() const { return findingsWindow_; }

public slots:
    // The item of the table's current row in the side panel.
    void showDetails();
    void openPictureFolder();

private:
    void buildTable();
    void buildBar();
    void present(const QString& path, std::shared_ptr<const copyjob::PackageView> package);
    void updateStatus();
    void escape();

    ThumbnailCache* rowPictures_;
    ThumbnailCache* panelPictures_;
    PackageViewModel* model_;
    PackageViewFilter* filter_;
    QLineEdit* search_ = nullptr;
    QCheckBox* onlyProblems_ = nullptr;
    QPushButton* findings_ = nullptr;
    QPushButton* folder_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* failure_ = nullptr;
    QTableView* table_;
    PackageItemPanel* panel_;
    QSplitter* splitter_;
    QString path_;
    bool loaded_ = false;
    // The newest read: an older one that ends later is dropped.
    int reads_ = 0;
    QPointer<CheckFindingsWindow> findingsWindow_;
};

}  // namespace velmora::gui
