/*
 * Turns a package's items into a table model for the package preview and a proxy that sorts and
 * filters it. setPackage converts each item once into a Row of display texts, counts and sort
 * numbers, so data() mostly reads stored rows; the package itself is kept for the picture column
 * and the finding counts. Custom roles carry a sort key, a problem flag and search text, which
 * PackageViewFilter uses for sorting, the problems-only switch and the search box. A ready
 * thumbnail is passed on as a change of the picture column's decoration.
 */
#include "gui/PackageViewModel.h"

#include <QBrush>
#include <QColor>

#include "gui/GuiText.h"
#include "gui/ThumbnailCache.h"

namespace velmora::gui {

namespace {

const QColor kFindingColor(0xCC, 0x00, 0x00);

// A number column that holds no number sorts below every number.
double NumberOr(const QString& text, double none) {
    // "12.50" gives 12.5; "" or any text that is not a number gives `none`.
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : none;
}

int Missing(const copyjob::PictureCount& count) {
    // A count of "3 / 5" gives 2 missing.
    return count.referenced - count.present;
}

}  // namespace

PackageViewModel::PackageViewModel(ThumbnailCache* thumbnails, QObject* parent)
    : QAbstractTableModel(parent), thumbnails_(thumbnails) {
    // Only the decoration of the picture column is reported changed, so views ask the cache again;
    // an empty model is skipped, since its last row would be -1.
    connect(thumbnails_, &ThumbnailCache::ready, this, [this] {
        if (!rows_.empty()) {
            emit dataChanged(index(0, Picture), index(rowCount() - 1, Picture),
                             {Qt::DecorationRole});
        }
    });
}

QString PackageViewModel::CountText(const copyjob::PictureCount& count) {
    // Present first, referenced second: "3 / 5".
    return QStringLiteral("%1 / %2").arg(count.present).arg(count.referenced);
}

QString PackageViewModel::FindingText(const copyjob::CheckFinding& finding) {
    // The rule followed by its value in full-width brackets.
    return FromGbk(finding.rule) + QStringLiteral("（") + FromGbk(finding.value) +
           QStringLiteral("）");
}

void PackageViewModel::setPackage(std::shared_ptr<const copyjob::PackageView> package) {
    // The whole swap sits inside one reset so views never see half-built rows; `package` must not
    // be null, as its items are read at once.
    beginResetModel();
    package_ = std::move(package);
    rows_.clear();
    problems_ = 0;
    rows_.reserve(package_->items.size());
    for (const copyjob::ViewItem& item : package_->items) {
        Row row;
        row.title = FromGbk(item.title);
        row.price = FromGbk(item.price);
        row.quantity = FromGbk(item.quantity);
        row.id = FromGbk(item.id);
        // Prices and quantities that are not numbers sort as -1.
        row.priceValue = NumberOr(row.price, -1);
        row.quantityValue = NumberOr(row.quantity, -1);
        const copyjob::PictureCount counts[3] = {copyjob::CountOf(item.mainPictures),
                                                 copyjob::CountOf(item.propertyPictures),
                                                 copyjob::CountOf(item.descriptionPictures)};
        row.main = CountText(counts[0]);
        row.property = CountText(counts[1]);
        row.description = CountText(counts[2]);
        for (int i = 0; i < 3; ++i) row.missing[i] = Missing(counts[i]);
        QStringList texts;
        for (const copyjob::CheckFinding& finding : item.findings) texts << FindingText(finding);
        // The cell joins findings with "；", the tooltip puts each on a line of its own.
        row.findings = texts.join(QStringLiteral("；"));
        row.findingsTip = texts.join(QLatin1Char('\n'));
        // problems_ counts items with at least one finding, not findings.
        problems_ += item.findings.empty() ? 0 : 1;
        rows_.push_back(std::move(row));
    }
    endResetModel();
}

int PackageViewModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PackageViewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant PackageViewModel::display(const Row& row, int column) const {
    switch (column) {
        case Title:
            return row.title;
        case Price:
            return row.price;
        case Quantity:
            return row.quantity;
        case MainPictures:
            return row.main;
        case PropertyPictures:
            return row.property;
        case DescriptionPictures:
            return row.description;
        case Findings:
            return row.findings;
        default:
            return {};
    }
}

QVariant PackageViewModel::sortKey(const Row& row, int column, int index) const {
    switch (column) {
        case Picture:
            // 1 only when the item has main pictures and none of them is missing, so items with a
            // gap or no main picture sort together.
            return row.missing[0] == 0 && !item(index).mainPictures.empty() ? 1 : 0;
        case Price:
            return row.priceValue;
        case Quantity:
            return row.quantityValue;
        // The most missing pictures sort last (first when sorted down).
        case MainPictures:
            return row.missing[0];
        case PropertyPictures:
            return row.missing[1];
        case DescriptionPictures:
            return row.missing[2];
        case Findings:
            // Items sort by how many findings they have, not by their text.
            return static_cast<int>(item(index).findings.size());
        default:
            // Other columns, the title among them, sort by their shown text.
            return display(row, column);
    }
}

QVariant PackageViewModel::decoration(int index) const {
    const auto& pictures = item(index).mainPictures;
    // Only the first main picture is shown; when there is none, or it is missing, the placeholder
    // stands in.
    if (pictures.empty() || pictures.front().state != copyjob::PictureState::Present) {
        return thumbnails_->placeholder();
    }
    return thumbnails_->thumbnail(FromPath(pictures.front().path));
}

QVariant PackageViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            return display(row, column);
        case Qt::DecorationRole:
            return column == Picture ? decoration(index.row()) : QVariant();
        case Qt::ToolTipRole:
            // An item without findings gives no tip instead of an empty one; the title's tip shows
            // it whole however narrow the column.
            if (column == Findings) return row.findingsTip.isEmpty() ? QVariant() : row.findingsTip;
            if (column == Title) return row.title;
            return {};
        case Qt::ForegroundRole:
            if (column == Findings) return QBrush(kFindingColor);
            // A count with a picture missing reads red as well.
            if (column >= MainPictures && column <= DescriptionPictures &&
                row.missing[column - MainPictures] > 0) {
                // column - MainPictures maps the three count columns onto missing[0..2], so they
                // must stay adjacent and in this order.
                return QBrush(kFindingColor);
            }
            return {};
        case Qt::TextAlignmentRole:
            if (column == Price || column == Quantity)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            if (column >= MainPictures && column <= DescriptionPictures)
                return int(Qt::AlignCenter);
            return {};
        case Qt::AccessibleTextRole:
            // The picture column has no text, so its accessible text names it.
            return column == Picture ? QStringLiteral("主图") : display(row, column);
        case SortRole:
            return sortKey(row, column, index.row());
        case ProblemRole:
            // An item counts as a problem when it has at least one finding.
            return !row.findings.isEmpty();
        case SearchRole:
            // The newline keeps a one-line search from matching across the end of the title and
            // the start of the id.
            return row.title + QLatin1Char('\n') + row.id;
        default:
            return {};
    }
}

