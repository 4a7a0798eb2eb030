/*
 * Tests the shared counters of a copy job and the gate its worker threads pass through.
 * CopyJobState hands out item numbers to several threads and counts workers as they finish, and
 * the first test checks that every number from 1 to the total goes out exactly once. The JobGate
 * tests drive pause, resume, stop and ending itself from separate threads, and use sleeps,
 * promises and futures to force the order of calls. They check that a stop waits for a guarded
 * write under way, that the hooks fire, that logging ends at a stop, and that Reset on either
 * object clears the previous job.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Fakes.h"
#include "copyjob/CopyJobState.h"
#include "copyjob/JobGate.h"

using namespace velmora::copyjob;
using namespace velmora::copyjob::testing;
using namespace std::chrono_literals;

namespace {

TEST(CopyJobState, RowsHandedOutOnceAndOneLastWorker) {
    // Zero is a job where each worker's first take is already past Total, 3 is fewer items than
    // workers, and 1000 makes the workers compete for items.
    for (int total : {0, 3, 1000}) {
        CopyJobState state;
        state.Reset(total);
        std::mutex mutex;
        std::multiset<int> taken;
        std::vector<int> lastSeen;
        std::vector<std::thread> workers;
        for (int w = 0; w < 5; ++w) {
            workers.emplace_back([&] {
                // Items are numbered from 1. Each worker takes one number past Total before it
                // leaves the loop, so NextItem can end above total, which is why the check below
                // uses GE and not EQ.
                for (int item; (item = state.TakeNextItem()) <= state.Total();) {
                    std::lock_guard lock(mutex);
                    taken.insert(item);
                }
                // MarkWorkerFinished returns the running count of finished workers, so the worker
                // that gets 5 knows it is the last one out.
                int finished = state.MarkWorkerFinished();
                std::lock_guard lock(mutex);
                lastSeen.push_back(finished);
            });
        }
        for (std::thread& t : workers) t.join();
        // The size is asserted first so that the per-item counts are only checked on a set of the
        // right size.
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(total));
        for (int i = 1; i <= total; ++i) EXPECT_EQ(taken.count(i), 1u) << i;
        EXPECT_GE(state.NextItem(), total);
        std::sort(lastSeen.begin(), lastSeen.end());
        // Each of 1 to 5 appearing once means no two workers saw the same count, so exactly one
        // worker saw itself as last.
        EXPECT_EQ(lastSeen, (std::vector<int>{1, 2, 3, 4, 5}));
    }
}

TEST(CopyJobState, KeepsLastJobUntilReset) {
    CopyJobState state;
    state.Reset(20);
    for (int i = 1; i <= 18; ++i) state.MarkWritten(i);
    // The failed count is derived from the other two: 20 total minus 18 succeeded gives 2.
    state.SetFailed(state.Total() - state.Succeeded());
    EXPECT_EQ(state.Total(), 20);
    EXPECT_EQ(state.Succeeded(), 18);
    EXPECT_EQ(state.Failed(), 2);
    // The counts of the finished job stay readable until Reset, which clears every counter and
    // every written mark.
    state.Reset(4);
    EXPECT_EQ(state.Total(), 4);
    EXPECT_EQ(state.Succeeded(), 0);
    EXPECT_EQ(state.Failed(), 0);
    EXPECT_EQ(state.NextItem(), 0);
    EXPECT_EQ(state.FinishedWorkers(), 0);
    EXPECT_FALSE(state.Written(1));
}

TEST(JobGate, LogsStampedLinesUntilStopped) {
    // PinnedClock fixes the time, so Stamp() gives the exact prefix the gate puts on each logged
    // line.
    PinnedClock clock;
    LineRecorder log;
    JobGate gate(log.Sink());
    EXPECT_TRUE(gate.Log("a\r\n"));
    // After Stop, Log returns false, and Guarded returns false without running its action.
    gate.Stop();
    EXPECT_FALSE(gate.Log("b\r\n"));
    bool ran = false;
    EXPECT_FALSE(gate.Guarded([&] { ran = true; }));
    EXPECT_FALSE(ran);
    // Only the line logged before the stop reached the sink, with the stamp in front of it.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{PinnedClock::Stamp() + "a\r\n"});
    // Reset opens the gate again for a new job.
    gate.Reset();
    EXPECT_TRUE(gate.Log("c\r\n"));
    EXPECT_TRUE(gate.Proceed());
}

TEST(JobGate, PauseHoldsWorkersUntilResume) {
    JobGate gate([](std::string_view) {});
    gate.Pause();
    std::atomic<int> passed{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 5; ++w) {
        workers.emplace_back([&] {
            if (gate.Proceed()) ++passed;
        });
    }
    // The sleep gives the five threads time to reach Proceed, and none of them may pass while the
    // gate is paused.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passed.load(), 0);
    EXPECT_TRUE(gate.Paused());
    // Resume must wake every waiting worker, and each of their Proceed calls returns true.
    gate.Resume();
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(passed.load(), 5);
}

TEST(JobGate, StopReleasesPausedWorkersAsStopped) {
    JobGate gate([](std::string_view) {});
    gate.Pause();
    // Proceed blocks inside the async task for as long as the gate is paused.
    auto waiting = std::async(std::launch::async, [&] { return gate.Proceed(); });
    std::this_thread::sleep_for(20ms);
    gate.Stop();
    // A stop must wake the paused waiter, whose Proceed then returns false. The one-second bound
    // makes a hang show up as a failure instead of blocking the test.
    ASSERT_EQ(waiting.wait_for(1s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
}

TEST(JobGate, StopWaitsForWriteUnderWayAndHooksRun) {
    JobGate gate([](std::string_view) {});
    std::atomic<bool> cancelled{false}, paused{false}, resumed{false};
    // The hooks are given in the order cancel, pause, resume.
    gate.SetHooks({[&] { cancelled = true; }, [&] { paused = true; }, [&] { resumed = true; }});
    std::promise<void> inside, release;
    std::atomic<bool> writeDone{false};
    std::thread writer([&] {
        gate.Guarded([&] {
            inside.set_value();
            release.get_future().wait();
            writeDone = true;
        });
    });
    // The test waits until the writer is inside Guarded, so that the stop starts while the write
    // is under way.
    inside.get_future().wait();
    auto stopping = std::async(std::launch::async, [&] {
        gate.Stop();
        return writeDone.load();
    });
    // The stop must still be blocked while the guarded action waits on release.
    EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    // writeDone is read right after Stop returns, so true proves that Stop waited for the guarded
    // action to finish.
    EXPECT_TRUE(stopping.get()) << "Stop returned before the write under way had finished";
    writer.join();
    // The stop ran the cancel hook.
    EXPECT_TRUE(cancelled.load());
    gate.Pause();
    gate.Resume();
    EXPECT_TRUE(paused.load());
    EXPECT_TRUE(resumed.load());
}

TEST(JobGate, EndingItselfKeepsTheFirstCauseAndStillLetsLinesThrough) {
    LineRecorder log;
    JobGate gate(log.Sink());
    std::atomic<int> cancels{0};
    gate.SetHooks({[&] { ++cancels; }, {}, {}});
    gate.Pause();
    auto waiting = std::async(std::launch::async, [&] { return gate.Proceed(); });
    std::this_thread::sleep_for(20ms);
    // The first EndItself returns true and releases the paused worker just as a stop does.
    EXPECT_TRUE(gate.EndItself(SelfEndCause::LocalWrite, "disk"));
    ASSERT_EQ(waiting.wait_for(1s), std::future_status::ready);
    EXPECT_FALSE(waiting.get()) << "a paused worker leaves";
    // A second self-ending is refused, and the first cause and reason are kept.
    EXPECT_FALSE(gate.EndItself(SelfEndCause::NoCredentials, "keys"));
    EXPECT_EQ(gate.SelfEnding().cause, SelfEndCause::LocalWrite);
    EXPECT_EQ(gate.SelfEnding().reason, "disk");
    // The cancel hook ran only once, for the first EndItself.
    EXPECT_EQ(cancels.load(), 1) << "pending fetches are cut once";
    // Rest returns false at once instead of sleeping the full ten seconds.
    EXPECT_FALSE(gate.Rest(10s)) << "a rest ends at once";
    // Ending itself is not a stop, so Log and Guarded still pass until Stop is called.
    EXPECT_FALSE(gate.Stopped());
    // The last worker out still says why and writes its failed list.
    EXPECT_TRUE(gate.Log("why\r\n"));
    bool ran = false;
    EXPECT_TRUE(gate.Guarded([&] { ran = true; }));
    EXPECT_TRUE(ran);
    gate.Stop();
    EXPECT_FALSE(gate.Log("after the stop\r\n"));
    // Only "why" reached the sink, because the line logged after the stop was dropped.
    EXPECT_EQ(log.Lines().size(), 1u);

    // A stop comes first: the job ends as stopped, not as ended itself.
    gate.Reset();
    // Reset also clears the recorded self-ending.
    EXPECT_FALSE(gate.EndedItself());
    gate.Stop();
    // After a stop, EndItself returns false and the job is not marked as ended itself.
    EXPECT_FALSE(gate.EndItself(SelfEndCause::CallLimit, "ban"));
    EXPECT_FALSE(gate.EndedItself());
}

// A record's write holds the gate while it fails and ends the job; a stop
// clicked meanwhile waits for that write, and neither waits for the other.
TEST(JobGate, AWriteThatEndsTheJobDoesNotDeadlockAStop) {
    JobGate gate([](std::string_view) {});
    std::future<void> stopping;
    auto writing = std::async(std::launch::async, [&] {
        return gate.Guarded([&] {
            // Stop is started from inside the guarded action, so it has to wait for this action to
            // return.
            stopping = std::async(std::launch::async, [&] { gate.Stop(); });
            std::this_thread::sleep_for(20ms);  // the stop now waits for this write
            // This runs while the gate is held and a stop is waiting, and it must return without
            // waiting on that stop.
            gate.EndItself(SelfEndCause::LocalWrite, "disk");
        });
    });
    ASSERT_EQ(writing.wait_for(2s), std::future_status::ready);
    // Guarded reports true, because the gate was open when the action began.
    EXPECT_TRUE(writing.get());
    ASSERT_EQ(stopping.wait_for(2s), std::future_status::ready);
    // The stop finishes after the write and leaves the gate stopped, even though the job also
    // ended itself.
    EXPECT_TRUE(gate.Stopped());
}

}  // namespace
