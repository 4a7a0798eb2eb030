#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "copyjob/PictureFetches.h"

using namespace velmora::copyjob;
using namespace std::chrono_literals;
using velmora::platform::TransferControl;

namespace {

// Answers each address with its text from a table ("" for unknown ones:
// a failure), counting the transfers; addresses starting "slow/" wait
// until released or cancelled.
class FakeTransfers {
public:
    std::map<std::string, std::string> bodies;

    PictureTransfer Transfer() {
        return [this](const std::string& address, TransferControl& control) {
            std::unique_lock lock(mutex_);
            ++count_[address];
            if (address.starts_with("slow/")) {
                auto until = std::chrono::steady_clock::now() + 2s;
                while (!released && !control.Cancelled() &&
                       std::chrono::steady_clock::now() < until) {
                    released_.wait_for(lock, 10ms);
                }
                if (control.Cancelled()) return std::string();
            }
            auto it = bodies.find(address);
            return it == bodies.end() ? std::string() : it->second;
        };
    }
    int Count(const std::string& address) {
        std::lock_guard lock(mutex_);
        return count_[address];
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool released = false;
    std::map<std::string, int> count_;
};

// Requests that come in a burst while a transfer thread sits idle must still
// get threads of their own: stalled transfers may hold only their own slots.
TEST(PictureFetches, StalledTransfersLeaveTheOtherSlotsWorking) {
    FakeTransfers fake;
    fake.bodies = {{"warm", "w"}};
    for (int i = 0; i < 10; ++i) fake.bodies["f" + std::to_string(i)] = "body" + std::to_string(i);
    PictureFetches fetches(fake.Transfer(), 16);
    {
        // Leaves one transfer thread waiting for work.
        ItemPictures warm(fetches, 2s);
        ASSERT_EQ(warm.Take("warm"), "w");
    }
    ItemPictures stalled(fetches, 2s);
    ItemPictures other(fetches, 1s);
    for (int i = 0; i < 5; ++i) stalled.Start("slow/" + std::to_string(i));
    for (int i = 0; i < 10; ++i) other.Start("f" + std::to_string(i));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(other.Take("f" + std::to_string(i)), "body" + std::to_string(i)) << i;
    }
    fake.Release();
}

TEST(PictureFetches, OneTransferPerAddressWhileKeptFailuresFetchedAgain) {
    FakeTransfers fake;
    fake.bodies = {{"a", "123456"}, {"b", "abcdef"}, {"slow/c", "c"}};
    // Room for one of the six-byte bodies only.
    PictureFetches fetches(fake.Transfer(), 4, 10);
    {
        // Two items asking for the same address while it is under way.
        ItemPictures one(fetches, 2s), two(fetches, 2s);
        one.Start("slow/c");
        two.Start("slow/c");
        fake.Release();
        EXPECT_EQ(one.Take("slow/c"), "c");
        EXPECT_EQ(two.Take("slow/c"), "c");
    }
    EXPECT_EQ(fake.Count("slow/c"), 1);

    ItemPictures item(fetches, 2s);
    EXPECT_EQ(item.Take("a"), "123456");
    EXPECT_EQ(item.Take("a"), "123456");  // kept
    EXPECT_EQ(fake.Count("a"), 1);
    EXPECT_EQ(item.Take("b"), "abcdef");  // "a" no longer fits beside it
    EXPECT_EQ(item.Take("a"), "123456");
    EXPECT_EQ(fake.Count("a"), 2);
    EXPECT_EQ(item.Take("missing"), "");
    EXPECT_EQ(item.Take("missing"), "");  // a failure is fetched again
    EXPECT_EQ(fake.Count("missing"), 2);
}

// Prefetched pictures must not pile up: a transfer starts only while the
// running ones (each counted at the most a picture may have) and the
// pictures not yet taken fit the budget, except the one a worker waits for.
TEST(PictureFetches, PicturesHeldStayWithinTheBudget) {
    FakeTransfers fake;
    for (const char* a : {"a", "b", "c", "d", "e"}) fake.bodies[a] = std::string(10, *a);
    // At most 10 bytes a picture, 20 in all, nothing cached.
    PictureFetches fetches(fake.Transfer(), 4, 0, 10, 20);
    ItemPictures item(fetches, 2s);
    for (const char* a : {"a", "b", "c", "d", "e"}) item.Start(a);
    auto settled = [&] {
        for (int i = 0; i < 100 && fetches.Started() < 2; ++i) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(50ms);
    };
    settled();
    EXPECT_EQ(fetches.Started(), 2);  // a and b held: no room for a third
    // A worker waiting for "e" gets it at once, budget or not.
    EXPECT_EQ(item.Take("e"), std::string(10, 'e'));
    EXPECT_EQ(fetches.Started(), 3);
    // Taking "a" makes room for one more.
    EXPECT_EQ(item.Take("a"), std::string(10, 'a'));
    for (int i = 0; i < 100 && fetches.Started() < 4; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fetches.Started(), 4);
    EXPECT_EQ(item.Take("b"), std::string(10, 'b'));
    EXPECT_EQ(item.Take("c"), std::string(10, 'c'));
    EXPECT_EQ(item.Take("d"), std::string(10, 'd'));
    EXPECT_EQ(fetches.Started(), 5);
}

TEST(PictureFetches, DeadlineGivesUpWhatIsPendingButNotTimePaused) {
    FakeTransfers fake;
    fake.bodies = {{"a", "A"}, {"slow/b", "B"}};
    PictureFetches fetches(fake.Transfer(), 4);
    {
        ItemPictures item(fetches, 300ms);
        item.Start("a");
        item.Start("slow/b");
        std::this_thread::sleep_for(50ms);  // "a" is in by now
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(item.Take("slow/b"), "");  // given up at the deadline
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_EQ(item.Take("a"), "A");       // at hand: still used
        EXPECT_EQ(item.Take("slow/b"), "");  // nothing new starts
    }
    EXPECT_EQ(fake.Count("slow/b"), 1);

    fetches.Pause();
    ItemPictures paused(fetches, 300ms);
    paused.Start("slow/b");
    std::this_thread::sleep_for(500ms);
    fetches.Resume();
    fake.Release();
    EXPECT_EQ(paused.Take("slow/b"), "B");
}

TEST(PictureFetches, CancelEndsTransfersAndLaterRequests) {
    FakeTransfers fake;
    fake.bodies = {{"slow/a", "A"}, {"b", "B"}};
    PictureFetches fetches(fake.Transfer(), 1);
    ItemPictures item(fetches, 2s);
    item.Start("slow/a");
    item.Start("b");  // queued behind "slow/a": the limit is 1
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fetches.Started(), 1);
    fetches.Cancel();
    EXPECT_EQ(item.Take("slow/a"), "");
    EXPECT_EQ(item.Take("b"), "");
    EXPECT_EQ(item.Take("c"), "");
    EXPECT_EQ(fake.Count("b"), 0);
}

}  // namespace
