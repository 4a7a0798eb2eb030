// The copy job's credentials while it runs: rests after a call limit,
// refused keys, and the waits of workers when every credential rests.
#include <algorithm>
#include <chrono>
#include <ctime>

#include "copyjob/CopyJob.h"
#include "copyjob/LogLines.h"
#include "platform/Clock.h"

namespace velmora::copyjob {

namespace {

// The local date and time `seconds` from now, for the line that says when
// a job that ended itself may be continued.
std::string ContinueAtText(long long seconds) {
    platform::LocalTime at = platform::Clock::Now();
    std::tm later{};
    later.tm_year = at.year - 1900;
    later.tm_mon = at.month - 1;
    later.tm_mday = at.day;
    later.tm_hour = at.hour;
    later.tm_min = at.minute;
    later.tm_sec = at.second;
    // Plain calendar arithmetic on the local fields: mktime would
    // read the time zone again on every call, from every worker.
    std::time_t moment = timegm(&later) + static_cast<std::time_t>(seconds);
    gmtime_r(&moment, &later);
    const platform::LocalTime continueAt{later.tm_year + 1900, later.tm_mon + 1, later.tm_mday,
                                         later.tm_hour,        later.tm_min,     later.tm_sec};
    return platform::DateTimeText(continueAt);
}

}  // namespace

void CopyJob::RestCredential(int index, std::chrono::milliseconds rest) {
    std::lock_guard lock(credentialMutex_);
    if (index < 1 || index > static_cast<int>(restUntil_.size())) return;
    auto& until = restUntil_[std::size_t(index - 1)];
    until = std::max(until, SteadyClock::now() + rest);
}

void CopyJob::DropCredential(int index) {
    bool first = false;
    {
        std::lock_guard lock(credentialMutex_);
        if (index < 1 || index > static_cast<int>(dropped_.size())) return;
        first = !dropped_[std::size_t(index - 1)];
        dropped_[std::size_t(index - 1)] = 1;
    }
    // Named by its position only: the key and the secret stay out of the log.
    if (first) gate_.Log(lines::CredentialRefused(index));
}

bool CopyJob::MayWait(SteadyClock::time_point firstFree, std::chrono::milliseconds wait) {
    using namespace std::chrono;
    const long long seconds = ceil<std::chrono::seconds>(wait).count();
    if (wait > setup_.maxWait) {
        gate_.EndItself(SelfEndCause::CallLimit,
                        lines::WaitTooLong(seconds, static_cast<int>(setup_.maxWait.count()),
                                           ContinueAtText(seconds)));
        return false;
    }
    long long restedSeconds = 0;
    {
        // Five workers waiting for the same rest wait once: only the part
        // of the rest beyond what is counted already adds to the total.
        std::lock_guard lock(credentialMutex_);
        const auto from = std::max(SteadyClock::now(), restedUntil_);
        const auto more = firstFree > from ? ceil<milliseconds>(firstFree - from) : milliseconds{0};
        if (rested_ + more <= setup_.maxTotalWait) {
            rested_ += more;
            restedUntil_ = std::max(restedUntil_, firstFree);
            return true;
        }
        restedSeconds = ceil<std::chrono::seconds>(rested_).count();
    }
    gate_.EndItself(
        SelfEndCause::TotalWait,
        lines::TotalWaitTooLong(restedSeconds, seconds,
                                static_cast<int>(duration_cast<minutes>(setup_.maxTotalWait).count()),
                                static_cast<int>(setup_.maxWait.count()), ContinueAtText(seconds)));
    return false;
}

bool CopyJob::Settle(int& index, int threadNumber, int item) {
    const int count = static_cast<int>(setup_.credentials.size());
    if (count == 0) return true;  // nothing to choose from: the fetch fails on its own
    bool waitLogged = false;
    for (;;) {
        SteadyClock::time_point firstFree = SteadyClock::time_point::max();
        bool anyLeft = false;
        const auto now = SteadyClock::now();
        {
            std::lock_guard lock(credentialMutex_);
            const int start = index < 1 || index > count ? 1 : index;
            for (int step = 0; step < count; ++step) {
                const int at = (start - 1 + step) % count;
                if (dropped_[std::size_t(at)]) continue;
                anyLeft = true;
                if (restUntil_[std::size_t(at)] <= now) {
                    index = at + 1;
                    return true;
                }
                firstFree = std::min(firstFree, restUntil_[std::size_t(at)]);
            }
        }
        if (!anyLeft) {
            gate_.EndItself(SelfEndCause::NoCredentials, lines::NoCredentialsLeft());
            return false;
        }
        using namespace std::chrono;
        // Rounded up: a rest that ends within the millisecond is still waited for.
        const auto wait = ceil<milliseconds>(firstFree - now);
        const long long seconds = ceil<std::chrono::seconds>(wait).count();
        if (!MayWait(firstFree, wait)) return false;
        if (!waitLogged) {
            waitLogged = true;
            gate_.Log(lines::CallLimitedWait(threadNumber, item, state_.Total(), seconds));
        }
        const long long untilMs = duration_cast<milliseconds>(firstFree.time_since_epoch()).count();
        waitingUntilMs_.store(untilMs);
        if (events_.onWaiting && !gate_.Stopped()) events_.onWaiting(seconds);
        const bool goOn = gate_.Rest(wait);
        long long expected = untilMs;
        waitingUntilMs_.compare_exchange_strong(expected, 0);
        if (events_.onWaiting && !gate_.Stopped()) events_.onWaiting(0);
        if (!goOn) return false;
    }
}

long long CopyJob::WaitingSeconds() const {
    const long long until = waitingUntilMs_.load();
    if (until == 0) return 0;
    using namespace std::chrono;
    const long long now =
        duration_cast<milliseconds>(SteadyClock::now().time_since_epoch()).count();
    return until > now ? (until - now + 999) / 1000 : 0;
}

}  // namespace velmora::copyjob
