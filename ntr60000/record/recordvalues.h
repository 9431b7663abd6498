#pragma once

#include "platform/data/clientdataset.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace ntr60000 {

// How a packet column becomes the value of a report record field. A data set with no current
// row reads as a column without a value.

/** A text column's text; empty without a value. */
QString textValue(const ntr::Field &column);

/** A float column as general float text (regional separator); empty without a value. */
QString floatText(const ntr::Field &column);

/** A date-time column as regional date-time text (midnight drops the time); empty without one. */
QString dateTimeText(const ntr::Field &column);

/** A date-time column's value; the zero date-time without a value. */
QDateTime dateTimeOrZero(const ntr::Field &column);

/** A blob column's bytes unchanged; empty without a value. */
QByteArray blobBytes(const ntr::Field &column);

/** The frequency value of a row: IDFREQCONSAL, one space, NRFREQCONSAL, both unchanged. */
QString frequencyValue(ntr::ClientDataSet &packet);

} // namespace ntr60000
