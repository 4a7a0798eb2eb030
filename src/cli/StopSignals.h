#pragma once

#include <signal.h>

namespace velmora::cli {

// SIGINT, SIGTERM and SIGHUP (the terminal was closed) while a command runs:
// recorded for its lifetime instead of ending the process, so the command
// can stop its work, keep what it has and end with 128 + the signal. A
// handler may do no more than record the signal; the command's waiting loop
// acts on it.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // The last signal received, 0 for none.
    int Received() const;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    struct sigaction previousHup_ {};
};

}  // namespace velmora::cli
