/*
 * Implements the gate's pause, stop and self-end. Workers wait in Proceed and Rest on
 * pauseChanged_ under pauseMutex_, and every change of paused_, stopped_ or ended_ notifies it.
 * Log, LogTogether and Guarded hold stopMutex_ shared, so Stop's exclusive lock waits for them to
 * finish. EndItself takes only pauseMutex_, which leaves those lines and writes running.
 */
#include "copyjob/JobGate.h"

#include <string>

#include "app/ActivityLog.h"
#include "platform/Host.h"

namespace velmora::copyjob {

JobGate::JobGate(Sink sink) : sink_(std::move(sink)) {
    // With no sink given, lines go to the current host's log.
    if (!sink_) sink_ = [](std::string_view line) { platform::CurrentHost().Log(line); };
}

void JobGate::Reset() {
    // Holding both locks keeps any Log, Guarded or woken worker from seeing a half-cleared state.
    std::unique_lock stopLock(stopMutex_);
    std::lock_guard lock(pauseMutex_);
    stopped_.store(false);
    ended_.store(false);
    selfEnd_ = {};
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
        // The exclusive lock returns only after every running Log or Guarded has left; any later
        // one sees Refused.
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

bool JobGate::EndItself(SelfEndCause cause, std::string_view reason) {
    {
        // Not under stopMutex_: a record's write, which holds it, may end
        // the job. A Stop in between wins: the job then ends as stopped.
        std::lock_guard lock(pauseMutex_);
        if (stopped_.load() || ended_.load()) return false;
        selfEnd_ = {cause, std::string(reason)};
        ended_.store(true);
    }
    pauseChanged_.notify_all();
    if (hooks_.onStop) hooks_.onStop();
    return true;
}

SelfEnd JobGate::SelfEnding() const {
    std::lock_guard lock(pauseMutex_);
    return selfEnd_;
}

bool JobGate::Rest(std::chrono::milliseconds duration) {
    {
        std::unique_lock lock(pauseMutex_);
        // A Resume's notify wakes this, but the wait goes on to the full duration unless the job
        // is leaving; Proceed then still waits while paused.
        pauseChanged_.wait_for(lock, duration, [this] { return Leaving(); });
    }
    return Proceed();
}

bool JobGate::Paused() const {
    std::lock_guard lock(pauseMutex_);
    return paused_;
}

bool JobGate::Proceed() {
    std::unique_lock lock(pauseMutex_);
    pauseChanged_.wait(lock, [this] { return !paused_ || Leaving(); });
    return !Leaving();
}

bool JobGate::Log(std::string_view message) {
    return LogTogether({message});
}

bool JobGate::LogTogether(std::initializer_list<std::string_view> messages) {
    std::shared_lock lock(stopMutex_);
    // Only a stop refuses; a job that ended itself still logs its last lines.
    if (Refused()) return false;
    std::lock_guard order(sinkMutex_);
    for (std::string_view message : messages) sink_(app::StampedLine(message));
    return true;
}

}  // namespace velmora::copyjob
