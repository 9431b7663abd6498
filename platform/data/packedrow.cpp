/*
 * Packs the values of one record into a single block of 32-bit words and reads them back. The
 * block starts with one word per field, holding the end offset of its data and two flags, and the
 * data bytes of all fields follow in order. The constructor measures first and copies second; the
 * readers find a field from its own word and the one before it. Field types are not stored, so
 * readers must pass the same types the row was built with.
 */
#include "platform/data/packedrow_p.h"

#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/data/fieldvalue_p.h"

#include <QDateTime>

#include <QVarLengthArray>
#include <cstring>

namespace ntr::internal {

namespace {

// The top two bits of a field's word are flags and the lower 30 hold its end offset in bytes,
// counted from the start of the data area. Offsets must be masked before use.
constexpr quint32 nullFlag = 0x80000000u;
constexpr quint32 latin1Flag = 0x40000000u;
constexpr quint32 offsetMask = 0x3fffffffu;
constexpr qint64 msecsPerDay = 86400000;

// ORs all units together, so one comparison at the end tells whether any exceeds 0xff. An empty
// text fits.
bool fitsLatin1(const QString &text)
{
    const ushort *units = text.utf16();
    ushort any = 0;
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        any |= units[i];
    return any <= 0xff;
}

/** The stored form of a value, whose type toStoredValue has already made T. */
template<typename T>
const T &stored(const QVariant &value)
{
    // The cast below converts nothing, so a QVariant of another type would be misread. The
    // returned reference lives only as long as the value.
    Q_ASSERT(value.metaType() == QMetaType::fromType<T>());
    return *static_cast<const T *>(value.constData());
}

/** A date-time as local wall time (Julian day and milliseconds), so no time zone can shift it. */
qint64 encodeDateTime(const QDateTime &value)
{
    return value.date().toJulianDay() * msecsPerDay + value.time().msecsSinceStartOfDay();
}

/** The wall time of an encoded date-time in the given time spec. */
QDateTime decodeDateTime(qint64 encoded, Qt::TimeSpec spec = Qt::LocalTime)
{
    qint64 day = encoded / msecsPerDay;
    qint64 msecs = encoded % msecsPerDay;
    // C++ division truncates toward zero, so a negative value needs a step back. For -1 the day is
    // 0 and the rest -1, which becomes day -1 and 86399999 ms, the last millisecond of the day
    // before.
    if (msecs < 0) {
        msecs += msecsPerDay;
        --day;
    }
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(msecs)), spec);
}

bool isFixedWidth(FieldType type)
{
    return type == FieldType::Integer || type == FieldType::Float || type == FieldType::DateTime;
}

} // namespace

// values must hold an entry for each field, already converted by toStoredValue. The first pass
// computes flags and end offsets, so that one allocation of the exact size can serve the second.
PackedRow::PackedRow(const FieldDefs &defs, const QVariantList &values)
    : m_fieldCount(int(defs.size()))
{
    QVarLengthArray<quint32, 256> ends(m_fieldCount);
    qint64 offset = 0;
    for (int i = 0; i < m_fieldCount; ++i) {
        const QVariant &value = values.at(i);
        quint32 flags = 0;
        if (!value.isValid()) {
            flags = nullFlag;
        } else if (isFixedWidth(defs.at(i).type)) {
            offset += 8;
        } else if (defs.at(i).type == FieldType::Blob) {
            offset += stored<QByteArray>(value).size();
        } else {
            const QString &text = stored<QString>(value);
            const bool latin1 = fitsLatin1(text);
            flags = latin1 ? latin1Flag : 0;
            // Texts within Latin-1 take one byte per character and others two per UTF-16 unit:
            // "abc" takes 3 bytes, or 6 if one character lies outside Latin-1.
            offset += text.size() * (latin1 ? 1 : 2);
        }
        // Tested after each field, before the offset shares a word with the flags; a larger one
        // would spill into the flag bits.
        if (offset > qint64(offsetMask))
            throw DataError(QStringLiteral("O registro é grande demais para o conjunto de dados."));
        // A null adds no bytes, so its end equals the previous one. An empty text has zero length
        // too, and only nullFlag tells them apart.
        ends[i] = quint32(offset) | flags;
    }

    // Rounds the data bytes up to whole words: 2 fields with 13 bytes need 2 + 4 = 6 words.
    const qsizetype words = m_fieldCount + (offset + 3) / 4;
    m_words.reset(new quint32[words]);
    std::memcpy(m_words.get(), ends.data(), ends.size() * sizeof(quint32));
    char *bytes = reinterpret_cast<char *>(m_words.get() + m_fieldCount);
    qsizetype at = 0;
    for (int i = 0; i < m_fieldCount; ++i) {
        const QVariant &value = values.at(i);
        // Skips exactly the fields that added nothing in the first pass, which keeps the write
        // position in step with the offsets.
        if (!value.isValid())
            continue;
        switch (defs.at(i).type) {
        case FieldType::Integer: {
            const qint64 number = stored<qint64>(value);
            // Copied bytewise because a number may follow a text of any length and so start at an
            // unaligned address. The readers use memcpy for the same reason.
            std::memcpy(bytes + at, &number, 8);
            at += 8;
            break;
        }
        case FieldType::Float: {
            const double number = stored<double>(value);
            std::memcpy(bytes + at, &number, 8);
            at += 8;
            break;
        }
        case FieldType::DateTime: {
            const qint64 number = encodeDateTime(stored<QDateTime>(value));
            std::memcpy(bytes + at, &number, 8);
            at += 8;
            break;
        }
        case FieldType::Blob: {
            const QByteArray &blob = stored<QByteArray>(value);
            std::memcpy(bytes + at, blob.constData(), blob.size());
            at += blob.size();
            break;
        }
        case FieldType::String:
        case FieldType::FixedString: {
            const QString &text = stored<QString>(value);
            // Follows the choice made while measuring, as the space reserved depends on it.
            if (ends[i] & latin1Flag) {
                const ushort *units = text.utf16();
                for (qsizetype j = 0, n = text.size(); j < n; ++j)
                    bytes[at + j] = char(units[j]);
                at += text.size();
            } else {
                std::memcpy(bytes + at, text.constData(), text.size() * 2);
                at += text.size() * 2;
            }
            break;
        }
        }
    }
}

