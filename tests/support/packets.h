#pragma once

#include "platform/data/clientdataset.h"
#include "platform/data/datapacket.h"

#include <QList>
#include <QVariantMap>

namespace ntr60000::test {

using Row = QVariantMap;

/** A packet with every declared field of dataSet; each row gives some columns, the rest null. */
ntr::DataPacket packetFor(const ntr::ClientDataSet &dataSet, const QList<Row> &rows);

/** Loads rows into dataSet as the server's packet would. */
void load(ntr::ClientDataSet &dataSet, const QList<Row> &rows);

} // namespace ntr60000::test
