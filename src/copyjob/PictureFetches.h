#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/TransferControl.h"

// The picture downloads of one job. Workers ask for an item's pictures all
// at once and take the bytes in the order they need them, so the item's
// files, description and log come out as if fetched one after another while
// the transfers run side by side.
namespace velmora::copyjob {

// Picture transfers in flight across the whole job.
inline constexpr int kPictureTransfers = 16;
// How long one item may wait for its pictures in all (time paused not
// counted); what is still pending then counts as failed downloads.
inline constexpr std::chrono::milliseconds kPictureDeadline = std::chrono::minutes(3);
// Bytes of downloaded pictures kept for later items that use the same
// address; beyond it the least recently used are dropped (and fetched
// again should they be needed again).
inline constexpr std::size_t kPictureCacheBytes = std::size_t(8) * 1024 * 1024;
// A picture's bytes: marketplace pictures are 3 MB at most. A transfer may
// hold this much, so a host that sends a picture without end costs little.
inline constexpr std::size_t kMaxPictureBytes = std::size_t(8) << 20;
// Picture bytes the job holds at most, counting every running transfer at
// kMaxPictureBytes and every picture downloaded but not yet taken: a new
// transfer waits until it fits, unless a worker is waiting for that very
// picture (so the job always moves on). Without it the prefetched pictures
// of five items could pile up to gigabytes. It lets all kPictureTransfers
// run while nothing is held.
inline constexpr std::size_t kPictureBudgetBytes = std::size_t(128) << 20;
static_assert(kPictureBudgetBytes >= kPictureTransfers * kMaxPictureBytes);

// One download: the body, or empty bytes for a failure.
using PictureTransfer =
    std::function<std::string(const std::string& address, platform::TransferControl& control)>;

class PictureFetches {
public:
    struct Fetch;
    using FetchPtr = std::shared_ptr<Fetch>;

    // At most `limit` transfers run at once (at least one).
    PictureFetches(PictureTransfer transfer, int limit,
                   std::size_t cacheBytes = kPictureCacheBytes,
                   std::size_t maxBytes = kMaxPictureBytes,
                   std::size_t budgetBytes = kPictureBudgetBytes);
    // Cancels what is pending and waits for the transfer threads.
    ~PictureFetches();
    PictureFetches(const PictureFetches&) = delete;
    PictureFetches& operator=(const PictureFetches&) = delete;

    // Held transfers read nothing more until Resume; queued ones wait.
    void Pause();
    void Resume();
    // Every pending and later request ends as a failure at once.
    void Cancel();
    // Time spent paused so far (a pause under way included).
    std::chrono::steady_clock::duration PausedTotal() const;

    // The address's download: the kept bytes of an earlier success, the one
    // already under way, or a new one. Each request is answered once, by
    // Wait or Abandon.
    FetchPtr Request(const std::string& address);
    // The address's download when one is kept or under way (counted as a
    // request), else nothing.
    FetchPtr Known(const std::string& address);
    bool Finished(const FetchPtr& fetch) const;
    // Waits until the fetch ends or `deadline` passes; the deadline moves on
    // by the time paused since PausedTotal() gave `pausedAtStart`. True with
    // the bytes ("" for a failure); false at the deadline, when the request
    // is abandoned.
    bool Wait(const FetchPtr& fetch, std::chrono::steady_clock::time_point deadline,
              std::chrono::steady_clock::duration pausedAtStart, std::string& bytes);
    // The request is no longer wanted; a transfer nobody waits for ends.
    void Abandon(const FetchPtr& fetch);

    // Transfers started so far (for tests and benchmarks).
    int Started() const;

private:
    void RunTransfers();
    std::chrono::steady_clock::duration PausedTotalLocked() const;
    void CompleteLocked(const FetchPtr& fetch, std::string bytes);
    void AbandonLocked(const FetchPtr& fetch);
    void KeepLocked(const FetchPtr& fetch);
    void DropBytesLocked(const FetchPtr& fetch);
    // The queued fetch a transfer thread may start now, or none.
    std::deque<FetchPtr>::iterator StartableLocked();

    const PictureTransfer transfer_;
    const int limit_;
    const std::size_t cacheBytes_;
    const std::size_t maxBytes_;
    const std::size_t budgetBytes_;
    std::size_t heldBytes_ = 0;  // bytes of finished fetches not yet handed out or dropped

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<FetchPtr> queue_;
    std::map<std::string, FetchPtr> known_;  // under way or kept
    std::list<FetchPtr> kept_;               // successes, most recently used first
    std::size_t keptBytes_ = 0;
    std::vector<FetchPtr> running_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    int started_ = 0;
    bool paused_ = false;
    bool cancelled_ = false;
    bool closing_ = false;
    std::chrono::steady_clock::time_point pausedSince_;
    std::chrono::steady_clock::duration pausedTotal_{};
};

// The pictures of one item: every address it will need is started first,
// then taken one by one. Past the item's deadline every download still
// under way is given up and counts as failed, as does every later one that
// has no bytes at hand.
class ItemPictures {
public:
    ItemPictures(PictureFetches& fetches, std::chrono::milliseconds deadline);
    ~ItemPictures();
    ItemPictures(const ItemPictures&) = delete;
    ItemPictures& operator=(const ItemPictures&) = delete;

    // Starts the download of `address` unless one of this item is waiting
    // to be taken already.
    void Start(const std::string& address);
    // The bytes of the started download of `address` (or of a new one when
    // none was started or it was taken already); "" for a failure.
    std::string Take(const std::string& address);

private:
    // Abandons the downloads started and not taken: all, or those still under way.
    void GiveUp(bool all);

    PictureFetches& fetches_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::duration pausedAtStart_;
    std::map<std::string, PictureFetches::FetchPtr> started_;
    bool expired_ = false;
};

}  // namespace velmora::copyjob
