#pragma once
// Dates and times as the packet stores them: DATE a day number, TIME milliseconds since midnight,
// TIMESTAMP milliseconds since the start of day 0. The one place that splits and joins them.

#include <cstdint>

namespace datapacket {

constexpr std::int64_t MsPerSecond = 1000;
constexpr std::int64_t MsPerMinute = 60 * MsPerSecond;
constexpr std::int64_t MsPerHour = 60 * MsPerMinute;
constexpr std::int64_t MsPerDay = 24 * MsPerHour;

// The proleptic Gregorian calendar of the stored day numbers, where 0001-01-01 is day 1 (and the
// year before year 1 is year 0).
struct CivilDate
{
    std::int64_t year = 1;
    int month = 1;
    int day = 1;
};
CivilDate civilDate(std::int64_t dayNumber);
std::int64_t dayNumber(const CivilDate &date); // the date must be valid
bool isValidDate(const CivilDate &date);

// Milliseconds since midnight in their parts. Hours are not wrapped at 24, so a count past
// midnight keeps its size.
struct ClockTime
{
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    std::int64_t milliseconds = 0;
};
ClockTime clockTime(std::int64_t ms); // ms must not be negative
std::int64_t msOfDay(const ClockTime &time);

// A time stamp's whole milliseconds as a day number and the milliseconds into that day (never
// negative, also before day 0), and back.
struct DayTime
{
    std::int64_t day = 0;
    std::int64_t ms = 0;
};
DayTime splitTimeStamp(std::int64_t ms);
std::int64_t joinTimeStamp(const DayTime &moment);

} // namespace datapacket
