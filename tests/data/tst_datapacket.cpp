/*
 * Checks the packet that carries rows as JSON and the client data set that takes it in. One sample
 * packet is written to JSON, read back, loaded into a data set and saved to a file, and its rows
 * are compared with the original. Other cases feed damaged or differing packets and read the
 * DataError text, which has to name its context and the fault. BindingTest sets field definitions
 * before a packet arrives, while the other data sets here take their columns from the packet or
 * file.
 */
#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datapacket.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ntr::ClientDataSet;
using ntr::DataError;
using ntr::DataPacket;
using ntr::FieldDef;
using ntr::FieldType;

// Text that is no valid JSON gives an empty object here, so a typo in a test packet shows up as a
// packet without fields.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Turns a throw into a comparable text. A call that throws nothing yields the marker, which
// matches no expected fragment, and exceptions of other types pass through to the test.
QString dataErrorText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const DataError &error) {
        return error.message();
    }
    return u"<no DataError>"_qs;
}

/** Every kind of value, with bytes that are no UTF-8 and a null of each kind. */
DataPacket samplePacket()
{
    DataPacket packet;
    packet.fields
        = {FieldDef::of(u"CDPACIENTE"_qs, FieldType::String, 12),
           FieldDef::of(u"QT"_qs, FieldType::Integer), FieldDef::of(u"IMC"_qs, FieldType::Float),
           FieldDef::of(u"DTCONSPACI"_qs, FieldType::DateTime),
           FieldDef::of(u"DSLAUDPACI"_qs, FieldType::Blob)};
    // The length 9 is given because the second byte is zero and would otherwise end the text. It
    // counts bytes, with ç and ã taking two each in UTF-8.
    packet.rows.append({u"000000000042"_qs, qint64(7), 24.7,
                        QDateTime(QDate(2026, 3, 5), QTime(14, 30, 0, 125)),
                        QByteArray("\xff\x00\xc3(ção", 9)});
    packet.rows.append({QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});
    // An empty blob is a value, unlike the invalid QVariant of the row above, so the two must stay
    // distinct through each conversion.
    packet.rows.append({u"João"_qs, qint64(-3), -0.5, ntr::zeroDateTime(), QByteArray()});
    return packet;
}

void expectSameRows(const DataPacket &actual, const DataPacket &expected)
{
    // ASSERT ends only this helper, not the calling test. It is needed because the loops below
    // index both packets by the expected size.
    ASSERT_EQ(actual.fields.size(), expected.fields.size());
    for (qsizetype f = 0; f < expected.fields.size(); ++f) {
        EXPECT_EQ(actual.fields.at(f).name, expected.fields.at(f).name);
        EXPECT_EQ(actual.fields.at(f).type, expected.fields.at(f).type);
    }
    ASSERT_EQ(actual.rows.size(), expected.rows.size());
    for (qsizetype r = 0; r < expected.rows.size(); ++r) {
        for (qsizetype f = 0; f < expected.fields.size(); ++f) {
            const QVariant &want = expected.rows.at(r).at(f);
            const QVariant &got = actual.rows.at(r).at(f);
            // Null is an invalid QVariant. Validity is compared first, so a null that came back as
            // an empty text or zero fails even though its value is not compared.
            EXPECT_EQ(got.isValid(), want.isValid()) << "row " << r << " field " << f;
            if (want.isValid()) {
                EXPECT_EQ(got, want) << "row " << r << " field " << f;
            }
        }
    }
}

TEST(DataPacketTest, WireFormat)
{
    const QJsonObject wire = samplePacket().toJson();
    const QJsonArray fields = wire.value(u"fields").toArray();
    // The whole object is compared, so an additional key in the field description fails as well.
    EXPECT_EQ(fields.at(0).toObject(),
              (QJsonObject{
                  {u"name"_qs, u"CDPACIENTE"_qs}, {u"type"_qs, u"string"_qs}, {u"size"_qs, 12}}));
    EXPECT_EQ(fields.at(3).toObject().value(u"type").toString(), u"datetime"_qs);
    const QJsonArray first = wire.value(u"rows").toArray().at(0).toArray();
    // Milliseconds are kept and no zone suffix is written.
    EXPECT_EQ(first.at(3).toString(), u"2026-03-05T14:30:00.125"_qs);
    // Bytes that are no UTF-8 cannot stand in a JSON string, so blobs travel as base64: nine bytes
    // become twelve characters.
    EXPECT_EQ(first.at(4).toString(),
              QString::fromLatin1(QByteArray("\xff\x00\xc3(ção", 9).toBase64()));
    EXPECT_TRUE(wire.value(u"rows").toArray().at(1).toArray().at(0).isNull());
}

