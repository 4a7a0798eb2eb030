#include "cli/StopSignals.h"

#include <atomic>

namespace velmora::cli {
namespace {

// The signal may be handled on any of the process's threads (a crawl's or a
// job worker's, say), so the record is a lock-free atomic rather than a
// volatile sig_atomic_t, which is safe only within the thread it interrupts.
std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RecordStopSignal(int signal) {
    gStopSignal.store(signal);
}

}  // namespace

StopSignals::StopSignals() {
    gStopSignal.store(0);
    struct sigaction action {};
    action.sa_handler = RecordStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt_);
    ::sigaction(SIGTERM, &action, &previousTerm_);
    ::sigaction(SIGHUP, &action, &previousHup_);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGHUP, &previousHup_, nullptr);
}

int StopSignals::Received() const { return gStopSignal.load(); }

}  // namespace velmora::cli
