/*
 * Keeps the newest log lines in a deque capped at capacity, and tells attached views about each
 * change as row removals, row inserts or a reset.
 */
#include "gui/LogModel.h"

namespace velmora::gui {

LogModel::LogModel(int capacity, QObject* parent)
    : QAbstractListModel(parent), capacity_(capacity > 0 ? capacity : 1) {}

void LogModel::append(const QStringList& lines) {
    if (lines.isEmpty()) return;
    // A batch at least as long as the capacity replaces everything. Only its last capacity lines
    // are kept, in a single reset.
    if (lines.size() >= capacity_) {
        beginResetModel();
        lines_.assign(lines.end() - capacity_, lines.end());
        endResetModel();
        return;
    }
    // Example: with capacity 1000, 990 lines held and 20 added, overflow is 10, so rows 0–9 are
    // removed and the 20 lines are inserted as rows 980–999.
    const int overflow = int(lines_.size()) + int(lines.size()) - capacity_;
    if (overflow > 0) {
        beginRemoveRows({}, 0, overflow - 1);
        lines_.erase(lines_.begin(), lines_.begin() + overflow);
        endRemoveRows();
    }
    const int first = int(lines_.size());
    beginInsertRows({}, first, first + int(lines.size()) - 1);
    lines_.insert(lines_.end(), lines.begin(), lines.end());
    endInsertRows();
}

void LogModel::clear() {
    beginResetModel();
    lines_.clear();
    endResetModel();
}

QString LogModel::text() const {
    QString all;
    for (const QString& l : lines_) {
        all += l;
        all += u'\n';
    }
    return all;
}

QString LogModel::line(int row) const {
    // A row out of range gives an empty string instead of failing.
    return row >= 0 && row < int(lines_.size()) ? lines_[std::size_t(row)] : QString();
}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return line(index.row());
}

}  // namespace velmora::gui
