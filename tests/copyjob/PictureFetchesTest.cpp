#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "copyjob/PictureFetches.h"

using namespace velmora::copyjob;
using namespace std::chrono_literals;
using velmora::platform::TransferControl;

namespace {

// Answers each address with its text from a table ("" for unknown ones:
// a failure), counting the transfers; addresses starting "slow/" wait
// until released or cancelled (2 s at most). Tests wait for its calls, not
// for time to pass.
class FakeTransfers {
public:
    std::map<std::string, std::string> bodies;

    PictureTransfer Transfer() {
        return [this](const std::string& address, TransferControl& control) {
            // The control's waker (cancel, pause or resume) runs under the
            // control's lock and takes ours; the control is asked only with
            // ours released.
            bool poked = false;
            const int waker = control.AddWaker([&] {
                std::lock_guard lock(mutex_);
                poked = true;
                changed_.notify_all();
            });
            std::unique_lock lock(mutex_);
            ++count_[address];
            changed_.notify_all();
            bool cancelled = false;
            const auto until = std::chrono::steady_clock::now() + 2s;
            while (address.starts_with("slow/") && !released_) {
                poked = false;
                lock.unlock();
                cancelled = control.Cancelled();
                lock.lock();
                if (cancelled ||
                    !changed_.wait_until(lock, until, [&] { return released_ || poked; }))
                    break;
            }
            lock.unlock();
            control.RemoveWaker(waker);
            auto it = bodies.find(address);
            return cancelled || it == bodies.end() ? std::string() : it->second;
        };
    }
    int Count(const std::string& address) {
        std::lock_guard lock(mutex_);
        return count_[address];
    }
    // Whether the transfer of `address` has been called (2 s at most).
    bool AwaitCall(const std::string& address) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 2s, [&] { return count_[address] > 0; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::map<std::string, int> count_;
};

// A second request of the address's download under way or queued, so the
// test can wait for its end.
PictureFetches::FetchPtr Watch(PictureFetches& fetches, const std::string& address) {
    PictureFetches::FetchPtr fetch = fetches.Known(address);
    EXPECT_TRUE(fetch) << address;
    return fetch;
}

// Waits until the watched download has ended. The thread that ended it has
// then also chosen its next transfer.
void AwaitDone(PictureFetches& fetches, const PictureFetches::FetchPtr& fetch) {
    ASSERT_TRUE(fetch);
    std::string bytes;
    EXPECT_TRUE(
        fetches.Wait(fetch, std::chrono::steady_clock::now() + 2s, fetches.PausedTotal(), bytes));
}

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
    const std::vector<std::string> addresses = {"slow/a", "slow/b", "c", "d", "e"};
    for (const std::string& a : addresses) fake.bodies[a] = std::string(10, a.back());
    // At most 10 bytes a picture, 20 in all, nothing cached.
    PictureFetches fetches(fake.Transfer(), 4, 0, 10, 20);
    ItemPictures item(fetches, 2s);
    for (const std::string& a : addresses) item.Start(a);
    // a and b run, c waits for room; none can end before the release.
    const auto a = Watch(fetches, "slow/a"), b = Watch(fetches, "slow/b"), c = Watch(fetches, "c");
    fake.Release();
    AwaitDone(fetches, a);
    AwaitDone(fetches, b);
    EXPECT_EQ(fetches.Started(), 2);  // a and b held: no room for a third
    // A worker waiting for "e" gets it at once, budget or not.
    EXPECT_EQ(item.Take("e"), std::string(10, 'e'));
    EXPECT_EQ(fetches.Started(), 3);
    // Taking "a" makes room for one more.
    EXPECT_EQ(item.Take("slow/a"), std::string(10, 'a'));
    ASSERT_TRUE(fake.AwaitCall("c"));
    AwaitDone(fetches, c);
    EXPECT_EQ(fetches.Started(), 4);  // b and c held: d waits
    EXPECT_EQ(item.Take("slow/b"), std::string(10, 'b'));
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
        AwaitDone(fetches, Watch(fetches, "a"));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(item.Take("slow/b"), "");  // given up at the deadline
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_EQ(item.Take("a"), "A");      // at hand: still used
        EXPECT_EQ(item.Take("slow/b"), "");  // nothing new starts
    }
    EXPECT_EQ(fake.Count("slow/b"), 1);

    fetches.Pause();
    ItemPictures paused(fetches, 300ms);
    paused.Start("slow/b");
    std::this_thread::sleep_for(500ms);  // past the deadline, all of it paused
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
    ASSERT_TRUE(fake.AwaitCall("slow/a"));
    EXPECT_EQ(fetches.Started(), 1);
    fetches.Cancel();
    EXPECT_EQ(item.Take("slow/a"), "");
    EXPECT_EQ(item.Take("b"), "");
    EXPECT_EQ(item.Take("c"), "");
    EXPECT_EQ(fake.Count("b"), 0);
}

}  // namespace
