/*
 * Checks how numbers and dates become text for the user: patterns with rounding and grouping,
 * general number text, and date-times with an optional time part. The separators come from one
 * regional locale shared by the whole process, and most expected texts assume it is Brazilian
 * Portuguese. A test that changes the locale therefore has to put it back before it ends.
 */
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "tests/support/printers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A missing value is a case of its own, told apart from zero by std::nullopt. The name becomes the
// suffix of the test's name, so it must be unique and hold only letters, digits or underscores.
struct FormatCase
{
    const char *name;
    std::optional<double> value;
    QString expected;
};

class FormatFloatTest : public testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatFloatTest, QuantityPattern)
{
    EXPECT_EQ(ntr::formatFloat(u"#,##0.0"_qs, GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Quantities,
                         FormatFloatTest,
                         testing::Values(FormatCase{"RoundsDown", 12.34, u"12,3"_qs},
                                         FormatCase{"Groups", 1000.25, u"1.000,3"_qs},
                                         FormatCase{"Half", 1000.5, u"1.000,5"_qs},
                                         FormatCase{"Missing", std::nullopt, u"0,0"_qs},
                                         FormatCase{"Zero", 0.0, u"0,0"_qs},
                                         FormatCase{"Negative", -12.34, u"-12,3"_qs},
                                         FormatCase{"NegativeHalf", -0.25, u"-0,3"_qs},
                                         FormatCase{"NegativeToZero", -0.04, u"0,0"_qs},
                                         FormatCase{"BinaryHalfSmall", 0.05, u"0,1"_qs},
                                         FormatCase{"BinaryHalf", 1.25, u"1,3"_qs},
                                         FormatCase{"BinaryHalfBelow", 2.675, u"2,7"_qs},
                                         FormatCase{"BinaryHalfThird", 0.15, u"0,2"_qs},
                                         FormatCase{"BinaryHalfLarge", 1.45, u"1,5"_qs},
                                         FormatCase{"CarryIntoThousands", 999.95, u"1.000,0"_qs},
                                         FormatCase{"Millions", 1234567.89, u"1.234.567,9"_qs},
                                         FormatCase{"Tiny", 1e-20, u"0,0"_qs},
                                         FormatCase{"Huge", 1e20,
                                                    u"100.000.000.000.000.000.000,0"_qs}),
                         [](const auto &info) { return std::string(info.param.name); });

// Without a comma in the pattern there is no grouping, so 1234.005 gives 1234,01. The digit marked
// # is optional: 2.5 stays 2,5, while 2.555 fills both places as 2,56. A half goes up even after
// an even digit: 1234.5 gives 1.235, not 1.234.
TEST(FormatFloatPatternTest, OtherPatternsOfTheFamily)
{
    EXPECT_EQ(ntr::formatFloat(u"0.00"_qs, 1234.005), u"1234,01"_qs);
    EXPECT_EQ(ntr::formatFloat(u"#,##0"_qs, 1234.5), u"1.235"_qs);
    EXPECT_EQ(ntr::formatFloat(u"0.0#"_qs, 2.5), u"2,5"_qs);
    EXPECT_EQ(ntr::formatFloat(u"0.0#"_qs, 2.555), u"2,56"_qs);
}

struct TextCase
{
    const char *name;
    double value;
    QString expected;
};

class FloatToTextTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(FloatToTextTest, GeneralText)
{
    EXPECT_EQ(ntr::floatToText(GetParam().value), GetParam().expected);
}

// The text keeps at most fifteen significant digits, which hides binary noise: 0.1 + 0.2 gives
// 0,3. Numbers too large or too small for this use an exponent. Sixteen nines first round up to
// fifteen digits and so come out as 1E16, and a negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Numbers,
    FloatToTextTest,
    testing::Values(TextCase{"Fraction", 7.5, u"7,5"_qs},
                    TextCase{"Whole", 120, u"120"_qs},
                    TextCase{"Zero", 0.0, u"0"_qs},
                    TextCase{"NegativeZero", -0.0, u"0"_qs},
                    TextCase{"Negative", -24.75, u"-24,75"_qs},
                    TextCase{"NoGrouping", 1234567.5, u"1234567,5"_qs},
                    TextCase{"BinaryNoise", 0.1 + 0.2, u"0,3"_qs},
                    TextCase{"FifteenDigits", 1.23456789012345678, u"1,23456789012346"_qs},
                    TextCase{"SmallestFixed", 0.00001, u"0,00001"_qs},
                    TextCase{"BelowFixed", 0.0000015, u"1,5E-6"_qs},
                    TextCase{"FifteenIntegerDigits", 999999999999999.0, u"999999999999999"_qs},
                    TextCase{"SixteenIntegerDigits", 1e16, u"1E16"_qs},
                    TextCase{"LargeMantissa", 1.5e17, u"1,5E17"_qs},
                    TextCase{"RoundsUpToExponent", 9999999999999999.0, u"1E16"_qs}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DateTimeToTextTest, TheYearKeepsFourDigitsInEveryLocale)
{
    struct Case
    {
        QLocale::Language language;
        QLocale::Territory territory;
        QString birthDate;
    };
    const Case cases[] = {
        {QLocale::English, QLocale::UnitedStates, u"3/15/1960"_qs},
        {QLocale::English, QLocale::UnitedKingdom, u"15/03/1960"_qs},
        {QLocale::German, QLocale::Germany, u"15.03.1960"_qs},
        {QLocale::Portuguese, QLocale::Brazil, u"15/03/1960"_qs},
    };
    // Read before the first change, so that the tests that run later in this process find the
    // locale they expect.
    const QLocale before = ntr::regionalLocale();
    for (const Case &c : cases) {
        ntr::setRegionalLocale(QLocale(c.language, c.territory));
        // Names the locale in a failure, since two of the cases expect the same text.
        SCOPED_TRACE(ntr::regionalLocale().name().toStdString());
        EXPECT_EQ(ntr::dateTimeToText(QDateTime(QDate(1960, 3, 15), QTime(0, 0))), c.birthDate);
    }
    ntr::setRegionalLocale(before);
}

// Only an exact midnight drops the time. One millisecond past it is enough to print 00:00:00,
// although the milliseconds themselves are not shown. An invalid date-time gives an empty text.
TEST(DateTimeToTextTest, MidnightLeavesTheTimeOut)
{
    EXPECT_EQ(ntr::dateTimeToText(QDateTime(QDate(1960, 3, 15), QTime(0, 0))), u"15/03/1960"_qs);
    EXPECT_EQ(ntr::dateTimeToText(QDateTime(QDate(1960, 3, 15), QTime(14, 30, 5))),
              u"15/03/1960 14:30:05"_qs);
    EXPECT_EQ(ntr::dateTimeToText(QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0, 1))),
              u"02/01/2026 00:00:00"_qs);
    EXPECT_EQ(ntr::dateTimeToText(QDateTime()), QString());
}

// The zero value is a valid date-time, midnight of 30 December 1899. One second later is already a
// real moment, and an invalid QDateTime does not count as zero either.
TEST(ZeroDateTimeTest, StandsForNoDate)
{
    EXPECT_EQ(ntr::zeroDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_TRUE(ntr::isZeroDateTime(ntr::zeroDateTime()));
    EXPECT_FALSE(ntr::isZeroDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0, 1))));
    EXPECT_FALSE(ntr::isZeroDateTime(QDateTime()));
}

TEST(RegionalLocaleTest, FollowsTheHostSettingNotTheMachine)
{
    // Holds only while no earlier test has left another locale behind.
    EXPECT_EQ(ntr::regionalLocale(), QLocale(QLocale::Portuguese, QLocale::Brazil));
    ntr::setRegionalLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Both texts are made while the other locale is set, and compared after it has been put back.
    const QString us = ntr::formatFloat(u"#,##0.0"_qs, 1000.25);
    const QString text = ntr::floatToText(7.5);
    ntr::setRegionalLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(us, u"1,000.3"_qs);
    EXPECT_EQ(text, u"7.5"_qs);
}

} // namespace
