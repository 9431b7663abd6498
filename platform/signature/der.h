#pragma once

#include <QByteArray>
#include <QList>

/**
 * Writing ASN.1 in DER, the one encoding of a value: definite lengths, the shortest forms, and
 * the members of a SET OF in the order of their encodings. What the signature's CMS is built
 * from, piece by piece.
 */
namespace ntr::der {

QByteArray tlv(quint8 tag, const QByteArray &content);
QByteArray sequence(const QList<QByteArray> &members);
/** A SET OF: the members sorted by their encodings. */
QByteArray setOf(QList<QByteArray> members);
/** An object identifier from its dotted form, e.g. "1.2.840.113549.1.7.2". */
QByteArray oid(const char *dotted);
QByteArray integer(qint64 value);
/** An INTEGER whose two's-complement big-endian content is already DER (a serial number). */
QByteArray integerContent(const QByteArray &content);
QByteArray octetString(const QByteArray &bytes);
QByteArray ia5String(const QByteArray &ascii);
QByteArray null();
/** [number] with constructed content: an EXPLICIT tag, or an IMPLICIT one of a SEQUENCE/SET. */
QByteArray contextConstructed(int number, const QByteArray &content);
/** An AlgorithmIdentifier with no parameters, or with NULL ones. */
QByteArray algorithm(const char *dotted, bool nullParameters = false);

} // namespace ntr::der
