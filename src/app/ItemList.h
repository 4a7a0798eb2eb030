#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The one store of listed items. Rows change only on the front end's thread
// (workers hand their appends to it through the host); any thread may read,
// and every operation takes the lock once for the whole of it. Texts are GBK.
namespace velmora::app {

enum ItemColumn : int { kName = 0, kPrice = 1, kAddress = 2, kId = 3, kColumnCount = 4 };

struct ItemRow {
    std::string name;
    std::string price;
    std::string address;
    std::string id;

    const std::string& Cell(int column) const;
    bool operator==(const ItemRow&) const = default;
};

// Told before and after each change, outside the store's lock, so a view can
// read the store from its handlers.
class ItemListObserver {
public:
    virtual ~ItemListObserver() = default;
    virtual void BeforeInsert(int first, int last) = 0;
    virtual void AfterInsert() = 0;
    virtual void BeforeRemove(int first, int last) = 0;
    virtual void AfterRemove() = 0;
    virtual void BeforeReset() = 0;
    virtual void AfterReset() = 0;
};

class ItemList {
public:
    // Adds the row with its four cells at the end; gives its index.
    int Append(ItemRow row);
    // Appends the rows whose ID is not listed yet (nor earlier in `rows`) in
    // one change; the test and the append are one step, also against other
    // threads' appends of this kind. Gives how many were added.
    int AppendNewRows(std::vector<ItemRow> rows);
    // Adds the rows at the end in one change (one notice to the observer),
    // so a view takes a page of a crawl at once; gives the first one's index.
    int AppendRows(std::vector<ItemRow> rows);
    int Count() const;
    // Empty text when the index or column is out of range.
    std::string Cell(int index, int column) const;
    std::optional<ItemRow> Row(int index) const;
    bool RemoveAt(int index);
    // Removes exactly the rows at these indices (any order, duplicates allowed).
    void RemoveRows(std::vector<int> indices);
    void Clear();
    void ReplaceAll(std::vector<ItemRow> rows);
    std::vector<ItemRow> Snapshot() const;

    void SetObserver(ItemListObserver* observer) { observer_ = observer; }

private:
    mutable std::mutex mutex_;
    std::mutex appendMutex_;  // held around a whole AppendNewRows
    std::vector<ItemRow> rows_;
    ItemListObserver* observer_ = nullptr;
};

// The program's list.
ItemList& Items();

}  // namespace velmora::app
