#include "gui/ItemListModel.h"

#include "gui/GuiText.h"

namespace velmora::gui {

ItemListModel::ItemListModel(app::ItemList& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {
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
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    return FromGbk(list_.Cell(index.row(), index.column()));
}

QVariant ItemListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QString titles[app::kColumnCount] = {
        QStringLiteral("名称"), QStringLiteral("价格"), QStringLiteral("宝贝地址"),
        QStringLiteral("ID")};
    return section >= 0 && section < app::kColumnCount ? titles[section] : QVariant();
}

void ItemListModel::BeforeInsert(int first, int last) {
    beginInsertRows({}, first, last);
}
void ItemListModel::AfterInsert() {
    endInsertRows();
}
void ItemListModel::BeforeRemove(int first, int last) {
    beginRemoveRows({}, first, last);
}
void ItemListModel::AfterRemove() {
    endRemoveRows();
}
void ItemListModel::BeforeReset() {
    beginResetModel();
}
void ItemListModel::AfterReset() {
    endResetModel();
}

}  // namespace velmora::gui
