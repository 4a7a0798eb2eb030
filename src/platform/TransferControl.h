#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// Lets one owner (a copy job, a crawl) stop or hold every
// transfer that was started with it, from any thread. Cancel takes effect at
// once: each running transfer is woken from its wait and ends as failed.
// Pause holds a running transfer where it stands (nothing more is read from
// the socket) until Resume or Cancel; the time spent paused does not count
// against the transfer's time-outs.
namespace velmora::platform {

class TransferControl {
public:
    TransferControl() = default;
    TransferControl(const TransferControl&) = delete;
    TransferControl& operator=(const TransferControl&) = delete;

    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }
    void Pause();
    void Resume();
    bool Paused() const { return paused_.load(); }
    // Clears a cancel and a pause so the control can serve the next job.
    void Reset();

    // Used by the transfer loop: a running transfer registers how it is woken
    // from its network wait, and waits here while the control is paused.
    int AddWaker(std::function<void()> wake);
    void RemoveWaker(int id);
    // Returns when resumed or cancelled, or after `maxMs` at the latest.
    void WaitWhilePaused(int maxMs);

private:
    // Sets the flags given and wakes every transfer and waiter to look again.
    void Change(std::optional<bool> cancelled, std::optional<bool> paused);

    // The flags change under the mutex, so a waiter cannot miss a change
    // between its look and its wait; transfers poll them without it.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> paused_{false};
    int nextWaker_ = 1;
    std::map<int, std::function<void()>> wakers_;
};

}  // namespace velmora::platform
