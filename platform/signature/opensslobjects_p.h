#pragma once

#include <QByteArray>
#include <QDateTime>

#include <openssl/asn1.h>

#include <memory>

namespace ntr {

/** An OpenSSL object freed with its own function. */
template<typename T, void (*Free)(T *)>
struct OpenSslDeleter
{
    void operator()(T *object) const { Free(object); }
};
template<typename T, void (*Free)(T *)>
using OpenSsl = std::unique_ptr<T, OpenSslDeleter<T, Free>>;

/** The DER of object through its i2d function. */
template<typename T, typename Encode>
QByteArray derOf(const T *object, Encode encode)
{
    const int size = object ? encode(const_cast<T *>(object), nullptr) : 0;
    if (size <= 0)
        return {};
    QByteArray bytes(size, Qt::Uninitialized);
    auto *cursor = reinterpret_cast<unsigned char *>(bytes.data());
    encode(const_cast<T *>(object), &cursor);
    return bytes;
}

inline QDateTime asn1Time(const ASN1_TIME *time)
{
    struct tm parts
    {
    };
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

} // namespace ntr
