#pragma once

#include "platform/data/fielddef.h"
#include "platform/ntrcore_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QVariant>

namespace ntr {

/**
 * A row set with named, typed columns, as the application server sends it and as saved data
 * set files hold it:
 * {"fields":[{"name":"CDPACIENTE","type":"string","size":12},...],"rows":[["000000000042",...]]}
 * Values in rows: QString (string), qint64 (integer), double (float), QDateTime (datetime,
 * on the wire as wire::dateTimeFormat, local wall time), QByteArray (blob, base64 on the
 * wire), and a null QVariant for a missing value.
 */
struct NTRCORE_EXPORT DataPacket
{
    FieldDefs fields;
    QList<QVariantList> rows;

    /** Decodes a packet; anything malformed throws DataError naming context and the fault. */
    static DataPacket fromJson(const QJsonValue &json, const QString &context);
    QJsonObject toJson() const;
};

} // namespace ntr
