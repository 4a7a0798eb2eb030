#include "app/ItemList.h"

#include <algorithm>

namespace velmora::app {

const std::string& ItemRow::Cell(int column) const {
    static const std::string empty;
    switch (column) {
        case kName:
            return name;
        case kPrice:
            return price;
        case kAddress:
            return address;
        case kId:
            return id;
        default:
            return empty;
    }
}

int ItemList::Append(ItemRow row) {
    const int index = Count();
    if (observer_) observer_->BeforeInsert(index, index);
    {
        std::lock_guard lock(mutex_);
        rows_.push_back(std::move(row));
    }
    if (observer_) observer_->AfterInsert();
    return index;
}

bool ItemList::AppendIfNew(ItemRow row) {
    std::lock_guard appending(appendMutex_);
    {
        std::lock_guard lock(mutex_);
        for (const ItemRow& listed : rows_) {
            if (listed.id == row.id) return false;
        }
    }
    Append(std::move(row));
    return true;
}

int ItemList::AppendRows(std::vector<ItemRow> rows) {
    const int first = Count();
    if (rows.empty()) return first;
    const int last = first + int(rows.size()) - 1;
    if (observer_) observer_->BeforeInsert(first, last);
    {
        std::lock_guard lock(mutex_);
        rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
    }
    if (observer_) observer_->AfterInsert();
    return first;
}

int ItemList::Count() const {
    std::lock_guard lock(mutex_);
    return int(rows_.size());
}

std::string ItemList::Cell(int index, int column) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= int(rows_.size())) return {};
    return rows_[std::size_t(index)].Cell(column);
}

std::optional<ItemRow> ItemList::Row(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= int(rows_.size())) return std::nullopt;
    return rows_[std::size_t(index)];
}

bool ItemList::RemoveAt(int index) {
    if (index < 0 || index >= Count()) return false;
    if (observer_) observer_->BeforeRemove(index, index);
    {
        std::lock_guard lock(mutex_);
        rows_.erase(rows_.begin() + index);
    }
    if (observer_) observer_->AfterRemove();
    return true;
}

void ItemList::RemoveRows(std::vector<int> indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    // From the bottom up, so the indices still to go keep their meaning.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) RemoveAt(*it);
}

void ItemList::Clear() {
    ReplaceAll({});
}

void ItemList::ReplaceAll(std::vector<ItemRow> rows) {
    if (observer_) observer_->BeforeReset();
    {
        std::lock_guard lock(mutex_);
        rows_ = std::move(rows);
    }
    if (observer_) observer_->AfterReset();
}

std::vector<ItemRow> ItemList::Snapshot() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

ItemList& Items() {
    static ItemList list;
    return list;
}

}  // namespace velmora::app
