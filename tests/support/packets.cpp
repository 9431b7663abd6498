/*
 * Turns rows written by column name into the positional packet a data set loads, taking field
 * order from the data set's own definitions. The fields must therefore be defined before either
 * function is called.
 */
#include "tests/support/packets.h"

#include <gtest/gtest.h>

namespace ntr60000::test {

ntr::DataPacket packetFor(const ntr::ClientDataSet &dataSet, const QList<Row> &rows)
{
    ntr::DataPacket packet;
    packet.fields = dataSet.fieldDefs();
    for (const Row &row : rows) {
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            // A misspelt column would otherwise just vanish and leave a null. The failure is not
            // fatal, so the packet is still built.
            if (dataSet.fieldIndex(it.key()) < 0)
                ADD_FAILURE() << dataSet.name().toStdString() << " has no column "
                              << it.key().toStdString();
        }
        QVariantList values;
        for (const ntr::FieldDef &def : packet.fields)
            values.append(row.value(def.name));
        packet.rows.append(values);
    }
    return packet;
}

void load(ntr::ClientDataSet &dataSet, const QList<Row> &rows)
{
    dataSet.setData(packetFor(dataSet, rows));
}

} // namespace ntr60000::test
