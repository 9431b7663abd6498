#pragma once

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include <optional>

namespace ntr {

/**
 * Numbers and dates in the regional settings' text, as the report records hold them, read
 * back for a spreadsheet: "1.000,3", "98,0", "-7,5", "1E-6", "1,5E-7" are numbers; a leading
 * zero marks a code ("01", "000000000001"), never a number.
 */
class RegionalText
{
public:
    RegionalText();

    std::optional<double> number(const QString &text) const;
    /**
     * Whether a number the record cut to its field (cutOff: what the cut took, empty when
     * none) is no longer the number it was: "123456" of 1234567, "123.456.78" of 123.456.789,0,
     * "1,2345" of 1,23456E-6. A cut that kept the integer part and a digit after the point and
     * took no exponent ("1,725" of "1,725 m", an IMC's fifth decimal) keeps its number; a text
     * that does not start as a number was none.
     */
    bool lostItsNumber(const QString &kept, const QString &cutOff) const;
    /** dd/mm/yyyy, as the records write dates. */
    std::optional<QDate> date(const QString &text) const;

private:
    QLocale m_locale;
    QRegularExpression m_number;
};

/** What a spreadsheet shows for a number its cell cannot hold, and so the sheet and the CSV. */
inline constexpr QStringView overflowMark = u"###";

/**
 * A text as a CSV field a spreadsheet takes for text: one that would start a formula (=, +,
 * -, @, a tab or a carriage return) gets an apostrophe in front, unless it is a number.
 */
QString spreadsheetSafeText(const QString &text, const RegionalText &regional);

} // namespace ntr
