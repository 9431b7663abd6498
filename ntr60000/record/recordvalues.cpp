/*
 * Lets the record sections write nullable packet columns without testing for null themselves: the
 * single-column conversions check isNull first and fall back to an empty text, empty bytes or the
 * zero date-time.
 */
#include "ntr60000/record/recordvalues.h"

#include "platform/core/regional.h"
#include "platform/core/wireformat.h"

namespace ntr60000 {

QString textValue(const ntr::Field &column)
{
    return column.isNull() ? QString() : column.asString();
}

QString floatText(const ntr::Field &column)
{
    return column.isNull() ? QString() : ntr::floatToText(column.asFloat());
}

QString dateTimeText(const ntr::Field &column)
{
    return column.isNull() ? QString() : ntr::dateTimeToText(column.asDateTime());
}

QDateTime dateTimeOrZero(const ntr::Field &column)
{
    return column.isNull() ? ntr::zeroDateTime() : column.asDateTime();
}

QByteArray blobBytes(const ntr::Field &column)
{
    return column.isNull() ? QByteArray() : column.asBytes();
}

QString frequencyValue(ntr::ClientDataSet &packet)
{
    // The space is added unconditionally, so two null columns give a single space, not an empty
    // text.
    return textValue(packet.fieldByName(u"IDFREQCONSAL")) + u' '
           + textValue(packet.fieldByName(u"NRFREQCONSAL"));
}

} // namespace ntr60000
