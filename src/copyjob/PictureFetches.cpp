#include "copyjob/PictureFetches.h"

#include <algorithm>

#include "platform/Process.h"

namespace velmora::copyjob {

using SteadyClock = std::chrono::steady_clock;

struct PictureFetches::Fetch {
    explicit Fetch(std::string a) : address(std::move(a)) {}
    const std::string address;
    platform::TransferControl control;
    // The rest is guarded by the owner's mutex.
    bool done = false;
    std::string bytes;  // a success's body
    int waiting = 0;    // requests not answered yet
    bool demanded = false;  // a worker waits for it now
    std::list<FetchPtr>::iterator keptAt;
    bool kept = false;
};

PictureFetches::PictureFetches(PictureTransfer transfer, int limit, std::size_t cacheBytes,
                               std::size_t maxBytes, std::size_t budgetBytes)
    : transfer_(std::move(transfer)),
      limit_(std::max(limit, 1)),
      cacheBytes_(cacheBytes),
      maxBytes_(maxBytes),
      budgetBytes_(budgetBytes) {}

PictureFetches::~PictureFetches() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    Cancel();
    queued_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void PictureFetches::Pause() {
    std::lock_guard lock(mutex_);
    if (!paused_) {
        paused_ = true;
        pausedSince_ = SteadyClock::now();
    }
    for (const FetchPtr& f : running_) f->control.Pause();
}

void PictureFetches::Resume() {
    std::lock_guard lock(mutex_);
    if (paused_) {
        paused_ = false;
        pausedTotal_ += SteadyClock::now() - pausedSince_;
    }
    for (const FetchPtr& f : running_) f->control.Resume();
    finished_.notify_all();
}

void PictureFetches::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (const FetchPtr& f : running_) f->control.Cancel();
    for (const FetchPtr& f : queue_) f->control.Cancel();
    queued_.notify_all();
}

SteadyClock::duration PictureFetches::PausedTotal() const {
    std::lock_guard lock(mutex_);
    return PausedTotalLocked();
}

SteadyClock::duration PictureFetches::PausedTotalLocked() const {
    return pausedTotal_ + (paused_ ? SteadyClock::now() - pausedSince_ : SteadyClock::duration{});
}

int PictureFetches::Started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

PictureFetches::FetchPtr PictureFetches::Request(const std::string& address) {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        auto failed = std::make_shared<Fetch>(address);
        failed->done = true;
        return failed;
    }
    if (auto it = known_.find(address); it != known_.end()) {
        FetchPtr f = it->second;
        if (f->kept) kept_.splice(kept_.begin(), kept_, f->keptAt);
        ++f->waiting;
        return f;
    }
    auto f = std::make_shared<Fetch>(address);
    f->waiting = 1;
    known_.emplace(address, f);
    queue_.push_back(f);
    // Every queued request needs a thread of its own to take it: an idle one
    // that was woken but has not taken its request yet is still counted in
    // idle_, so a burst of requests must not lean on it alone (a thread that
    // then meets a stalled picture host would leave the rest queued).
    if (static_cast<int>(queue_.size()) > idle_ && static_cast<int>(threads_.size()) < limit_) {
        ++idle_;  // the new thread counts as idle from its start
        threads_.emplace_back([this] {
            platform::MakeBackgroundThread();
            RunTransfers();
        });
    }
    queued_.notify_one();
    return f;
}

PictureFetches::FetchPtr PictureFetches::Known(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = known_.find(address);
    if (it == known_.end()) return nullptr;
    ++it->second->waiting;
    return it->second;
}

bool PictureFetches::Finished(const FetchPtr& fetch) const {
    std::lock_guard lock(mutex_);
    return fetch->done;
}

bool PictureFetches::Wait(const FetchPtr& fetch, SteadyClock::time_point deadline,
                          SteadyClock::duration pausedAtStart, std::string& bytes) {
    // Wakes now and then while paused, when the deadline moves on.
    constexpr auto kSlice = std::chrono::milliseconds(100);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (fetch->done) {
            // The last request of a picture not kept for later takes the
            // bytes themselves, and with them their room in the budget.
            if (fetch->waiting == 1 && !fetch->kept) {
                bytes = std::move(fetch->bytes);
                heldBytes_ -= bytes.size();
                fetch->bytes = std::string();
                queued_.notify_all();
            } else {
                bytes = fetch->bytes;
            }
            --fetch->waiting;
            return true;
        }
        if (!fetch->demanded) {
            fetch->demanded = true;
            queued_.notify_all();
        }
        auto now = SteadyClock::now();
        auto due = deadline + (PausedTotalLocked() - pausedAtStart);
        if (!paused_ && now >= due) {
            AbandonLocked(fetch);
            return false;
        }
        finished_.wait_for(lock, paused_ ? kSlice : std::min<SteadyClock::duration>(due - now, kSlice));
    }
}

void PictureFetches::Abandon(const FetchPtr& fetch) {
    std::lock_guard lock(mutex_);
    AbandonLocked(fetch);
}