TEST(DataPacketTest, RoundTripThroughJsonAndTheDataSet)
{
    const DataPacket original = samplePacket();
    const DataPacket decoded = DataPacket::fromJson(original.toJson(), u"teste"_qs);
    expectSameRows(decoded, original);

    ClientDataSet cds(u"cdsDados"_qs);
    // The data set has no definitions of its own yet, so it takes over the packet's fields.
    cds.setData(decoded);
    expectSameRows(cds.data(), original);
    // The cursor stands on the first row after loading, and the leading zeros survive because the
    // value stays text.
    EXPECT_EQ(cds.fieldByName(u"CDPACIENTE").asString(), u"000000000042"_qs);
}

TEST(DataPacketTest, DamagedPacketsNameContextAndFault)
{
    struct Case
    {
        const char *json;
        QString part;
    };
    // Fields and rows are numbered from 1 in the messages: in the case with ["x"] followed by 3,
    // the first row is good and "linha 2" is blamed. Values are not converted between JSON types,
    // so 12 is refused for a string field and "1,5" for a float.
    const Case cases[] = {
        {R"({"rows":[]})", u"fields"_qs},
        {R"({"fields":[]})", u"rows"_qs},
        {R"({"fields":[{"name":"A","type":"money"}],"rows":[]})", u"money"_qs},
        {R"({"fields":[{"type":"string"}],"rows":[]})", u"campo 1"_qs},
        {R"({"fields":[{"name":"A","type":"string","size":-2}],"rows":[]})", u"tamanho"_qs},
        {R"({"fields":[{"name":"A","type":"string"}],"rows":[["x","y"]]})",
         u"linha 1 tem 2 valores"_qs},
        {R"({"fields":[{"name":"A","type":"string"}],"rows":[["x"],3]})", u"linha 2"_qs},
        {R"({"fields":[{"name":"A","type":"blob"}],"rows":[["@@@"]]})", u"base64"_qs},
        {R"({"fields":[{"name":"A","type":"datetime"}],"rows":[["2026-02-31T00:00:00.000"]]})",
         u"2026-02-31"_qs},
        {R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1.5]]})", u"inteiro"_qs},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[["1,5"]]})", u"número"_qs},
        {R"({"fields":[{"name":"A","type":"string"}],"rows":[[12]]})", u"texto"_qs},
    };
    for (const Case &c : cases) {
        const QString message
            = dataErrorText([&] { DataPacket::fromJson(json(c.json), u"GetDados"_qs); });
        EXPECT_TRUE(message.contains(u"GetDados"_qs)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.part)) << c.json << " -> " << message.toStdString();
    }
    // A packet that is no object at all must also fail with the context in its message.
    EXPECT_TRUE(dataErrorText([] {
                    DataPacket::fromJson(QJsonValue(3), u"GetDados"_qs);
                }).contains(u"GetDados"_qs));
}

// A data set whose three fields are defined and which is open and empty before a packet comes, so
// packets have to fit its columns.
class BindingTest : public testing::Test
{
protected:
    BindingTest()
        : cds(u"cdsDados"_qs)
    {
        cds.setFieldDefs({FieldDef::of(u"CDPACIENTE"_qs, FieldType::String, 5),
                          FieldDef::of(u"DTCONSPACI"_qs, FieldType::DateTime),
                          FieldDef::of(u"IMC"_qs, FieldType::Float)});
        cds.createDataSet();
    }
    ClientDataSet cds;
};

TEST_F(BindingTest, BindsByNameIgnoringCaseAndExtraColumns)
{
    // The columns come in another order and case, with one the data set does not know. They are
    // matched by name: "imc" fills IMC although it stands second in the packet and third in the
    // data set.
    cds.setData(json(R"({"fields":[{"name":"extra","type":"blob"},{"name":"imc","type":"integer"},
        {"name":"cdpaciente","type":"string","size":12},{"name":"dtconspaci","type":"datetime"}],
        "rows":[[null,25,"000000000042","2026-03-05T14:30:00.000"],[null,null,"7",null]]})"));
    EXPECT_EQ(cds.fieldCount(), 3);
    EXPECT_EQ(cds.recordCount(), 2);
    EXPECT_EQ(cds.recNo(), 1);
    // The data set's own size of 5 wins over the packet's 12, so "000000000042" is cut to its
    // first five characters.
    EXPECT_EQ(cds.fieldByName(u"CDPACIENTE").asString(), u"00000"_qs);
    // An integer column may feed a float field: 25 arrives as 25.0.
    EXPECT_EQ(cds.fieldByName(u"IMC").value(), QVariant(25.0));
    EXPECT_EQ(cds.fieldByName(u"DTCONSPACI").asString(), u"05/03/2026 14:30:00"_qs);
    cds.next();
    EXPECT_TRUE(cds.fieldByName(u"DTCONSPACI").isNull());
}

