#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace velmora::copyjob {

// Why a job ended itself before its end.
enum class SelfEndCause {
    None,
    LocalWrite,     // a write to the local disk failed (disk full, quota, read-only ...)
    CallLimit,      // a call limit longer than the job may wait for
    TotalWait,      // one more rest would take the job's rests beyond their total
    NoCredentials,  // the gateway refused every credential
};

struct SelfEnd {
    SelfEndCause cause = SelfEndCause::None;
    // GBK. For a failed local write its cause ("磁盘空间不足"); otherwise the
    // whole line that tells the seller why the job ended and what to do.
    std::string reason;
};

// How the workers of a copy job are paused and ended: by the front end
// (Pause, Stop), or by the job itself when it cannot go on (EndItself).
// Workers call Proceed at their safe points (between steps, never while
// holding the job lock), which waits while the job is paused and tells them
// to leave once it is stopped or ended itself. Every log line and every file
// of the job goes through Log or Guarded: once Stop has returned, neither
// lets anything more through, so a stopped job logs and writes nothing after
// the click.
class JobGate {
public:
    // Receives whole stamped lines; by default the current host's log.
    using Sink = std::function<void(std::string_view line)>;
    // Told of Stop, Pause and Resume, to cancel or hold pending fetches.
    struct Hooks {
        std::function<void()> onStop;
        std::function<void()> onPause;
        std::function<void()> onResume;
    };

    explicit JobGate(Sink sink = {});
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;

    // Makes the gate serve a new job: not paused, not stopped.
    void Reset();
    void SetHooks(Hooks hooks);

    void Pause();
    void Resume();
    // Waits for log lines and writes already under way, then lets none
    // through; also releases paused workers so they can leave.
    void Stop();

    // The job cannot go on and ends itself: keeps the first cause and its
    // reason, makes every worker leave at its next safe point and cuts
    // pending fetches. Unlike Stop it lets log lines and writes through:
    // a worker may finish the line or the record it is writing, and the
    // last worker out says why the job ended, writes its failed list and
    // keeps its journal for a later continuation. False when the job is
    // stopped or has ended itself already (the first reason stands).
    bool EndItself(SelfEndCause cause, std::string_view reason);
    bool EndedItself() const { return ended_.load(); }
    SelfEnd SelfEnding() const;

    bool Paused() const;
    // Stopped by the front end: nothing of the job is logged or written
    // any more.
    bool Stopped() const { return stopped_.load(); }
    // Stopped, or ended itself: the workers are on their way out.
    bool Leaving() const { return stopped_.load() || ended_.load(); }

    // A safe point: returns true at once while running, waits while paused,
    // false once stopped or ended itself.
    bool Proceed();

    // Waits `duration` (a pause before trying again, a rest of the
    // credentials), then as Proceed. Ends early, with false, once the job is
    // stopped or ends itself.
    bool Rest(std::chrono::milliseconds duration);

    // Stamps `message` with the date and time and hands it to the sink,
    // unless the job is stopped. False when dropped.
    bool Log(std::string_view message);
    // The same for lines that belong together: no other worker's line comes
    // between them.
    bool LogTogether(std::initializer_list<std::string_view> messages);

    // Runs `work` (a write that belongs to the job) unless the job is
    // stopped; Stop waits for it to finish. False when not run.
    template <typename Work>
    bool Guarded(Work&& work) {
        std::shared_lock lock(stopMutex_);
        if (Refused()) return false;
        work();
        return true;
    }

private:
    // Under stopMutex_ (either way): whether lines and writes are kept out.
    bool Refused() const { return stopped_.load(); }

    Sink sink_;
    std::mutex sinkMutex_;  // one worker's lines at a time reach the sink
    Hooks hooks_;
    std::shared_mutex stopMutex_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> ended_{false};
    SelfEnd selfEnd_;  // under pauseMutex_; set once, before ended_
    mutable std::mutex pauseMutex_;
    std::condition_variable pauseChanged_;
    bool paused_ = false;
};

}  // namespace velmora::copyjob
