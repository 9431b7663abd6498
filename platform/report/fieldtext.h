#pragma once

#include "platform/ntrplatform_export.h"

#include <QString>
#include <QVariant>

namespace ntr {

/** Whether a value prints as nothing: null, or text (or bytes) of spaces only. */
NTRPLATFORM_EXPORT bool isBlankValue(const QVariant &value);

/**
 * A field's value as the report prints it. format is a number pattern ("#,##0.0") or a
 * date pattern; a number kept as text is printed with a number pattern when it reads as one
 * (regional or C notation), ISO date-time text with a date pattern. The zero date-time
 * prints blank; without a format, numbers and dates follow the regional settings.
 */
NTRPLATFORM_EXPORT QString fieldText(const QVariant &value, const QString &format);

} // namespace ntr
