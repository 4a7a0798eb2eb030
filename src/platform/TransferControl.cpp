#include "platform/TransferControl.h"

#include <chrono>

namespace velmora::platform {

void TransferControl::Cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    WakeAllLocked();
}

void TransferControl::Pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    WakeAllLocked();
}

void TransferControl::Resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    WakeAllLocked();
}

void TransferControl::Reset() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
    paused_ = false;
    WakeAllLocked();
}

bool TransferControl::Cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool TransferControl::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}

int TransferControl::AddWaker(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    int id = nextWaker_++;
    wakers_.emplace(id, std::move(wake));
    return id;
}

void TransferControl::RemoveWaker(int id) {
    std::lock_guard lock(mutex_);
    wakers_.erase(id);
}

void TransferControl::WaitWhilePaused(int maxMs) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(maxMs),
                      [this] { return !paused_ || cancelled_; });
}

void TransferControl::WakeAllLocked() {
    // Wakers only poke a wait (curl_multi_wakeup); they never call back here.
    for (auto& [id, wake] : wakers_) wake();
    changed_.notify_all();
}

}  // namespace velmora::platform
