/*
 * Formats a time point as an HTTP date in GMT, dropping any fraction of a second.
 */
#include "http_date.hpp"

#include <array>
#include <cstdio>
#include <ctime>

namespace tarvela {

std::string http_date(std::chrono::system_clock::time_point at) {
    // Names spelled out: strftime's follow the locale.
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Floor rounds toward the past for times before 1970 too, where a plain cast would round up.
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char out[40];
    // tm_mon counts from 0 and tm_year from 1900: 10 and 94 give Nov 1994.
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays.at(utc.tm_wday), utc.tm_mday,
                  kMonths.at(utc.tm_mon), utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return out;
}

} // namespace tarvela
