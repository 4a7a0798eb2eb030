/*
 * Keeps the item rows in a vector behind `mutex_` and tells the observer before and after each
 * change, always outside the lock. The index range a notice reports is worked out from Count()
 * before the change is made. AppendNewRows filters rows by ID and hands the rest to AppendRows.
 * RemoveRows comes down to single RemoveAt calls, and Clear comes down to ReplaceAll. Items()
 * gives one list for the whole process.
 */
#include "app/ItemList.h"

#include <algorithm>
#include <unordered_set>

namespace velmora::app {

// A column outside kName..kId yields a reference to a function-local static empty string, so the
// returned reference stays valid after the call.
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

// The new index equals the count before the push: with 3 rows the observer hears BeforeInsert(3,
// 3) and the call gives 3.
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

// The IDs are gathered under `mutex_`, and the lock is released before AppendRows, which takes it
// again. Listed {a} with rows a, b, b adds only the first b and gives 1.
int ItemList::AppendNewRows(std::vector<ItemRow> rows) {
    std::lock_guard appending(appendMutex_);
    std::unordered_set<std::string> ids;
    {
        std::lock_guard lock(mutex_);
        ids.reserve(rows_.size() + rows.size());
        for (const ItemRow& listed : rows_) ids.insert(listed.id);
    }
    std::vector<ItemRow> fresh;
    fresh.reserve(rows.size());
    for (ItemRow& row : rows) {
        if (ids.insert(row.id).second) fresh.push_back(std::move(row));
    }
    const int added = int(fresh.size());
    AppendRows(std::move(fresh));
    return added;
}

// An empty batch sends no notice and gives the current count. Five listed rows plus three new ones
// report BeforeInsert(5, 7).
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

// The cell is copied while the lock is held, so the caller never holds a reference into `rows_`.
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
    // Sorting and dropping duplicates turns {2, 0, 2} into {0, 2}, and the loop then removes 2
    // before 0, each with its own notice.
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
    // Built on the first call and shared after that.
    static ItemList list;
    return list;
}

}  // namespace velmora::app