TEST_F(BindingTest, RefusesMissingOrIncompatibleColumns)
{
    // One posted record gives the refusals below something they could destroy.
    cds.insert();
    cds.fieldByName(u"CDPACIENTE").setAsString(u"1"_qs);
    cds.post();
    EXPECT_EQ(dataErrorText([&] {
                  cds.setData(json(R"({"fields":[{"name":"CDPACIENTE","type":"string"},
                  {"name":"DTCONSPACI","type":"string"},{"name":"IMC","type":"float"}],"rows":[]})"));
              }),
              u"cdsDados: o campo DTCONSPACI é datetime, mas o pacote traz string."_qs);
    // A column the data set defines must be in the packet, even when the packet has no rows.
    const QString missing = dataErrorText([&] {
        cds.setData(json(R"({"fields":[{"name":"CDPACIENTE","type":"string"},
            {"name":"DTCONSPACI","type":"datetime"}],"rows":[]})"));
    });
    EXPECT_TRUE(missing.contains(u"cdsDados"_qs) && missing.contains(u"IMC"_qs))
        << missing.toStdString();
    // A refused packet leaves the content as it was.
    EXPECT_EQ(cds.recordCount(), 1);
    EXPECT_EQ(cds.fieldByName(u"CDPACIENTE").asString(), u"1"_qs);
}

TEST_F(BindingTest, FilterStaysOnAcrossPackets)
{
    // The filter is set while the data set is empty. Of the three rows that arrive, the two with
    // "2" count, and the cursor starts on the first of them, whose IMC is 2.5.
    cds.setFilter(u"CDPACIENTE = 2"_qs);
    cds.setFiltered(true);
    cds.setData(json(R"({"fields":[{"name":"CDPACIENTE","type":"string"},
        {"name":"DTCONSPACI","type":"datetime"},{"name":"IMC","type":"float"}],
        "rows":[["1",null,1.5],["2",null,2.5],["2",null,3.5]]})"));
    EXPECT_EQ(cds.recordCount(), 2);
    EXPECT_DOUBLE_EQ(cds.fieldByName(u"IMC").asFloat(), 2.5);
}

class SavedFileTest : public testing::Test
{
protected:
    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        // The file closes when this object goes out of scope, so the bytes are on disk before a
        // test loads them.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
};

TEST_F(SavedFileTest, RoundTrip)
{
    ClientDataSet saved(u"cdsFiltro"_qs);
    saved.setData(samplePacket());
    saved.saveToFile(path(u"FILPACI.cds"_qs));

    // A second, fresh data set proves that fields and rows come from the file alone.
    ClientDataSet loaded(u"cdsFiltro"_qs);
    loaded.loadFromFile(path(u"FILPACI.cds"_qs));
    expectSameRows(loaded.data(), samplePacket());
    EXPECT_EQ(loaded.fieldByName(u"cdpaciente").asString(), u"000000000042"_qs);
}

TEST_F(SavedFileTest, DamagedFilesNameTheFile)
{
    // The cases below replace exact pieces of this text. If its spacing or values change, a
    // replacement may find nothing and leave the file valid.
    const QByteArray good = QByteArray(
        R"({"format":"ntr-dataset","version":1,"fields":[{"name":"CDFILIAL","type":"string","size":4}],"rows":[["0001"]]})");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString part;
    };
    const Case cases[] = {
        {"truncated", good.left(good.size() / 2), u"danificado"_qs},
        {"empty", QByteArray(), u"danificado"_qs},
        {"noformat", QByteArray(R"({"version":1,"fields":[],"rows":[]})"), u"format"_qs},
        {"version", QByteArray(good).replace("\"version\":1", "\"version\":9"), u"versão 9"_qs},
        {"rowlength", QByteArray(good).replace("[\"0001\"]", "[\"0001\",2]"), u"linha 1"_qs},
        {"type", QByteArray(good).replace("\"string\"", "\"texto\""), u"texto"_qs},
        {"binary", QByteArray("\x00\xff\xfe garbage", 12), u"danificado"_qs},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name) + u".cds"_qs;
        write(name, c.bytes);
        // A new data set per case, so that active() being false shows the failed load did not open
        // it.
        ClientDataSet cds(u"cdsFiltro"_qs);
        const QString message = dataErrorText([&] { cds.loadFromFile(path(name)); });
        EXPECT_TRUE(message.contains(path(name))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.part)) << c.name << ": " << message.toStdString();
        EXPECT_FALSE(cds.active());
    }
    ClientDataSet cds(u"cdsFiltro"_qs);
    // A file that does not exist is reported as a DataError too, with its full path.
    EXPECT_TRUE(dataErrorText([&] {
                    cds.loadFromFile(path(u"nenhum.cds"_qs));
                }).contains(path(u"nenhum.cds"_qs)));
}

} // namespace
