// The calendar: the epoch, leap years, the last valid year, weekdays and durations.
#include <gtest/gtest.h>

#include <cstdint>

#include "library/clock/clock_calendar.hpp"
#include "library/kernel/errors.hpp"

namespace {

using namespace Vorn::Clock::Calendar;

constexpr std::uint64_t Second = 1'000'000'000;
// Being 64 bits wide, Second and Day also make products such as 3600 * Second 64-bit.
constexpr std::uint64_t Day = 86'400 * Second;

// Midnight of the date, for cases where the time of day does not matter.
Date_Time Date(std::int32_t year, std::int32_t month, std::int32_t day) {
    return Date_Time{year, month, day, 0, 0, 0, 0};
}

TEST(Calendar, TheEpochIsAThursday) {
    EXPECT_EQ(Split(0), (Date_Time{1970, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Day_Of_Week(Split(0)), Day_Name::Thursday);
    EXPECT_EQ(Time_Of(Date(1970, 1, 1)), 0u);
    EXPECT_EQ(Image(Day_Name::Thursday), "THURSDAY");
    EXPECT_EQ(Value("SUNDAY"), Day_Name::Sunday);
    // Names are matched with their letter case.
    EXPECT_THROW(Value("Sunday"), Vorn::Invalid_Data_Error);
}

TEST(Calendar, KnownDatesAndWeekdays) {
    struct Case {
        Date_Time Date;
        std::uint64_t Seconds;
        Day_Name Weekday;
    };
    // The days around 2000-02-29 test the leap day of a year divisible by 400, 86 400 seconds
    // apart. 1972-12-31 is the last day of a leap year, number 1095 after the epoch. 2038-01-19 is
    // the day on which signed 32-bit seconds run out.
    const Case cases[] = {
        {Date(2000, 1, 1), 946'684'800, Day_Name::Saturday},
        {Date(2000, 2, 29), 951'782'400, Day_Name::Tuesday},
        {Date(2000, 3, 1), 951'868'800, Day_Name::Wednesday},
        {Date(1972, 12, 31), 94'608'000, Day_Name::Sunday},
        {Date(2038, 1, 19), 2'147'472'000, Day_Name::Tuesday},
        {{2024, 7, 15, 13, 45, 30, 123'456'789}, 1'721'051'130, Day_Name::Monday},
    };
    for (const auto& each : cases) {
        // Seconds holds whole seconds; the fraction comes from the date itself, and only the last
        // case has one.
        const std::uint64_t time = each.Seconds * Second + std::uint64_t(each.Date.Nanosecond);
        EXPECT_EQ(Time_Of(each.Date), time) << each.Date.Year;
        EXPECT_EQ(Split(time), each.Date) << each.Date.Year;
        EXPECT_EQ(Day_Of_Week(each.Date), each.Weekday) << each.Date.Year;
    }
}

TEST(Calendar, ValidityFollowsTheLeapRulesAndTheYearRange) {
    EXPECT_TRUE(Is_Valid(Date(2000, 2, 29))); // divisible by 400
    EXPECT_TRUE(Is_Valid(Date(2024, 2, 29)));
    EXPECT_FALSE(Is_Valid(Date(2100, 2, 29))); // divisible by 100 only
    EXPECT_FALSE(Is_Valid(Date(2023, 2, 29)));
    EXPECT_FALSE(Is_Valid(Date(2023, 4, 31)));
    EXPECT_FALSE(Is_Valid(Date(1900, 1, 1)));
    // The day before the first valid one: its fields are in range, so the answer is false and
    // nothing is raised.
    EXPECT_FALSE(Is_Valid(Date(1969, 12, 31)));
    EXPECT_TRUE(Is_Valid(Date(2553, 12, 31)));
    EXPECT_FALSE(Is_Valid(Date(2554, 1, 1)));
    // Fields outside their ranges are invalid data, not merely invalid dates.
    EXPECT_THROW(Is_Valid(Date(2000, 13, 1)), Vorn::Invalid_Data_Error);
    // Year 0 is below what the field may hold, so it raises where 1969 only gives false.
    EXPECT_THROW(Is_Valid(Date(0, 1, 1)), Vorn::Invalid_Data_Error);
    EXPECT_THROW(Is_Valid(Date(2000, 1, 32)), Vorn::Invalid_Data_Error);
    // The date is valid here; it is Time_Of's own check of the time of day that raises.
    EXPECT_THROW(Time_Of(Date_Time{2000, 1, 1, 24, 0, 0, 0}), Vorn::Invalid_Data_Error);
    // Preconditions.
    EXPECT_THROW(Time_Of(Date(2100, 2, 29)), Vorn::Program_Error);
    // The fields are in range but the year is not valid, which breaks the precondition and so
    // raises Program_Error, not Invalid_Data_Error.
    EXPECT_THROW(Day_Of_Week(Date(1900, 1, 1)), Vorn::Program_Error);
}

TEST(Calendar, TheLastInstantOf2553FitsAndEverythingSplits) {
    const std::uint64_t last = Time_Of(Date_Time{2553, 12, 31, 23, 59, 59, 999'999'999});
    // Reaches the first day of 2554 by adding 365 days, as Time_Of would refuse a date in that
    // year.
    const std::uint64_t next_year_days = (Time_Of(Date(2553, 1, 1)) / Day) + 365;
    EXPECT_EQ(last + 1, next_year_days * Day); // 2553 is no leap year
    EXPECT_EQ(Split(last), (Date_Time{2553, 12, 31, 23, 59, 59, 999'999'999}));
    EXPECT_EQ(Split(last + 1), Date(2554, 1, 1));
    EXPECT_EQ(Split(UINT64_MAX).Year, 2554);
}

TEST(Calendar, SplitAndTimeOfRoundTrip) {
    // A walk over the whole valid range with a step prime to days and seconds.
    const std::uint64_t end = Time_Of(Date_Time{2553, 12, 31, 23, 59, 59, 999'999'999});
    // About 2640 days and 12 seconds, so the time of day shifts with each step as well as the
    // date.
    const std::uint64_t step = 7'919 * Day / 3 + 12'345'678'901;
    // The second condition ends the walk when the sum wraps. 80 steps reach about day 211 173; one
    // more would pass 2**64 ns, near day 213 504, and start again at a small time.
    for (std::uint64_t time = 0; time <= end && time + step > time; time += step)
        ASSERT_EQ(Time_Of(Split(time)), time) << time;
    // The walk does not land on the last instant, so that is checked by itself.
    ASSERT_EQ(Time_Of(Split(end)), end);
    // Every day boundary around the leap days of 2000 and 2100.
    for (std::uint64_t time = Time_Of(Date(2000, 2, 27)); time < Time_Of(Date(2000, 3, 3));
         time += Day / 2)
        ASSERT_EQ(Time_Of(Split(time)), time);
    // 2100 has no leap day, so the day after February 28 is March 1.
    EXPECT_EQ(Split(Time_Of(Date(2100, 2, 28)) + Day), Date(2100, 3, 1));
}

TEST(Calendar, SplitDurationGivesEachPart) {
    // One of each part, so a part that took in or lost a neighbour's share would show.
    const std::uint64_t duration = Day + 3600 * Second + 60 * Second + Second + 1;
    EXPECT_EQ(Split_Duration(duration), (Duration_Parts{1, 1, 1, 1, 1}));
    EXPECT_EQ(Split_Duration(0), (Duration_Parts{0, 0, 0, 0, 0}));
    // One nanosecond short of a day: the four smaller parts stand at their largest and no day is
    // counted.
    EXPECT_EQ(Split_Duration(Day - 1), (Duration_Parts{0, 23, 59, 59, 999'999'999}));
    EXPECT_EQ(Split_Duration(UINT64_MAX).Days, 213'503);
}

} // namespace
