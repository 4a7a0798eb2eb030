#include "copyjob/JobGate.h"

#include <string>

#include "app/ActivityLog.h"
#include "platform/Host.h"

namespace velmora::copyjob {

JobGate::JobGate(Sink sink) : sink_(std::move(sink)) {
    if (!sink_) sink_ = [](std::string_view line) { platform::CurrentHost().Log(line); };
}

void JobGate::Reset() {
    std::unique_lock stopLock(stopMutex_);
    std::lock_guard lock(pauseMutex_);
    stopped_.store(false);
    halted_.store(false);
    haltReason_.clear();
    ending_.store(false);
    closer_ = {};
    paused_ = false;
}

void JobGate::SetHooks(Hooks hooks) {
    std::unique_lock stopLock(stopMutex_);
    hooks_ = std::move(hooks);
}

void JobGate::Pause() {
    {
        std::lock_guard lock(pauseMutex_);
        paused_ = true;
    }
    if (hooks_.onPause) hooks_.onPause();
}

void JobGate::Resume() {
    {
        std::lock_guard lock(pauseMutex_);
        paused_ = false;
    }
    pauseChanged_.notify_all();
    if (hooks_.onResume) hooks_.onResume();
}

void JobGate::Stop() {
    {
        std::unique_lock stopLock(stopMutex_);
        stopped_.store(true);
    }
    {
        // Taken so a worker between its check and its wait cannot miss the
        // wake-up.
        std::lock_guard lock(pauseMutex_);
    }
    pauseChanged_.notify_all();
    if (hooks_.onStop) hooks_.onStop();
}

void JobGate::Halt(std::string_view reason) {
    {
        std::lock_guard lock(pauseMutex_);
        if (halted_.load()) return;
        haltReason_ = std::string(reason);
        halted_.store(true);
    }
    pauseChanged_.notify_all();
    if (hooks_.onStop) hooks_.onStop();
}

std::string JobGate::HaltReason() const {
    std::lock_guard lock(pauseMutex_);
    return haltReason_;
}

bool JobGate::BeginEnding() {
    {
        std::unique_lock stopLock(stopMutex_);
        if (stopped_.load() || ending_.load()) return false;
        closer_ = std::this_thread::get_id();
        ending_.store(true);
    }
    { std::lock_guard lock(pauseMutex_); }
    pauseChanged_.notify_all();
    if (hooks_.onStop) hooks_.onStop();
    return true;
}

bool JobGate::Rest(std::chrono::milliseconds duration) {
    {
        std::unique_lock lock(pauseMutex_);
        pauseChanged_.wait_for(lock, duration, [this] { return Stopped() || halted_.load(); });
    }
    return Proceed();
}

bool JobGate::Paused() const {
    std::lock_guard lock(pauseMutex_);
    return paused_;
}

bool JobGate::Proceed() {
    std::unique_lock lock(pauseMutex_);
    pauseChanged_.wait(lock, [this] { return !paused_ || Stopped() || halted_.load(); });
    return !Stopped() && !halted_.load();
}

bool JobGate::Log(std::string_view message) {
    return LogTogether({message});
}

bool JobGate::LogTogether(std::initializer_list<std::string_view> messages) {
    std::shared_lock lock(stopMutex_);
    if (Refused()) return false;
    std::lock_guard order(sinkMutex_);
    for (std::string_view message : messages) sink_(app::StampedLine(message));
    return true;
}

}  // namespace velmora::copyjob
