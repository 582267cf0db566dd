// Dates made while the program's statics are being set up, in a translation unit other than the
// conversions' own: tables of fixed moments are made at namespace scope, before main.

#include "platform/vb.h"

#include <gtest/gtest.h>

namespace {

const double kMadeEarly = vb::DateSerial(2024, 3, 1);
const double kTimeEarly = vb::DateSerial(2024, 3, 1) + vb::TimeSerial(6, 30, 15);
const QString kTextEarly = vb::FormatDate(kTimeEarly, QStringLiteral("yyyy-mm-dd hh:nn:ss"));

} // namespace

TEST(StaticDates, MadeBeforeMainAreTheDaysFromTheEpoch)
{
    EXPECT_EQ(kMadeEarly, 45352.0); // 30 Dec 1899 + 45,352 days
    EXPECT_EQ(kMadeEarly, vb::DateSerial(2024, 3, 1));
    EXPECT_EQ(kTextEarly, QStringLiteral("2024-03-01 06:30:15"));
    EXPECT_EQ(vb::DateSerial(1899, 12, 30), 0.0);
}
