/*
 * Checks http_date against fixed instants, including the epoch and the leap day of 2000, a year
 * divisible by 400.
 */
#include "http_date.hpp"

#include <gtest/gtest.h>

using namespace tarvela;
using namespace std::chrono;

TEST(HttpDate, WritesImfFixdateInGmt) {
    struct Case {
        sys_seconds at;
        const char* want;
    };
    const Case cases[] = {
        {sys_days{1994y / November / 6} + 8h + 49min + 37s, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {sys_days{2026y / December / 16} + 9h + 5min, "Wed, 16 Dec 2026 09:05:00 GMT"},
        {sys_days{2000y / February / 29} + 23h + 59min + 59s, "Tue, 29 Feb 2000 23:59:59 GMT"},
        {sys_days{1970y / January / 1}, "Thu, 01 Jan 1970 00:00:00 GMT"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(http_date(c.at), c.want);
}

TEST(HttpDate, DropsTheFractionOfASecond) {
    // The time carries milliseconds: 12:00:01.999 must be written as 12:00:01, where rounding
    // would give 12:00:02.
    auto at = sys_days{2026y / June / 1} + 12h + 0min + 1s + 999ms;
    EXPECT_EQ(http_date(at), "Mon, 01 Jun 2026 12:00:01 GMT");
}
