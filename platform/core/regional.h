#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

#include "platform/ntrcore_export.h"

namespace ntr {

/** The locale for numbers and dates: the host's setting (default pt_BR), never the machine's. */
NTRCORE_EXPORT QLocale regionalLocale();
NTRCORE_EXPORT void setRegionalLocale(const QLocale &locale);

/**
 * Formats a number with a pattern of the "#,##0.0" family: an optional thousands group,
 * a fixed count of decimals, halves rounded away from zero, the regional separators.
 * A missing value (std::nullopt) formats as zero.
 */
NTRCORE_EXPORT QString formatFloat(const QString &pattern, std::optional<double> value);

/**
 * General float text: up to 15 significant digits, trailing zeros dropped, no separator for a
 * whole number, no grouping, exponent only below 0.00001 (zero aside) or with more than 15
 * integer digits. 7.5 -> "7,5", 120 -> "120".
 */
NTRCORE_EXPORT QString floatToText(double value);

/**
 * The regional short date format with the year in four digits, whatever the setting says
 * ("M/d/yy" becomes "M/d/yyyy"): a birth date must keep its century.
 */
NTRCORE_EXPORT QString shortDateFormat();

/** Short date (shortDateFormat), a space and long time; no time at exactly midnight. */
NTRCORE_EXPORT QString dateTimeToText(const QDateTime &value);

/** The refusal of a date field's text that is no date, quoting it as shown. */
NTRCORE_EXPORT QString invalidDateText(const QString &shown);

} // namespace ntr