void PictureFetches::AbandonLocked(const FetchPtr& fetch) {
    if (--fetch->waiting > 0) return;
    if (fetch->done) {
        if (!fetch->kept) DropBytesLocked(fetch);
        return;
    }
    // Nobody waits for it any more: end the transfer, and let a later
    // request start afresh rather than join a cancelled one.
    if (auto it = known_.find(fetch->address); it != known_.end() && it->second == fetch) {
        known_.erase(it);
    }
    fetch->control.Cancel();
}

void PictureFetches::RunTransfers() {
    std::unique_lock lock(mutex_);
    // idle_ counts this thread already: Request counted it when it made it,
    // and the loop counts it again after each request it took.
    for (;; ++idle_) {
        queued_.wait(lock, [this] { return closing_ || StartableLocked() != queue_.end(); });
        --idle_;
        auto next = StartableLocked();
        if (next == queue_.end()) return;  // closing
        FetchPtr f = std::move(*next);
        queue_.erase(next);
        if (cancelled_ || f->control.Cancelled()) {
            CompleteLocked(f, {});
            continue;
        }
        if (paused_) f->control.Pause();
        running_.push_back(f);
        ++started_;
        lock.unlock();
        std::string bytes = transfer_(f->address, f->control);
        lock.lock();
        running_.erase(std::find(running_.begin(), running_.end(), f));
        CompleteLocked(f, std::move(bytes));
    }
}

std::deque<PictureFetches::FetchPtr>::iterator PictureFetches::StartableLocked() {
    if (queue_.empty()) return queue_.end();
    // Ending (a cancelled fetch) costs nothing; nor does the first transfer.
    if (cancelled_ || closing_ || (running_.empty() && heldBytes_ == 0)) return queue_.begin();
    if (heldBytes_ + (running_.size() + 1) * maxBytes_ <= budgetBytes_) return queue_.begin();
    return std::find_if(queue_.begin(), queue_.end(), [](const FetchPtr& f) {
        return f->demanded || f->control.Cancelled();
    });
}

void PictureFetches::DropBytesLocked(const FetchPtr& fetch) {
    if (fetch->bytes.empty()) return;
    heldBytes_ -= fetch->bytes.size();
    fetch->bytes = std::string();
    queued_.notify_all();
}

void PictureFetches::CompleteLocked(const FetchPtr& fetch, std::string bytes) {
    fetch->done = true;
    auto it = known_.find(fetch->address);
    bool current = it != known_.end() && it->second == fetch;
    if (bytes.empty() || fetch->control.Cancelled()) {
        // A failure is never kept: the next request of the address fetches it again.
        if (current) known_.erase(it);
    } else {
        fetch->bytes = std::move(bytes);
        heldBytes_ += fetch->bytes.size();
        if (current) KeepLocked(fetch);
        // Nobody wants it any more (abandoned while it ran): only the cache
        // may hold on to it.
        if (fetch->waiting == 0 && !fetch->kept) DropBytesLocked(fetch);
    }
    finished_.notify_all();
    queued_.notify_all();
}

void PictureFetches::KeepLocked(const FetchPtr& fetch) {
    kept_.push_front(fetch);
    fetch->keptAt = kept_.begin();
    fetch->kept = true;
    keptBytes_ += fetch->bytes.size();
    while (keptBytes_ > cacheBytes_ && !kept_.empty()) {
        FetchPtr oldest = kept_.back();
        kept_.pop_back();
        oldest->kept = false;
        keptBytes_ -= oldest->bytes.size();
        known_.erase(oldest->address);
        if (oldest->waiting == 0) DropBytesLocked(oldest);
    }
}

ItemPictures::ItemPictures(PictureFetches& fetches, std::chrono::milliseconds deadline)
    : fetches_(fetches),
      deadline_(SteadyClock::now() + deadline),
      pausedAtStart_(fetches.PausedTotal()) {}

ItemPictures::~ItemPictures() {
    GiveUp(true);
}

void ItemPictures::Start(const std::string& address) {
    if (expired_ || started_.contains(address)) return;
    started_.emplace(address, fetches_.Request(address));
}

std::string ItemPictures::Take(const std::string& address) {
    PictureFetches::FetchPtr fetch;
    if (auto it = started_.find(address); it != started_.end()) {
        fetch = std::move(it->second);
        started_.erase(it);
    } else {
        // Past the deadline only bytes at hand count; nothing new starts.
        fetch = expired_ ? fetches_.Known(address) : fetches_.Request(address);
        if (!fetch) return {};
    }
    std::string bytes;
    if (!fetches_.Wait(fetch, deadline_, pausedAtStart_, bytes)) {
        expired_ = true;
        GiveUp(false);
    }
    return bytes;
}

void ItemPictures::GiveUp(bool all) {
    for (auto it = started_.begin(); it != started_.end();) {
        if (all || !fetches_.Finished(it->second)) {
            fetches_.Abandon(it->second);
            it = started_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace velmora::copyjob