QVariant PackageViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // The record's number, as the check's findings count it.
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    }
    static const QString kHeaders[ColumnCount] = {
        QStringLiteral("主图"),   QStringLiteral("标题"),   QStringLiteral("价格"),
        QStringLiteral("数量"),   QStringLiteral("主图片"), QStringLiteral("销售属性图"),
        QStringLiteral("描述图"), QStringLiteral("问题")};
    // The tooltip explains both numbers of the three count columns.
    if (role == Qt::DisplayRole && section >= 0 && section < ColumnCount) return kHeaders[section];
    if (role == Qt::ToolTipRole && section >= MainPictures && section <= DescriptionPictures) {
        return QStringLiteral("有文件的 / 数据包里写到的（打不开的图片算作没有）");
    }
    return {};
}

PackageViewFilter::PackageViewFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    // Sorting uses SortRole, so price, quantity and counts sort as numbers rather than as text.
    setSortRole(PackageViewModel::SortRole);
}

void PackageViewFilter::setOnlyProblems(bool on) {
    onlyProblems_ = on;
    // The rows are filtered again at once with the new setting.
    invalidateFilter();
}

void PackageViewFilter::setSearch(const QString& text) {
    // A search of only spaces is empty after trimming and shows every row.
    search_ = text.trimmed();
    invalidateFilter();
}

bool PackageViewFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    // Column 0 suffices: ProblemRole and SearchRole give the same value for every column of a row.
    const QModelIndex index = sourceModel()->index(row, 0, parent);
    if (onlyProblems_ && !index.data(PackageViewModel::ProblemRole).toBool()) return false;
    return search_.isEmpty() || index.data(PackageViewModel::SearchRole)
                                    .toString()
                                    .contains(search_, Qt::CaseInsensitive);
}

}  // namespace velmora::gui
