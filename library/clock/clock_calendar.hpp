// Vorn.Clock.Calendar: real times (nanoseconds since 1970-01-01T00:00:00) as dates and times of
// day and back, and weekdays, in the proleptic Gregorian calendar without time zones. Valid
// years are 1970 to 2553: every instant of them fits the 64-bit count. Pure.
#pragma once

#include <cstdint>
#include <string_view>

namespace Vorn::Clock::Calendar {

constexpr std::int32_t First_Year = 1970;
constexpr std::int32_t Last_Year = 2553;

// Year 1 or more, Month 1..12, Day 1..31, Hour 0..23, Minute and Second 0..59, Nanosecond
// 0..999999999; a field outside its range is invalid data (Invalid_Data_Error) wherever the
// value is read.
struct Date_Time {
    std::int32_t Year = First_Year;
    std::int32_t Month = 1;
    std::int32_t Day = 1;
    std::int32_t Hour = 0;
    std::int32_t Minute = 0;
    std::int32_t Second = 0;
    std::int32_t Nanosecond = 0;

    bool operator==(const Date_Time&) const = default;
};

struct Duration_Parts {
    std::int32_t Days = 0;
    std::int32_t Hours = 0;
    std::int32_t Minutes = 0;
    std::int32_t Seconds = 0;
    std::int32_t Nanoseconds = 0;

    bool operator==(const Duration_Parts&) const = default;
};

enum class Day_Name : std::uint8_t {
    Sunday,
    Monday,
    Tuesday,
    Wednesday,
    Thursday,
    Friday,
    Saturday
};

// "SUNDAY" .. "SATURDAY", and back (Invalid_Data_Error for any other text).
std::string_view Image(Day_Name day);
Day_Name Value(std::string_view text);

// The year is 1970..2553 and the day exists in its month; the time of day is not looked at.
bool Is_Valid(const Date_Time& date);
// Preconditions: Is_Valid (Program_Error otherwise).
Day_Name Day_Of_Week(const Date_Time& date);
std::uint64_t Time_Of(const Date_Time& date);
// Every 64-bit value splits; the largest gives a date in 2554.
Date_Time Split(std::uint64_t time);
Duration_Parts Split_Duration(std::uint64_t duration);

} // namespace Vorn::Clock::Calendar
