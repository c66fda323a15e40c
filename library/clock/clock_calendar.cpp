// Vorn.Clock.Calendar: day numbers counted from 0000-03-01, so that the leap day ends a year.
#include "library/clock/clock_calendar.hpp"

#include <array>

#include "library/kernel/errors.hpp"
#include "library/runtime/contracts.hpp"

namespace Vorn::Clock::Calendar {

namespace {

constexpr std::uint64_t Nanoseconds_Per_Second = 1'000'000'000;
constexpr std::uint64_t Seconds_Per_Day = 86'400;
// The day number of 1970-01-01 in Day_Number's count from 0000-03-01.
constexpr std::int64_t Day_Number_1970 = 719'468;
// Must stay in the order of Day_Name: Image and Value convert between an index here and the
// enumerator's value.
constexpr std::array<std::string_view, 7> Day_Images = {
    "SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};

bool Is_Leap_Year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the array; Is_Valid checks the fields first.
std::int32_t Month_Length(std::int64_t year, std::int32_t month) {
    constexpr std::array<std::int32_t, 12> Lengths = {31, 28, 31, 30, 31, 30,
                                                      31, 31, 30, 31, 30, 31};
    if (month == 2 && Is_Leap_Year(year))
        return 29;
    return Lengths[static_cast<std::size_t>(month - 1)];
}

void Check_Field(std::int32_t value, std::int32_t first, std::int32_t last,
                 std::string_view field) {
    if (value < first || value > last)
        throw Invalid_Data_Error("a date's " + std::string(field) + " out of range");
}

// Raises for a field no date can have, and leaves it to Is_Valid to answer false for a day its
// month lacks or a year outside the calendar's range.
void Check_Date_Fields(const Date_Time& date) {
    if (date.Year < 1)
        throw Invalid_Data_Error("a date's year out of range");
    Check_Field(date.Month, 1, 12, "month");
    Check_Field(date.Day, 1, 31, "day");
}

void Check_Time_Fields(const Date_Time& date) {
    Check_Field(date.Hour, 0, 23, "hour");
    Check_Field(date.Minute, 0, 59, "minute");
    Check_Field(date.Second, 0, 59, "second");
    Check_Field(date.Nanosecond, 0, 999'999'999, "nanosecond");
}

std::int64_t Day_Number(const Date_Time& date) {
    std::int64_t year = date.Year;
    std::int64_t month = date.Month;
    // Years run from March here: March is month 0, while January and February become months 10 and
    // 11 of the year before.
    if (month <= 2) {
        year -= 1;
        month += 9;
    } else {
        month -= 3;
    }
    // The calendar repeats after 400 years, or 146 097 days. Plain division is enough because Year
    // is at least 1, so the shifted year is not negative.
    const std::int64_t era = year / 400;
    const std::int64_t year_of_era = year % 400;
    // (153 * month + 2) / 5 is the number of days before a month: 0, 31, 61, 92 for March to June.
    // 1970-01-01 is month 10 of 1969, so day 306 of year 369 in era 4: 134 685 + 92 - 3 + 306 =
    // 135 080, plus 584 388 gives 719 468.
    const std::int64_t day_of_year = (153 * month + 2) / 5 + date.Day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + day_of_era;
}

} // namespace

std::string_view Image(Day_Name day) {
    const auto index = static_cast<std::size_t>(day);
    // An enumeration can hold a value without a name through a cast, so the index is checked
    // before use.
    if (index >= Day_Images.size())
        throw Invalid_Data_Error("not a day");
    return Day_Images[index];
}

Day_Name Value(std::string_view text) {
    for (std::size_t index = 0; index < Day_Images.size(); ++index)
        if (Day_Images[index] == text)
            return static_cast<Day_Name>(index);
    throw Invalid_Data_Error("not a day");
}

bool Is_Valid(const Date_Time& date) {
    // Comes first: Month_Length needs a month in range, and a bad field must raise even when the
    // year alone would give false.
    Check_Date_Fields(date);
    if (date.Year < First_Year || date.Year > Last_Year)
        return false;
    return date.Day <= Month_Length(date.Year, date.Month);
}

Day_Name Day_Of_Week(const Date_Time& date) {
    VORN_REQUIRE(Is_Valid(date), "Vorn.Clock.Calendar");
    // 719 464 is a Sunday, four days before 1970-01-01, so the epoch gives 4, Thursday. Valid
    // dates start in 1970, which keeps the remainder from being negative.
    return static_cast<Day_Name>((Day_Number(date) - 719'464) % 7);
}

std::uint64_t Time_Of(const Date_Time& date) {
    // The date is judged before the time of day, so an impossible date raises Program_Error even
    // if the hour is wrong too. It also rules out years before 1970, whose negative day count
    // would wrap in the unsigned cast.
    VORN_REQUIRE(Is_Valid(date), "Vorn.Clock.Calendar");
    Check_Time_Fields(date);
    const auto days = static_cast<std::uint64_t>(Day_Number(date) - Day_Number_1970);
    const std::uint64_t seconds =
        days * Seconds_Per_Day + static_cast<std::uint64_t>(date.Hour) * 3600 +
        static_cast<std::uint64_t>(date.Minute) * 60 + static_cast<std::uint64_t>(date.Second);
    return seconds * Nanoseconds_Per_Second + static_cast<std::uint64_t>(date.Nanosecond);
}

Date_Time Split(std::uint64_t time) {
    const std::uint64_t seconds = time / Nanoseconds_Per_Second;
    Date_Time result;
    result.Nanosecond = static_cast<std::int32_t>(time % Nanoseconds_Per_Second);
    const std::uint64_t days = seconds / Seconds_Per_Day;
    const std::uint64_t second_of_day = seconds % Seconds_Per_Day;

    // At most about 213 504 days: no step below can overflow 64 bits.
    const auto n = static_cast<std::int64_t>(days) + Day_Number_1970;
    const std::int64_t era = n / 146'097;
    const std::int64_t day_of_era = n - era * 146'097;
    // Takes out the leap days before dividing by 365. Day 1460 is the leap day closing the fourth
    // year: (1460 - 1) / 365 = 3, where 1460 / 365 would already give year 4. The last term does
    // the same for day 146 096, the end of the era.
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Inverts Day_Number's month formula: day 306 gives m = 1532 / 153 = 10, so January, and day
    // 306 - 306 + 1 = 1.
    const std::int64_t m = (5 * day_of_year + 2) / 153;
    result.Day = static_cast<std::int32_t>(day_of_year - (153 * m + 2) / 5 + 1);
    result.Month = static_cast<std::int32_t>(m < 10 ? m + 3 : m - 9);
    // January and February were counted with the year before, so they get it back here.
    result.Year = static_cast<std::int32_t>(year_of_era + era * 400 + (result.Month <= 2 ? 1 : 0));

    result.Hour = static_cast<std::int32_t>(second_of_day / 3600);
    result.Minute = static_cast<std::int32_t>((second_of_day % 3600) / 60);
    result.Second = static_cast<std::int32_t>(second_of_day % 60);
    return result;
}

// Days are the largest part, with no months or years, because their lengths differ.
Duration_Parts Split_Duration(std::uint64_t duration) {
    const std::uint64_t seconds = duration / Nanoseconds_Per_Second;
    Duration_Parts parts;
    parts.Nanoseconds = static_cast<std::int32_t>(duration % Nanoseconds_Per_Second);
    // 2**64 ns is about 213 504 days: the day count fits 32 bits.
    parts.Days = static_cast<std::int32_t>(seconds / Seconds_Per_Day);
    const std::uint64_t rest = seconds % Seconds_Per_Day;
    parts.Hours = static_cast<std::int32_t>(rest / 3600);
    parts.Minutes = static_cast<std::int32_t>((rest % 3600) / 60);
    parts.Seconds = static_cast<std::int32_t>(rest % 60);
    return parts;
}

} // namespace Vorn::Clock::Calendar
