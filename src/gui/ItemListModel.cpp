/*
 * Shows the engine's ItemList in a Qt table view. Cells are read from the list when the view asks
 * and converted from GBK, and names in the first column have their character references decoded.
 * The list calls the Before/After hooks around each insert, removal or reset; they wrap Qt's
 * begin/end notifications and drop any failure marks. markFailed stores a set of IDs, and rows
 * whose ID cell is in that set are drawn in their own colours until the list next changes.
 */
#include "gui/ItemListModel.h"

#include <QColor>
#include <QHash>
#include <QRegularExpression>

#include "gui/GuiText.h"

namespace velmora::gui {

ItemListModel::ItemListModel(app::ItemList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
    // Registering here and clearing the observer in the destructor means the list only calls this
    // model while it exists.
    list_.SetObserver(this);
}

ItemListModel::~ItemListModel() {
    list_.SetObserver(nullptr);
}

int ItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.Count();
}

int ItemListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : app::kColumnCount;
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Only marked rows get colours; the others return an empty value, so the view's own palette
    // applies.
    if (role == Qt::BackgroundRole || role == Qt::ForegroundRole) {
        if (!isMarked(index.row())) return {};
        return role == Qt::BackgroundRole ? QColor(255, 222, 222) : QColor(160, 0, 0);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const QString cell = FromGbk(list_.Cell(index.row(), index.column()));
    // The tooltip role gets the same text as the cell, so a name cut short in its column can be
    // read whole.
    return index.column() == 0 ? DecodeEntities(cell) : cell;
}

QString ItemListModel::DecodeEntities(const QString& text) {
    static const QRegularExpression entity(
        QStringLiteral("&(amp|lt|gt|quot|apos|nbsp|#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6});"));
    // Text without '&' can hold no reference and is returned unchanged, without running the
    // pattern.
    if (!text.contains(u'&')) return text;
    QString shown;
    qsizetype from = 0;
    // Text between matches is copied as it stands; from is the end of the last match. For
    // "A&amp;B" the loop adds "A" and then "&", and the final mid adds "B".
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        shown += text.mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
        const QString name = match.captured(1);
        static const QHash<QString, QChar> named = {
            {QStringLiteral("amp"), u'&'},   {QStringLiteral("lt"), u'<'},
            {QStringLiteral("gt"), u'>'},    {QStringLiteral("quot"), u'"'},
            {QStringLiteral("apos"), u'\''}, {QStringLiteral("nbsp"), u' '}};
        if (!name.startsWith(u'#')) {
            // The pattern admits only these six names, so the lookup always finds one; "&nbsp;"
            // becomes a plain space. A name outside the list, such as "&copy;", never matches and
            // stays as written.
            shown += named.value(name);
            continue;
        }
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        bool ok = false;
        // "&#x41;" parses "41" in base 16 as 65, which is 'A'; "&#26149;" parses "26149" in base
        // 10.
        const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // A number that names no character stays as written.
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t character = code;
            shown += QString::fromUcs4(&character, 1);
        } else {
            shown += match.captured(0);
        }
    }
    return shown + text.mid(from);
}

void ItemListModel::markFailed(std::set<std::string> ids) {
    failedIds_ = std::move(ids);
    // An empty list has nothing to repaint; only the colour roles are announced, so the text is
    // not fetched again.
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, app::kColumnCount - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
    }
}

bool ItemListModel::isMarked(int row) const {
    // Checking for an empty set first skips fetching the ID cell for every painted cell when
    // nothing is marked.
    return !failedIds_.empty() && failedIds_.count(list_.Cell(row, app::kId)) > 0;
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QString titles[app::kColumnCount] = {
        QStringLiteral("名称"), QStringLiteral("价格"), QStringLiteral("宝贝地址"),
        QStringLiteral("ID")};
    return section >= 0 && section < app::kColumnCount ? titles[section] : QVariant();
}

void ItemListModel::BeforeInsert(int first, int last) {
    // Marks belong to the rows of the last job, so any insert, removal or reset drops them.
    failedIds_.clear();
    beginInsertRows({}, first, last);
}
void ItemListModel::AfterInsert() {
    endInsertRows();
}
void ItemListModel::BeforeRemove(int first, int last) {
    failedIds_.clear();
    beginRemoveRows({}, first, last);
}
void ItemListModel::AfterRemove() {
    endRemoveRows();
}
void ItemListModel::BeforeReset() {
    failedIds_.clear();
    beginResetModel();
}
void ItemListModel::AfterReset() {
    endResetModel();
}

}  // namespace velmora::gui
