/*
 * Converts between day numbers and calendar dates, and between millisecond counts and clock parts,
 * with integer arithmetic alone and no shared state. civilDate and dayNumber undo each other for
 * valid dates, as splitTimeStamp and joinTimeStamp do for counts; isValidDate is the test to make
 * before dayNumber, which does no checking.
 */
#include "datetime.h"

namespace datapacket {

// Days from civil dates and back, after Howard Hinnant's algorithms (eras of 400 years).
CivilDate civilDate(std::int64_t dayNumber)
{
    const std::int64_t z = dayNumber - 719163 + 719468; // days since 0000-03-01
    // Division truncates toward zero, so a negative z is shifted first to round down: z = -1 gives
    // era -1 and doe 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March, which puts the leap day last. Day number 1 has doy 306 and mp 10,
    // hence 0001-01-01.
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilDate date;
    date.day = int(doy - (153 * mp + 2) / 5 + 1);
    date.month = int(mp < 10 ? mp + 3 : mp - 9);
    date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

std::int64_t dayNumber(const CivilDate &date)
{
    const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 719163;
}

bool isValidDate(const CivilDate &date)
{
    if (date.month < 1 || date.month > 12 || date.day < 1) {
        return false;
    }
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = date.year % 4 == 0 && (date.year % 100 != 0 || date.year % 400 == 0);
    return date.day <= days[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
}

ClockTime clockTime(std::int64_t ms)
{
    return {ms / MsPerHour, ms / MsPerMinute % 60, ms / MsPerSecond % 60, ms % MsPerSecond};
}

std::int64_t msOfDay(const ClockTime &time)
{
    return ((time.hours * 60 + time.minutes) * 60 + time.seconds) * MsPerSecond + time.milliseconds;
}

DayTime splitTimeStamp(std::int64_t ms)
{
    DayTime moment{ms / MsPerDay, ms % MsPerDay};
    // The remainder takes the dividend's sign: -1 ms splits into day 0 and -1, corrected to day -1
    // and 86399999.
    if (moment.ms < 0) {
        moment.ms += MsPerDay;
        --moment.day;
    }
    return moment;
}

std::int64_t joinTimeStamp(const DayTime &moment)
{
    return moment.day * MsPerDay + moment.ms;
}

} // namespace datapacket
