#include "ntr60000/record/recordvalues.h"

#include "platform/host/regional.h"

namespace ntr60000 {

using namespace Qt::StringLiterals;

QString textValue(const ntr::Field &column)
{
    return column.isNull() ? QString(u""_s) : column.asString();
}

QString floatText(const ntr::Field &column)
{
    return column.isNull() ? QString(u""_s) : ntr::floatToText(column.asFloat());
}

QString dateTimeText(const ntr::Field &column)
{
    return column.isNull() ? QString(u""_s) : ntr::dateTimeToText(column.asDateTime());
}

QDateTime dateTimeOrZero(const ntr::Field &column)
{
    return column.isNull() ? ntr::zeroDateTime() : column.asDateTime();
}

QByteArray blobBytes(const ntr::Field &column)
{
    // An empty but non-null array, so the record field holds an empty text rather than null.
    return column.isNull() ? QByteArray("") : column.asBytes();
}

QString frequencyValue(ntr::ClientDataSet &packet)
{
    return textValue(packet.fieldByName(u"IDFREQCONSAL")) + u' '
           + textValue(packet.fieldByName(u"NRFREQCONSAL"));
}

} // namespace ntr60000
