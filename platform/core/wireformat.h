#pragma once

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

#include "platform/ntrcore_export.h"

// What the screen's client and the application server both write and read: the text of a
// date-time, the markers of typed arguments and the JSON-RPC error codes.
namespace ntr {

/**
 * The zero date-time, 30/12/1899 00:00, that stands for "no date"; the application server
 * holds wall times as Qt::UTC, the screen as local time.
 */
NTRCORE_EXPORT QDateTime zeroDateTime(Qt::TimeSpec spec = Qt::LocalTime);
NTRCORE_EXPORT bool isZeroDateTime(const QDateTime &value);

namespace wire {

/** A date-time as text: local wall time with milliseconds, no zone. */
inline constexpr QLatin1StringView dateTimeFormat{"yyyy-MM-ddTHH:mm:ss.zzz"};

/** Argument markers: {"$dt":"<date-time>"} and {"$ref":"<text the server may change>"}. */
inline constexpr QLatin1StringView dateTimeMarker{"$dt"};
inline constexpr QLatin1StringView referenceMarker{"$ref"};

/** The kinds of argument a method takes. */
enum class ArgKind {
    Text,      ///< a JSON string
    DateTime,  ///< {"$dt":"<date-time text>"}
    TextOrRef, ///< a JSON string, or {"$ref":"<text>"} whose value the server hands back
};

/** The text of value; a value without a date is sent as the zero date-time. */
NTRCORE_EXPORT QString dateTimeText(const QDateTime &value);

/**
 * Reads dateTimeFormat, or the same without milliseconds, by its fixed digits; invalid for any
 * other text and for a day or time that does not exist. The wall time is held in spec.
 */
NTRCORE_EXPORT QDateTime dateTimeFromText(QStringView text, Qt::TimeSpec spec = Qt::LocalTime);

/** The application server's port when neither side's settings name one. */
inline constexpr int defaultPort = 8600;

/** JSON-RPC 2.0 error codes. */
namespace code {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int serverError = -32000;
} // namespace code

/** The framework's patient search service and its one method. */
inline constexpr QLatin1StringView searchServerName{"Pesquisa"};
inline constexpr QLatin1StringView searchMethodName{"Pesquisar"};

} // namespace wire
} // namespace ntr