// A field starts where the previous one ends. With ends 8 and 13, field 1 starts at byte 8 and has
// length 5. The pointer leads into the row's own block and the bytes have no terminator.
const char *PackedRow::data(int index, qsizetype *length) const
{
    const quint32 start = index == 0 ? 0 : (m_words[index - 1] & offsetMask);
    *length = qsizetype(m_words[index] & offsetMask) - start;
    return reinterpret_cast<const char *>(m_words.get() + m_fieldCount) + start;
}

bool PackedRow::isNull(int index) const
{
    return m_words[index] & nullFlag;
}

QString PackedRow::text(int index, FieldType type) const
{
    if (isNull(index))
        return QString();
    qsizetype length = 0;
    const char *bytes = data(index, &length);
    switch (type) {
    case FieldType::Blob:
        return QString::fromUtf8(bytes, length);
    case FieldType::DateTime: {
        // The text needs only the wall time, which a UTC date-time holds without the time
        // zone lookup that a local one costs.
        qint64 number;
        std::memcpy(&number, bytes, 8);
        return dateTimeToText(decodeDateTime(number, Qt::UTC));
    }
    case FieldType::Integer:
    case FieldType::Float:
        // value calls back into text only for string kinds, so the two methods cannot recurse
        // endlessly.
        return storedValueText(type, value(index, type));
    case FieldType::String:
    case FieldType::FixedString:
        break;
    }
    if (m_words[index] & latin1Flag)
        return QString::fromLatin1(bytes, length);
    // The length is in bytes, two per UTF-16 unit.
    QString text(length / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes, length);
    return text;
}

QVariant PackedRow::value(int index, FieldType type) const
{
    if (isNull(index))
        return QVariant();
    qsizetype length = 0;
    const char *bytes = data(index, &length);
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString:
        return text(index, type);
    case FieldType::Integer: {
        qint64 number;
        std::memcpy(&number, bytes, 8);
        return number;
    }
    case FieldType::Float: {
        double number;
        std::memcpy(&number, bytes, 8);
        return number;
    }
    case FieldType::DateTime: {
        qint64 number;
        std::memcpy(&number, bytes, 8);
        // Rebuilds the stored wall time as local time, unlike text, which only needs it for
        // formatting.
        return decodeDateTime(number);
    }
    case FieldType::Blob:
        return QByteArray(bytes, length);
    }
    return QVariant();
}

// Restores the whole row in field order, with an invalid QVariant for each null; defs must match
// the ones given to the constructor.
QVariantList PackedRow::values(const FieldDefs &defs) const
{
    QVariantList result;
    result.reserve(m_fieldCount);
    for (int i = 0; i < m_fieldCount; ++i)
        result.append(value(i, defs.at(i).type));
    return result;
}

} // namespace ntr::internal
