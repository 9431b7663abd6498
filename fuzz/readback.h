#pragma once

#include "platform/data/clientdataset.h"

namespace ntr::fuzz {

/** One field of each kind, named as the seed packets name them. */
inline FieldDefs fieldsOfEveryKind()
{
    return {FieldDef::text(QStringLiteral("CDPACIENTE"), 12),
            FieldDef::of(QStringLiteral("IDORDEM"), FieldType::FixedString, 1),
            FieldDef::of(QStringLiteral("NRSEQ"), FieldType::Integer),
            FieldDef::of(QStringLiteral("IMC"), FieldType::Float),
            FieldDef::dateTime(QStringLiteral("DTCONSPACI")),
            FieldDef::of(QStringLiteral("DSLAUDPACI"), FieldType::Blob)};
}

/** Reads every value of every row in every form, and the data back as a packet. */
inline void readBack(ClientDataSet &dataSet)
{
    for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
        for (int i = 0; i < dataSet.fieldCount(); ++i) {
            const Field field = dataSet.field(i);
            if (field.isNull())
                continue;
            (void)field.asString();
            (void)field.asBytes();
            if (field.type() == FieldType::Float || field.type() == FieldType::Integer) {
                (void)field.asFloat();
                (void)field.asInteger();
            }
            if (field.type() == FieldType::DateTime)
                (void)field.asDateTime();
        }
    }
    (void)dataSet.data().toJson();
}

} // namespace ntr::fuzz
