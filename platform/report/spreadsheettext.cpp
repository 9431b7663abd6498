/*
 * Tells whether a text is a number or a date in the regional format, and guards texts that a
 * spreadsheet would run as formulas. The number test is the base of both the cut-off check and the
 * formula guard, so a change to it alters all three.
 */
#include "platform/report/spreadsheettext.h"

#include "platform/core/regional.h"

namespace ntr {

namespace {

const QString kDateFormat = QStringLiteral("dd/MM/yyyy");

/** Digits with a leading zero ("001", "-01"): a code, which a spreadsheet would make 1. */
bool hasLeadingZero(const QString &text)
{
    // A digit must follow the zero, so "0" and "0,5" are not codes.
    const qsizetype start = text.startsWith(u'-') ? 1 : 0;
    return text.size() > start + 1 && text.at(start) == u'0' && text.at(start + 1).isDigit();
}

} // namespace

RegionalText::RegionalText()
    : m_locale(regionalLocale())
    , m_number(QStringLiteral("^-?(?:\\d{1,3}(?:%1\\d{3})+|\\d+)(?:%2\\d+)?(?:E[-+]?\\d+)?$")
                   .arg(QRegularExpression::escape(m_locale.groupSeparator()),
                        QRegularExpression::escape(m_locale.decimalPoint())))
{}

std::optional<double> RegionalText::number(const QString &text) const
{
    // The pattern alone would accept "001", hence the separate test for codes.
    if (hasLeadingZero(text) || !m_number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Grouping goes first: "1.000,3" becomes "1000,3", then "1000.3". The other way round, the new
    // decimal point would be removed as well.
    const double value = QString(text)
                             .remove(m_locale.groupSeparator())
                             .replace(m_locale.decimalPoint(), QStringLiteral("."))
                             .toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool RegionalText::lostItsNumber(const QString &kept, const QString &cutOff) const
{
    static const QRegularExpression startsAsNumber(QStringLiteral("^-?\\d"));
    if (cutOff.isEmpty() || !startsAsNumber.match(kept).hasMatch())
        return false;
    const qsizetype point = kept.indexOf(m_locale.decimalPoint());
    // "12," ends at its decimal point and counts as having kept no decimal.
    const bool keptADecimal = point >= 0 && point + m_locale.decimalPoint().size() < kept.size();
    return !keptADecimal || !number(kept) || cutOff.contains(u'E');
}

std::optional<QDate> RegionalText::date(const QString &text) const
{
    const QDate value = m_locale.toDate(text, kDateFormat);
    if (value.isValid() && m_locale.toString(value, kDateFormat) == text)
        return value;
    return std::nullopt;
}

QString spreadsheetSafeText(const QString &text, const RegionalText &regional)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // "-7,5" is a number and stays as it is; "-01" is a code, not a number, and gets the
    // apostrophe.
    if (text.isEmpty() || !formulaStarts.contains(text.front()) || regional.number(text))
        return text;
    return u'\'' + text;
}

} // namespace ntr
