// Finding fields by name: case-insensitive, the first of twin names, on wide layouts too, and
// binding packets whose columns come in another order or case.
#include "platform/data/clientdataset.h"
#include "tests/support/printers.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;
using ntr::ClientDataSet;
using ntr::FieldDef;
using ntr::FieldType;

/** SERVICO1..SERVICO26, PRODUTO1..PRODUTO26 and a few names that differ only in case. */
ntr::FieldDefs wideLayout()
{
    ntr::FieldDefs defs;
    // The stems run one after the other, so SERVICOn sits at index n - 1 and PRODUTOn at 25 + n:
    // SERVICO26 is 25, PRODUTO1 is 26, PRODUTO26 is 51. The expected indexes of the rows below
    // rest on this order.
    for (const QString &stem : {u"SERVICO"_s, u"PRODUTO"_s})
        for (int i = 1; i <= 26; ++i)
            defs.append(FieldDef::text(stem + QString::number(i), 40));
    // Index 52, right after the 2 * 26 numbered names; its accents make the case folding go beyond
    // ASCII.
    defs.append(FieldDef::text(u"Descrição"_s, 20));
    defs.append(FieldDef::text(u"DSDIAG"_s, 1000));
    defs.append(FieldDef::text(u"dsdiag"_s, 10)); // a twin: the first one is found
    return defs;
}

struct LookupCase
{
    const char16_t *name;
    // Position in wideLayout(), or -1 where no field has the name.
    int index;
};

class FieldLookup : public testing::TestWithParam<LookupCase>
{
};

TEST_P(FieldLookup, FindsTheFirstFieldOfTheNameInAnyCase)
{
    ClientDataSet cds(u"cdsLargo"_s);
    cds.setFieldDefs(wideLayout());
    EXPECT_EQ(cds.fieldIndex(GetParam().name), GetParam().index)
        << QString::fromUtf16(GetParam().name).toStdString();
}

// The misses show that the whole name must match: SERVICO is a mere prefix of a field, and the
// trailing blank of "SERVICO1 " is not trimmed.
INSTANTIATE_TEST_SUITE_P(Rows,
                         FieldLookup,
                         testing::Values(LookupCase{u"SERVICO1", 0},
                                         LookupCase{u"servico26", 25},
                                         LookupCase{u"Produto1", 26},
                                         LookupCase{u"PRODUTO26", 51},
                                         LookupCase{u"DESCRIÇÃO", 52},
                                         LookupCase{u"descrição", 52},
                                         LookupCase{u"dsDiag", 53},
                                         LookupCase{u"SERVICO", -1},
                                         LookupCase{u"SERVICO27", -1},
                                         LookupCase{u"SERVICO1 ", -1},
                                         LookupCase{u"", -1}));

TEST(FieldLookup, FollowsFieldsAddedOneByOne)
{
    ClientDataSet cds(u"cdsTeste"_s);
    cds.addFieldDef(FieldDef::text(u"A"_s, 1));
    // Searching before B exists matters: a lookup remembered from this miss would still answer -1
    // after the next addFieldDef.
    EXPECT_EQ(cds.fieldIndex(u"b"), -1);
    cds.addFieldDef(FieldDef::text(u"B"_s, 1));
    EXPECT_EQ(cds.fieldIndex(u"b"), 1);
    EXPECT_EQ(cds.fieldIndex(u"a"), 0);
}

TEST(FieldLookup, PacketColumnsBindByNameWhateverTheirOrderAndCase)
{
    ClientDataSet cds(u"cdsTeste"_s);
    cds.setFieldDefs({FieldDef::text(u"CODIGO"_s, 3), FieldDef::text(u"NOME"_s, 10)});
    cds.createDataSet();
    ntr::DataPacket packet;
    // Bound by position, CODIGO would receive "x" and NOME "Ana"; bound by name, CODIGO takes the
    // third column and NOME the second.
    packet.fields = {FieldDef::text(u"extra"_s, 5), FieldDef::text(u"nome"_s, 10),
                     FieldDef::text(u"Codigo"_s, 3)};
    packet.rows = {{u"x"_s, u"Ana"_s, u"001"_s}, {u"y"_s, u"Rui"_s, u"002"_s}};
    cds.setData(packet);
    EXPECT_EQ(cds.fieldByName(u"CODIGO").asString(), u"001"_s);
    EXPECT_EQ(cds.fieldByName(u"NOME").asString(), u"Ana"_s);
    cds.next();
    EXPECT_EQ(cds.fieldByName(u"codigo").asString(), u"002"_s);
    // The fields were defined beforehand, so a packet column without a field among them is dropped
    // instead of added.
    EXPECT_EQ(cds.fieldIndex(u"EXTRA"), -1);
}

TEST(FieldLookup, AdoptedPacketFieldsAreFoundByName)
{
    ClientDataSet cds(u"cdsTeste"_s);
    ntr::DataPacket packet;
    packet.fields = {FieldDef::text(u"CDEXAME"_s, 4), FieldDef::text(u"NMEXAME"_s, 40)};
    packet.rows = {{u"0001"_s, u"Glicemia"_s}};
    // No fields were defined, so the data set takes its layout from the packet.
    cds.setData(packet);
    EXPECT_EQ(cds.fieldByName(u"nmexame").asString(), u"Glicemia"_s);
    // NMEXAME moves from index 1 to 0 and CDEXAME goes away, so names remembered from the first
    // packet would now point to wrong columns.
    packet.fields = {FieldDef::text(u"NMEXAME"_s, 40)};
    packet.rows = {{u"Ureia"_s}};
    cds.setData(packet);
    EXPECT_EQ(cds.fieldIndex(u"CDEXAME"), -1);
    EXPECT_EQ(cds.fieldByName(u"NMEXAME").asString(), u"Ureia"_s);
}

} // namespace
