#pragma once

#include <QByteArray>
#include <QDateTime>

#include <openssl/asn1.h>
#include <openssl/x509.h>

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

using Certificate = OpenSsl<X509, X509_free>;

/** The certificate a DER encoding holds; null when it holds none. */
inline Certificate certificateFrom(const QByteArray &der)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    return Certificate(d2i_X509(nullptr, &cursor, der.size()));
}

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

/** The certificate's subject common name, whatever string type it is kept in. */
inline QString commonNameOf(X509 *certificate)
{
    const X509_NAME *subject = X509_get_subject_name(certificate);
    const int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    unsigned char *utf8 = nullptr;
    const int size = at < 0 ? -1
                            : ASN1_STRING_to_UTF8(
                                &utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    const QString name
        = size < 0 ? QString() : QString::fromUtf8(reinterpret_cast<char *>(utf8), size);
    // CRYPTO_free itself: the OPENSSL_free macro would put this file's path in the library.
    CRYPTO_free(utf8, "", 0);
    return name;
}

} // namespace ntr
