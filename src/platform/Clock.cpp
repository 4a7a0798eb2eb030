/*
 * Supplies the local wall time, or a moment pinned in its place under a mutex. It also turns a
 * LocalTime into two texts: a GBK date with Chinese units, and a count of Unix seconds or
 * milliseconds. Now checks the pin before reading the system clock, so the argument-less text
 * helpers also see a pinned moment until Release clears it.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/Gbk.h"

namespace velmora::platform {
namespace {

std::mutex g_pinMutex;
// Set by Pin and cleared by Release; it is only read or written while g_pinMutex is held.
std::optional<LocalTime> g_pinned;

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day ends its year, and eras of 400 years repeat
    // every 146097 days. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080;
    // 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

LocalTime Clock::Now() {
    {
        std::lock_guard lock(g_pinMutex);
        if (g_pinned) return *g_pinned;
    }
    auto now = std::chrono::system_clock::now();
    // The clock is read once, so the seconds and the millisecond part come from the same instant.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    // localtime_r applies the system time zone; tm_year counts from 1900 and tm_mon from 0, hence
    // the corrections below.
    localtime_r(&secs, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min,         tm.tm_sec,     int(ms % 1000)};
}

void Clock::Pin(const LocalTime& moment) {
    std::lock_guard lock(g_pinMutex);
    g_pinned = moment;
}

void Clock::Release() {
    std::lock_guard lock(g_pinMutex);
    g_pinned.reset();
}

std::string DateTimeText(const LocalTime& t) {
    static const std::string kYear = Gbk("年"), kMonth = Gbk("月"), kDay = Gbk("日"),
                             kHour = Gbk("时"), kMinute = Gbk("分"), kSecond = Gbk("秒");
    std::string out = std::to_string(t.year) + kYear + std::to_string(t.month) + kMonth +
                      std::to_string(t.day) + kDay;
    if (t.hour == 0 && t.minute == 0 && t.second == 0) return out;
    out += std::to_string(t.hour) + kHour;
    if (t.minute == 0 && t.second == 0) return out;
    out += std::to_string(t.minute) + kMinute;
    if (t.second == 0) return out;
    return out + std::to_string(t.second) + kSecond;
}

std::string DateTimeText() { return DateTimeText(Clock::Now()); }

std::string UnixTimeText(const LocalTime& t, bool secondsOnly) {
    // The fields are read as if they were UTC, then eight hours are taken off. Example: 1970-01-01
    // 08:00:00.250 gives 28800-28800 = 0 seconds, or 250 with milliseconds.
    std::int64_t secs = DaysFromCivil(t.year, unsigned(t.month), unsigned(t.day)) * 86400 +
                        t.hour * 3600 + t.minute * 60 + t.second - 8 * 3600;
    if (secondsOnly) return std::to_string(secs);
    return std::to_string(secs * 1000 + t.millisecond);
}

std::string UnixTimeText(bool secondsOnly) { return UnixTimeText(Clock::Now(), secondsOnly); }

}  // namespace velmora::platform
