/*
 * Checks the text form of date-times on the wire: which texts are read, which are refused, and
 * that a written value reads back unchanged. Refusal shows as an invalid QDateTime, not as an
 * exception.
 */
#include "platform/core/wireformat.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

struct WireDateCase
{
    const char *text;
    QDateTime expected; ///< invalid: the text is refused
};

class WireDateTimeText : public testing::TestWithParam<WireDateCase>
{
};

// The value is compared only for accepted texts; without a spec asked for, the result is in local
// time.
TEST_P(WireDateTimeText, ReadsFixedDigitsOrRefuses)
{
    const WireDateCase &c = GetParam();
    const QDateTime read = ntr::wire::dateTimeFromText(QString::fromLatin1(c.text));
    EXPECT_EQ(read.isValid(), c.expected.isValid()) << c.text;
    if (c.expected.isValid()) {
        EXPECT_EQ(read, c.expected) << c.text;
        EXPECT_EQ(read.timeSpec(), Qt::LocalTime) << c.text;
    }
}

// Each field has a fixed width, and the milliseconds are either absent or exactly three digits. A
// sign is refused even where the width is right, as in +026.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    WireDateTimeText,
    testing::Values(
        WireDateCase{"2026-03-15T14:30:05.123", {QDate(2026, 3, 15), QTime(14, 30, 5, 123)}},
        WireDateCase{"2026-03-15T14:30:05", {QDate(2026, 3, 15), QTime(14, 30, 5)}},
        WireDateCase{"1899-12-30T00:00:00.000", {QDate(1899, 12, 30), QTime(0, 0)}},
        WireDateCase{"2024-02-29T23:59:59.999", {QDate(2024, 2, 29), QTime(23, 59, 59, 999)}},
        WireDateCase{"2023-02-29T00:00:00.000", {}}, // no such day
        WireDateCase{"2026-13-01T00:00:00.000", {}},
        WireDateCase{"2026-03-15T24:00:00.000", {}},
        WireDateCase{"2026-03-15T14:60:00.000", {}},
        WireDateCase{"2026-03-15 14:30:05.123", {}}, // a blank for the T
        WireDateCase{"2026-03-15T14:30:05.12", {}},
        WireDateCase{"2026-03-15T14:30:05.1234", {}},
        WireDateCase{"2026-3-15T14:30:05.123", {}},
        WireDateCase{"2026-03-15T14:30:0x.123", {}},
        WireDateCase{"+026-03-15T14:30:05.123", {}},
        WireDateCase{"2026-03-15", {}},
        WireDateCase{"", {}}));

// The spec only labels the time: 14:30 stays 14:30 in UTC, with no conversion.
TEST(WireDateTimeText, HoldsTheWallTimeInTheSpecAsked)
{
    const QDateTime read = ntr::wire::dateTimeFromText(u"2026-03-15T14:30:05.123"_s, Qt::UTC);
    EXPECT_EQ(read.timeSpec(), Qt::UTC);
    EXPECT_EQ(read.time(), QTime(14, 30, 5, 123));
}

TEST(WireDateTimeText, ReadsBackWhatItWrites)
{
    const QDateTime value(QDate(1960, 1, 31), QTime(7, 8, 9, 10));
    EXPECT_EQ(ntr::wire::dateTimeFromText(ntr::wire::dateTimeText(value)), value);
    // No date is written as the zero date-time, so it comes back valid, not as an invalid value.
    EXPECT_TRUE(ntr::isZeroDateTime(ntr::wire::dateTimeFromText(ntr::wire::dateTimeText({}))));
}

} // namespace
