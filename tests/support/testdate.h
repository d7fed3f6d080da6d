#pragma once

#include <gtest/gtest.h>

#include "common/datetime.h"

namespace talvex::test {

// A calendar date as the program holds it; a date the calendar lacks fails the test.
inline TDateTime Date(int y, int m, int d) {
    TDateTime r = 0;
    EXPECT_TRUE(TryEncodeDate(y, m, d, r)) << y << "-" << m << "-" << d;
    return r;
}

} // namespace talvex::test
