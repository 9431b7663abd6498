#pragma once

#include <QString>

namespace ntr::httpd {

/**
 * A value from a request (a path, a method, a code) as one field of a log line: at most
 * maxLength characters, with the backslash, tabs, line breaks and every other control, format
 * or separator character escaped ("\n", "\t", "\u2028"), so that no value can end a line or
 * forge another; "-" when empty.
 */
QString logField(const QString &value, qsizetype maxLength = 200);

} // namespace ntr::httpd
