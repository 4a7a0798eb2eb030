/*
 * Holds a transfer's cancel and pause flags and wakes every waiter whenever either changes. Each
 * change runs all registered wakers and notifies the condition variable, so a paused
 * WaitWhilePaused returns on Resume, Cancel or its timeout.
 */
#include "platform/TransferControl.h"

#include <chrono>

namespace velmora::platform {

void TransferControl::Cancel() {
    Change(true, std::nullopt);
}

void TransferControl::Pause() {
    Change(std::nullopt, true);
}

void TransferControl::Resume() {
    Change(std::nullopt, false);
}

void TransferControl::Reset() {
    Change(false, false);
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

// Returns at once when not paused or already cancelled, otherwise after at most maxMs.
void TransferControl::WaitWhilePaused(int maxMs) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(maxMs),
                      [this] { return !paused_ || cancelled_; });
}

// Flags change under the mutex that the wait's predicate reads them under, so a waiter cannot miss
// a change between testing and sleeping.
void TransferControl::Change(std::optional<bool> cancelled, std::optional<bool> paused) {
    std::lock_guard lock(mutex_);
    if (cancelled) cancelled_.store(*cancelled);
    if (paused) paused_.store(*paused);
    // Wakers only poke a wait (curl_multi_wakeup); they never call back here.
    for (auto& [id, wake] : wakers_) wake();
    changed_.notify_all();
}

}  // namespace velmora::platform
