/*
 * Tests ItemList, a store of rows holding name, price, address and ID. It covers index access,
 * where out-of-range reads give empty text or nothing, and removal by a set of indices. It also
 * checks the observer calls around each change, the ID filtering in AppendNewRows, and whole rows
 * under concurrent writers and readers. RecordingObserver logs each callback together with the
 * list's count at that moment, which shows that Before calls see the old contents and After calls
 * the new.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/ItemList.h"

using namespace velmora::app;

namespace {

// The price is left empty and the address is built from the ID. The name is given separately, so
// several rows can share a name while their IDs differ.
ItemRow Row(const std::string& name, const std::string& id = "") {
    return {name, "", "https://item.example/" + id, id};
}

std::vector<std::string> Names(const ItemList& list) {
    std::vector<std::string> names;
    for (const ItemRow& r : list.Snapshot()) names.push_back(r.name);
    return names;
}

// Records the calls and checks that the store is readable from inside them.
class RecordingObserver : public ItemListObserver {
public:
    explicit RecordingObserver(ItemList& list) : list_(list) {}
    void BeforeInsert(int first, int last) override { Note("+", first, last); }
    void AfterInsert() override { Note("+done", -1, -1); }
    void BeforeRemove(int first, int last) override { Note("-", first, last); }
    void AfterRemove() override { Note("-done", -1, -1); }
    void BeforeReset() override { Note("reset", -1, -1); }
    void AfterReset() override { Note("reset-done", -1, -1); }
    std::vector<std::string> calls;

private:
    // Each entry reads "<what> <first>,<last> n=<count>"; -1,-1 marks the calls that carry no
    // range.
    void Note(const char* what, int first, int last) {
        calls.push_back(std::string(what) + " " + std::to_string(first) + "," +
                        std::to_string(last) + " n=" + std::to_string(list_.Count()));
    }
    ItemList& list_;
};

}  // namespace

// Append returns the index of the new row. Cell gives empty text for a row past the end or for
// column 7, Row gives nothing for -1, and RemoveAt returns false for an index that is not there.
TEST(ItemList, AppendReadAndRemoveByIndex) {
    ItemList list;
    EXPECT_EQ(list.Append({"A", "9.9", "U", "1"}), 0);
    EXPECT_EQ(list.Append(Row("B", "2")), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Cell(0, kPrice), "9.9");
    EXPECT_EQ(list.Cell(1, kId), "2");
    EXPECT_EQ(list.Cell(2, kId), "");
    EXPECT_EQ(list.Cell(0, 7), "");
    EXPECT_FALSE(list.Row(-1).has_value());
    EXPECT_TRUE(list.RemoveAt(0));
    EXPECT_FALSE(list.RemoveAt(5));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"B"}));
}

// Indices are positions, not names: {2} removes only the middle X. In {3, 0, 3} the duplicate
// counts once and both indices refer to the list as it was before the call, so rows 0 and 3, both
// X, go and Y, Z remain.
TEST(ItemList, RemoveRowsTakesExactlyTheGivenRows) {
    ItemList list;
    for (const char* name : {"X", "Y", "X", "Z", "X"}) list.Append(Row(name));
    list.RemoveRows({2});
    EXPECT_EQ(Names(list), (std::vector<std::string>{"X", "Y", "Z", "X"}));
    list.RemoveRows({3, 0, 3});
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Y", "Z"}));
    list.RemoveRows({});
    EXPECT_EQ(list.Count(), 2);
}

// Each Append is heard with its one new index. RemoveRows({0, 1}) is heard as two one-row removals
// from the highest index down (1, then 0), so each announced index is still valid when it is
// heard. ReplaceAll and Clear are heard as resets.
TEST(ItemList, ObserverHearsEveryChangeAndCanReadTheStore) {
    ItemList list;
    RecordingObserver observer(list);
    list.SetObserver(&observer);
    list.Append(Row("A"));
    list.Append(Row("B"));
    list.RemoveRows({0, 1});
    list.ReplaceAll({Row("C")});
    list.Clear();
    // A batch is one change; an empty batch is none.
    EXPECT_EQ(list.AppendRows({Row("D"), Row("E"), Row("F")}), 0);
    EXPECT_EQ(list.AppendRows({}), 3);
    EXPECT_EQ(observer.calls,
              (std::vector<std::string>{
                  "+ 0,0 n=0", "+done -1,-1 n=1", "+ 1,1 n=1", "+done -1,-1 n=2", "- 1,1 n=2",
                  "-done -1,-1 n=1", "- 0,0 n=1", "-done -1,-1 n=0", "reset -1,-1 n=0",
                  "reset-done -1,-1 n=1", "reset -1,-1 n=1", "reset-done -1,-1 n=0",
                  "+ 0,2 n=0", "+done -1,-1 n=3"}));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"D", "E", "F"}));
}

// IDs already listed, or repeated within the batch, are left out; the rest
// arrive as one change, and threads appending at once never list an ID twice.
TEST(ItemList, AppendNewRowsLeavesOutListedIdsInOneChange) {
    ItemList list;
    list.Append(Row("A", "1"));
    RecordingObserver observer(list);
    list.SetObserver(&observer);
    // Only B and C are new: ID 1 is already listed and the second ID 2 repeats one within the
    // batch. So the call returns 2 and announces rows 1 to 2 as a single insert.
    EXPECT_EQ(list.AppendNewRows({Row("B", "2"), Row("A again", "1"), Row("C", "3"),
                                  Row("B again", "2")}),
              2);
    EXPECT_EQ(list.AppendNewRows({Row("C again", "3")}), 0);
    EXPECT_EQ(observer.calls, (std::vector<std::string>{"+ 1,2 n=1", "+done -1,-1 n=3"}));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "C"}));
    // observer is declared after list, so it is destroyed first; clearing the pointer leaves list
    // no pointer to it.
    list.SetObserver(nullptr);

    ItemList shared;
    std::vector<std::thread> threads;
    // Four threads each add IDs 0 to 199 together with id + 1, so all of them overlap on the same
    // 201 IDs, 0 to 200. A final count of 201 shows that the check for listed IDs and the append
    // happen as one step.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int id = 0; id < 200; ++id) {
                shared.AppendNewRows({Row("x", std::to_string(id)), Row("y", std::to_string(id + 1))});
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared.Count(), 201);
}

// Every written row has all four fields equal, so a row whose id differs from its name could only
// be one read while it was changing. Snapshot and Row(0) are both checked while the writer appends
// rows and removes the first one every third time.
TEST(ItemList, ReadersSeeWholeRowsWhileTheListChanges) {
    ItemList list;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            for (const ItemRow& r : list.Snapshot()) {
                if (r.id != r.name) ++torn;
            }
            if (auto r = list.Row(0); r && r->id != r->name) ++torn;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        list.Append({n, n, n, n});
        if (i % 3 == 0) list.RemoveAt(0);
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}
