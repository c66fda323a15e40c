// The language's standard calendar: times made of a year, a month, a day and the seconds of
// the day (in nanosecond steps) and split again, a day's length, a time's image, the local
// time's offset, and the current time, which the standard clock reads from the run time's clock
// source, the clock server's real time.
#include "programs/vetrum/tests_standard_calendar.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include "library/clock/clock.hpp"
#include "library/runtime/clock_source.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Standard_Calendar {

namespace {

namespace chrono = std::chrono;

// A time of the standard calendar: a day and the nanoseconds into it. A nanosecond count since
// 1970 alone ends in 2262; the calendar runs to 2399 and beyond.
struct Time {
    chrono::sys_days Day;
    chrono::nanoseconds Of_Day;

    auto operator<=>(const Time&) const = default;
};

// The difference of two times, as a duration.
chrono::nanoseconds operator-(const Time& later, const Time& earlier) {
    return (later.Day - earlier.Day) + (later.Of_Day - earlier.Of_Day);
}

// The standard clock of a program of this system: the real time of the run time's clock
// source.
Time Now() {
    const chrono::nanoseconds since(static_cast<std::int64_t>(Clock_Source::Realtime()));
    const chrono::days days = chrono::floor<chrono::days>(since);
    return {chrono::sys_days(days), since - days};
}

struct Split_Time {
    chrono::year_month_day Date;
    chrono::nanoseconds Seconds;
};

Time Time_Of(chrono::year_month_day date, chrono::nanoseconds seconds) {
    const chrono::days whole = chrono::floor<chrono::days>(seconds);
    return {chrono::sys_days(date) + whole, seconds - whole};
}

Split_Time Split(Time time) {
    return {chrono::year_month_day(time.Day), time.Of_Day};
}

bool Round_Trip(chrono::year_month_day date, chrono::nanoseconds seconds) {
    const Split_Time split = Split(Time_Of(date, seconds));
    return split.Date == date && split.Seconds == seconds;
}

std::string Padded(long value, int width) {
    std::string text = std::to_string(value);
    return text.size() < static_cast<std::size_t>(width)
               ? std::string(static_cast<std::size_t>(width) - text.size(), '0') + text
               : text;
}

// "YYYY-MM-DD HH:MM:SS".
std::string Image(Time time) {
    const Split_Time split = Split(time);
    const chrono::hh_mm_ss<chrono::seconds> clock(
        chrono::duration_cast<chrono::seconds>(split.Seconds));
    return Padded(static_cast<int>(split.Date.year()), 4) + "-" +
           Padded(static_cast<unsigned>(split.Date.month()), 2) + "-" +
           Padded(static_cast<unsigned>(split.Date.day()), 2) + " " +
           Padded(clock.hours().count(), 2) + ":" + Padded(clock.minutes().count(), 2) + ":" +
           Padded(clock.seconds().count(), 2);
}

// The offset of the local time from UTC, in minutes, on that date. The system keeps no time
// zones: the local time of a date is its UTC time.
long Time_Zone_Offset(chrono::year_month_day date) {
    const chrono::local_days local(date);
    const chrono::sys_days utc(date);
    return chrono::duration_cast<chrono::minutes>(local.time_since_epoch() - utc.time_since_epoch())
        .count();
}

constexpr chrono::nanoseconds Seconds(std::int64_t whole, std::int64_t nanoseconds = 0) {
    return chrono::seconds(whole) + chrono::nanoseconds(nanoseconds);
}

} // namespace

bool Standard_Calendar_Test() {
    using chrono::day;
    using chrono::month;
    using chrono::year;
    using chrono::year_month_day;
    Output::Put("Standard calendar test");
    bool passed = true;
    const auto reason = [&](std::string_view text) {
        Output::Put(text);
        passed = false;
    };

    struct Conversion {
        year_month_day Date;
        chrono::nanoseconds Seconds;
    };
    const Conversion conversions[] = {
        {year(2000) / 2 / 29, Seconds(0)},      {year(2024) / 2 / 29, Seconds(86399, 500000000)},
        {year(2026) / 12 / 31, Seconds(86399)}, {year(2100) / 2 / 28, Seconds(43200, 250000000)},
        {year(2100) / 3 / 1, Seconds(0)},       {year(1970) / 1 / 1, Seconds(0)},
        {year(2399) / 12 / 31, Seconds(1)},
    };
    for (const Conversion& c : conversions)
        if (!Round_Trip(c.Date, c.Seconds))
            reason(": round trip");
    for (int y = 1980; y <= 2060; ++y)
        for (unsigned m = 1; m <= 12; ++m)
            if (!Round_Trip(year(y) / month(m) / day(1), Seconds(61)) ||
                !Round_Trip(year(y) / month(m) / day(28), Seconds(3600)))
                reason(": round trip");

    const chrono::nanoseconds a_day =
        Time_Of(year(2024) / 2 / 29, Seconds(1000)) - Time_Of(year(2024) / 2 / 28, Seconds(1000));
    if (a_day != Seconds(86400))
        reason(": a day");
    if (Time_Zone_Offset(year(2026) / 10 / 30) != 0)
        reason(": time zone");
    if (Image(Time_Of(year(2026) / 10 / 30, Seconds(45296))) != "2026-10-30 12:34:56")
        reason(": image");

    if (Registry::Clock_Cap() == 0) {
        Output::Put(": no clock");
        return false;
    }
    if (!Vorn::Clock::Has_Clock())
        Vorn::Clock::Set_Clock(Registry::Clock_Cap());
    const std::uint64_t r1 = Vorn::Clock::Realtime();
    const Time c1 = Now();
    const Time c2 = Now();
    const std::uint64_t r2 = Vorn::Clock::Realtime();
    constexpr std::uint64_t tolerance = 10'000'150;
    const Time epoch = Time_Of(year(1970) / 1 / 1, Seconds(0));
    const auto since = static_cast<std::uint64_t>((c1 - epoch).count());
    if (since + tolerance < r1 || since > r2 + tolerance)
        reason(": Clock disagrees with Vorn.Clock");
    if (c2 < c1)
        reason(": Clock went backwards");
    return passed;
}

} // namespace Vorn::Tests::Standard_Calendar
