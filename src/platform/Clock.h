#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The local wall clock, settable so tests can pin it, and the clock texts
// built on it.
namespace velmora::platform {

struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

class Clock {
public:
    static LocalTime Now();
    // A pinned clock returns the same moment until it is released.
    static void Pin(const LocalTime& moment);
    static void Release();
};

// "2013年12月4日9时5分7秒", dropping zero seconds, then zero minutes, then the
// whole time at midnight (GBK).
std::string DateTimeText(const LocalTime& t);
std::string DateTimeText();

// Whole seconds since 1970-01-01 08:00:00, both read as local times (the
// program's clock is taken to run on UTC+8); with milliseconds unless
// secondsOnly.
std::string UnixTimeText(const LocalTime& t, bool secondsOnly = false);
std::string UnixTimeText(bool secondsOnly = false);

}  // namespace velmora::platform
