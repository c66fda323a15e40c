// The calendar arithmetic of Vorn.Clock.Calendar, and the real and monotonic times the clock
// unit reads from the clock server.
#include "programs/vetrum/tests_clock.hpp"

#include <cstdint>

#include "library/clock/clock.hpp"
#include "library/clock/clock_calendar.hpp"
#include "programs/vetrum/tests_output.hpp"
#include "programs/vetrum/tests_registry.hpp"

namespace Vorn::Tests::Clock {

namespace {

namespace Calendar = Vorn::Clock::Calendar;
using Calendar::Date_Time;
using Calendar::Duration_Parts;

// Times are nanoseconds in unsigned 64 bits, so whole seconds are multiplied by this before a
// comparison.
constexpr std::uint64_t Second = 1'000'000'000;
// How far apart two readings of the two time sources may be.
constexpr std::uint64_t Tolerance = 10'000'150;

struct Date_Row {
    std::uint64_t Seconds;
    Date_Time Date;
    // Counts from 0 for Sunday: 1 January 1970, a Thursday, is 4.
    int Weekday;
};

// The rows sit on the edges of the leap year rule: 2000 and 2400 have a 29 February, but 2100 has
// none, so second 4107542399 is 28 February and the next is 1 March. The last row, times Second,
// still fits in 64 bits; a row after July 2554 would overflow.
constexpr Date_Row Dates[] = {
    {0, {1970, 1, 1, 0, 0, 0, 0}, 4},
    {951825600, {2000, 2, 29, 12, 0, 0, 0}, 2},
    {1709164800, {2024, 2, 29, 0, 0, 0, 0}, 4},
    {1793363696, {2026, 10, 30, 12, 34, 56, 0}, 5},
    {2147483647, {2038, 1, 19, 3, 14, 7, 0}, 2},
    {4107542399, {2100, 2, 28, 23, 59, 59, 0}, 0},
    {4107542400, {2100, 3, 1, 0, 0, 0, 0}, 1},
    {13574563200, {2400, 2, 29, 0, 0, 0, 0}, 2},
    {18429292799, {2553, 12, 31, 23, 59, 59, 0}, 1},
};

bool Date_Holds(const Date_Row& row) {
    if (!Calendar::Is_Valid(row.Date))
        return false;
    const std::uint64_t time = Calendar::Time_Of(row.Date);
    return time == row.Seconds * Second && Calendar::Split(time) == row.Date &&
           static_cast<int>(Calendar::Day_Of_Week(row.Date)) == row.Weekday;
}

bool Durations_Hold() {
    // 90'061.5 seconds are 86'400 + 3'600 + 60 + 1.5, so one of each unit and half a second.
    if (Calendar::Split_Duration(0) != Duration_Parts{} ||
        Calendar::Split_Duration(59'999'999'999) != Duration_Parts{0, 0, 0, 59, 999'999'999} ||
        Calendar::Split_Duration(90'061'500'000'000) != Duration_Parts{1, 1, 1, 1, 500'000'000})
        return false;
    return Calendar::Split_Duration(31'536'000'000'000'000).Days == 365;
}

// The result is false whatever the text, so a caller can return it or store it in its passed flag.
bool Reason(std::string_view text) {
    Output::Put(text);
    return false;
}

} // namespace

bool Calendar_Test() {
    Output::Put("Calendar test");
    bool passed = true;
    for (const Date_Row& row : Dates)
        if (!Date_Holds(row))
            passed = Reason(": " + Output::Image(row.Date.Year) + Output::Image(row.Date.Month) +
                            Output::Image(row.Date.Day));
    if (!Durations_Hold())
        passed = Reason(": elapsed time");
    if (Calendar::Split(1'123'456'789).Nanosecond != 123'456'789)
        passed = Reason(": nanoseconds");
    // The last date is a real day, but it lies before 1970, where the unsigned count of time
    // starts.
    constexpr Date_Time missing[] = {
        {2001, 2, 29, 0, 0, 0, 0},
        {2100, 2, 29, 0, 0, 0, 0},
        {2026, 4, 31, 0, 0, 0, 0},
        {1969, 12, 31, 0, 0, 0, 0},
    };
    for (const Date_Time& date : missing)
        if (Calendar::Is_Valid(date)) {
            passed = Reason(": dates that don't exist");
            break;
        }
    // Every 7 days, 1 hour and 1 second from 1970 to 2553, to a date and back.
    constexpr std::uint64_t step = 608'401 * Second;
    // The odd hour and second move the time of day at each step. 30291 is the last step inside
    // 2553, and its product still fits in 64 bits.
    for (std::uint64_t k = 0; k <= 30291; ++k)
        if (Calendar::Time_Of(Calendar::Split(k * step)) != k * step)
            return Reason(": round trip");
    return passed;
}

bool Clock_Test() {
    namespace C = Vorn::Clock;
    Output::Put("Clock test");
    if (Registry::Clock_Cap() == 0)
        return Reason(": no clock");
    C::Set_Clock(Registry::Clock_Cap());
    // The real time is read between two monotonic ones, so the offset between the clocks lies from
    // r1 - m2 to r1 - m1.
    const std::uint64_t m1 = C::Monotonic();
    const std::uint64_t r1 = C::Realtime();
    const std::uint64_t m2 = C::Monotonic();
    // A real time before 2000 is reported and the test goes on, failed.
    bool passed = true;
    if (r1 < 946'684'800 * Second)
        passed = Reason(": the real time is before 2000");

    std::uint64_t last = m2;
    bool reached = false;
    // The limit on polls ends the loop if the clock stands still. Equal readings are allowed; a
    // smaller one fails.
    for (int poll = 0; poll < 1'000'001 && !reached; ++poll) {
        const std::uint64_t now = C::Monotonic();
        if (now < last)
            return Reason(": the monotonic time went backwards");
        last = now;
        reached = now >= m2 + 200'000'000;
    }
    if (!reached)
        return Reason(": the monotonic time doesn't advance");

    // The second offset lies from r2 - t2 to r2 - t1. In milliseconds, 990 to 1000 before and 1010
    // to 1020 now leave a gap of 10, just within Tolerance.
    const std::uint64_t t1 = C::Monotonic();
    const std::uint64_t r2 = C::Realtime();
    const std::uint64_t t2 = C::Monotonic();
    // A t2 below m1 would wrap round to a huge value and fail here too.
    if (t2 - m1 > 2 * Second)
        return Reason(": the monotonic time jumped");
    if (r2 < r1)
        return Reason(": the real time went backwards");
    // The offsets between the two clocks, taken around each real-time reading, must overlap.
    if (r2 - t2 > r1 - m1 + Tolerance || r1 - m2 > r2 - t1 + Tolerance)
        return Reason(": the real and monotonic times disagree");
    // An untrusted real time is noted but doesn't fail the test.
    if (passed && !C::Realtime_Is_Trusted())
        Output::Put(" (the real time is not trusted)");
    return passed;
}

} // namespace Vorn::Tests::Clock
