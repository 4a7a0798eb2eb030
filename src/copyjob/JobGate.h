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
#include <thread>

namespace velmora::copyjob {

// How the front end halts and ends the workers of a copy job. Workers call
// Proceed at their safe points (between steps, never while holding the job
// lock), which waits while the job is paused and tells them to leave once it
// is stopped. Every log line and every file of the job goes through Log or
// Guarded: once Stop has returned, neither lets anything more through, so a
// stopped job logs and writes nothing after the click.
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

    // A local write failed (disk full, quota, read-only ...): the job cannot
    // go on. Keeps the first reason (GBK), makes every worker leave at its
    // next safe point and cuts pending fetches, but unlike Stop lets log
    // lines and writes through, so the job can still say why and keep its
    // journal for a later continuation.
    void Halt(std::string_view reason);
    bool Halted() const { return halted_.load(); }
    std::string HaltReason() const;
    // Ends the job from inside, for one of its own workers: from now on the
    // other workers are let no further and only the calling thread's lines
    // and writes go through, until it calls Stop. Pending fetches are cut.
    // False when the job is already stopped or ending.
    bool BeginEnding();

    bool Paused() const;
    // Stopped, or ending from inside.
    bool Stopped() const { return stopped_.load() || ending_.load(); }

    // A safe point: returns true at once while running, waits while paused,
    // false once stopped or halted.
    bool Proceed();

    // Waits `duration` (a pause before trying again, a rest of the
    // credentials), then as Proceed. Ends early, with false, once the job is
    // stopped or ending.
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
    // Under stopMutex_ (either way): whether this thread's lines and writes
    // are kept out.
    bool Refused() const {
        return stopped_.load() || (ending_.load() && closer_ != std::this_thread::get_id());
    }

    Sink sink_;
    std::mutex sinkMutex_;  // one worker's lines at a time reach the sink
    Hooks hooks_;
    std::shared_mutex stopMutex_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> halted_{false};
    std::string haltReason_;  // under pauseMutex_
    std::atomic<bool> ending_{false};
    std::thread::id closer_;  // the worker that ends the job, while ending_
    mutable std::mutex pauseMutex_;
    std::condition_variable pauseChanged_;
    bool paused_ = false;
};

}  // namespace velmora::copyjob
