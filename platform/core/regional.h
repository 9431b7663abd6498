#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace ntr {

/** The locale for numbers and dates: the host's setting (default pt_BR), never the machine's. */
QLocale regionalLocale();
void setRegionalLocale(const QLocale &locale);

/**
 * Formats a number with a pattern of the "#,##0.0" family: an optional thousands group,
 * a fixed count of decimals, halves rounded away from zero, the regional separators.
 * A missing value (std::nullopt) formats as zero.
 */
QString formatFloat(const QString &pattern, std::optional<double> value);

/**
 * General float text: up to 15 significant digits, trailing zeros dropped, no separator for a
 * whole number, no grouping, exponent only below 0.00001 (zero aside) or with more than 15
 * integer digits. 7.5 -> "7,5", 120 -> "120".
 */
QString floatToText(double value);

/** Short date, a space and long time; the time is left out at exactly midnight. */
QString dateTimeToText(const QDateTime &value);

} // namespace ntr
