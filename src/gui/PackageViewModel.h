#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "copyjob/PackageView.h"

namespace velmora::gui {

class ThumbnailCache;

// The items of a package, one row each, for the "数据包预览" table. The
// texts are turned from GBK once, when the package comes in.
class PackageViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Picture,
        Title,
        Price,
        Quantity,
        MainPictures,
        PropertyPictures,
        DescriptionPictures,
        Findings,
        ColumnCount
    };
    // What the columns sort by (numbers as numbers).
    static constexpr int SortRole = Qt::UserRole;
    // True for an item with findings.
    static constexpr int ProblemRole = Qt::UserRole + 1;
    // The item's title and ID in one text, for the search box.
    static constexpr int SearchRole = Qt::UserRole + 2;

    explicit PackageViewModel(ThumbnailCache* thumbnails, QObject* parent = nullptr);

    void setPackage(std::shared_ptr<const copyjob::PackageView> package);
    const copyjob::PackageView* package() const { return package_.get(); }
    const copyjob::ViewItem& item(int row) const { return package_->items[row]; }
    int itemsWithFindings() const { return problems_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "present / referenced".
    static QString CountText(const copyjob::PictureCount& count);
    // One finding as the seller reads it: "RULE（VALUE）".
    static QString FindingText(const copyjob::CheckFinding& finding);

private:
    struct Row {
        QString title, price, quantity, id, findings, findingsTip, main, property, description;
        double priceValue = 0, quantityValue = 0;
        int missing[3] = {};
    };
    QVariant display(const Row& row, int column) const;
    QVariant sortKey(const Row& row, int column, int index) const;
    QVariant decoration(int index) const;

    ThumbnailCache* thumbnails_;
    std::shared_ptr<const copyjob::PackageView> package_;
    std::vector<Row> rows_;
    int problems_ = 0;
};

// "只看有问题的" and the search box over the table.
class PackageViewFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit PackageViewFilter(QObject* parent = nullptr);
    void setOnlyProblems(bool on);
    void setSearch(const QString& text);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    bool onlyProblems_ = false;
    QString search_;
};

}  // namespace velmora::gui
