/*
 * Drives FichEtiqData against a ScriptedServer, which answers remote methods with prepared replies
 * and records the calls it gets, and checks both ends: the arguments sent and the data sets
 * filled. The ServerTest fixture puts the server's address in the host's context; a test then
 * scripts a method, invokes it through data and looks at the result. Replies are built from the
 * data sets' own field definitions, so they fit unless a test alters them on purpose.
 * StatementTest adds a real SQLite database and runs the queries of the same object on it.
 */
#include "ntr60000/calls/fichetiqdata.h"
#include "platform/core/errors.h"
#include "platform/db/dtmdbgeral.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"
#include "tests/support/scriptedserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ntr::ClientDataSet;
using ntr::FieldDefs;
using ntr::FieldType;
using ntr::TdtmDBGeral;
using ntr::test::ScriptedServer;
using ntr60000::FichEtiqData;

namespace {

// These live at namespace scope so that the lambdas in the method table can use them without a
// capture. The patient code has 12 characters, the full size of CDPACIENTE in cdsPaciente.
const QString filial = QStringLiteral("0001");
const QString paciente = QStringLiteral("000000000042");
const QDateTime inicio(QDate(2026, 3, 1), QTime(8, 0));
const QDateTime fim(QDate(2026, 3, 31), QTime(18, 0));

// A date travels as an object with the single key $dt, which sets it apart from plain text. inicio
// becomes {"$dt": "2026-03-01T08:00:00.000"}, with seconds and milliseconds written even when they
// are zero.
QJsonValue wireDate(const QDateTime &value)
{
    return QJsonObject{
        {QStringLiteral("$dt"), value.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))}};
}

/** One row whose values fit each field's type; the first text field carries marker. */
QVariantList rowFor(const FieldDefs &fields, const QString &marker)
{
    QVariantList row;
    bool marked = false;
    for (const ntr::FieldDef &def : fields) {
        // There is no default branch: a field type not listed here would add no value, and the row
        // would come out shorter than its columns.
        switch (def.type) {
        case FieldType::String:
        case FieldType::FixedString:
            // The marker is cut to the field's size, so a test that looks for it must cut its
            // expected text the same way. Later text fields get "X", which fits any size from 1
            // up.
            row.append(marked ? QStringLiteral("X") : marker.left(def.size));
            marked = true;
            break;
        case FieldType::Integer:
            row.append(qint64(7));
            break;
        case FieldType::Float:
            row.append(24.7);
            break;
        case FieldType::DateTime:
            row.append(inicio);
            break;
        case FieldType::Blob:
            // A blob can carry the marker too, and takes it whole, so a data set whose first field
            // is a blob can still be told apart by its content.
            row.append(marked ? QByteArray("X") : marker.toUtf8());
            marked = true;
            break;
        }
    }
    return row;
}

/** The packet a sound server sends for a data set: its columns, one row marked. */
QJsonObject packetFor(const ClientDataSet &dataSet, const QString &marker)
{
    return ScriptedServer::packet(dataSet.fieldDefs(), {rowFor(dataSet.fieldDefs(), marker)});
}

class ServerTest : public ::testing::Test
{
protected:
    ServerTest()
    {
        // Only the host's context is filled in here. Nothing is handed to the connection in data,
        // which has to pick these values up by itself when it opens.
        host.context.webURL = server.host();
        host.context.webPort = server.port();
        host.context.accessKey = server.accessKey();
    }

    /** Scripts method to answer the packet of dataSet with its first text field set to marker. */
    void answerWith(const QString &method, const ClientDataSet &dataSet, const QString &marker)
    {
        // The packet is built now, from the definitions as they stand, and copied into the
        // handler, which runs after this function has returned.
        const QJsonObject packet = packetFor(dataSet, marker);
        server.on(method, [packet](const QJsonArray &) { return ScriptedServer::reply(packet); });
    }

    QJsonObject fiveFrom(const QJsonArray &packets) { return ScriptedServer::reply(packets); }

    // Members are destroyed in reverse order, so data goes first, while the host and the server
    // are still there. Keep it declared last.
    ScriptedServer server;
    ntr::test::RecordingHost host;
    FichEtiqData data;
};

TEST_F(ServerTest, ConnectionSettingsAndBeforeConnectFromTheHost)
{
    EXPECT_EQ(data.netFichEtiq.serverName(), QStringLiteral("Ntr60000.rdmFichEtiq"));
    EXPECT_FALSE(data.netFichEtiq.throwException());
    EXPECT_FALSE(data.netFichEtiq.connected());
    // Before this the connection is closed; once open it must report the scripted server's host
    // and port, which reached it only through the host's context.
    data.netFichEtiq.open();
    EXPECT_EQ(data.netFichEtiq.host(), server.host());
    EXPECT_EQ(data.netFichEtiq.port(), server.port());
}

struct DataSetShape
{
    // A pointer to member lets the table name a data set without an object; it is applied to the
    // fixture's data inside the loop.
    ClientDataSet FichEtiqData::*dataSet;
    int fieldCount;
    const char *firstField;
    const char *lastField;
};

TEST_F(ServerTest, DataSetsAreDeclaredOpenAndEmpty)
{
    const DataSetShape shapes[] = {
        {&FichEtiqData::cdsTipoLaudo, 3, "IDMARCADO", "NMTIPOLAUDO"},
        {&FichEtiqData::cdsVdPaciente, 1, "CDPACIENTE", "CDPACIENTE"},
        {&FichEtiqData::cdsPaciente, 3, "CDPACIENTE", "DTCONSPACI"},
        {&FichEtiqData::cdsPesqExame, 3, "IDMARCADO", "NMEXAME"},
        {&FichEtiqData::cdsDados, 80, "CDPACIENTE", "PESOMETRO"},
        {&FichEtiqData::cdsPeriodo, 3, "CDPACIENTE", "DTFININQU"},
        {&FichEtiqData::cdsInquerito, 13, "CDPACIENTE", "NMSERVICO"},
        {&FichEtiqData::cdsFrequencia, 5, "CDGRUPPROD", "NRFREQCONSAL"},
        {&FichEtiqData::cdsDescFreq, 3, "DSCONSALIM", "IDFREQCONSAL"},
        {&FichEtiqData::cdsExamReal, 7, "CDEXAME", "NMEXAME"},
        {&FichEtiqData::cdsDiagPaciAnamnese, 2, "IDORDEM", "NMDIAGNOST"},
        {&FichEtiqData::cdsLaudo, 4, "CDPACIENTE", "CDTIPOLAUDO"},
        {&FichEtiqData::cdsResuAval, 6, "CDPACIENTE", "DSCONTRESU"},
        {&FichEtiqData::cdsNutricio, 3, "NRCRNNUTRICI", "DTCONSPACI"},
        {&FichEtiqData::cdsHabito, 1, "TXHABIALIM", "TXHABIALIM"},
        {&FichEtiqData::cdsInto, 1, "TXINTOALIM", "TXINTOALIM"},
    };
    for (const DataSetShape &shape : shapes) {
        ClientDataSet &dataSet = data.*shape.dataSet;
        SCOPED_TRACE(dataSet.name().toStdString());
        EXPECT_TRUE(dataSet.active());
        EXPECT_TRUE(dataSet.isEmpty());
        // This has to be an ASSERT placed before the next two lines, because first() and last()
        // must not be called on an empty list.
        ASSERT_EQ(dataSet.fieldCount(), shape.fieldCount);
        EXPECT_EQ(dataSet.fieldDefs().first().name, QString::fromLatin1(shape.firstField));
        EXPECT_EQ(dataSet.fieldDefs().last().name, QString::fromLatin1(shape.lastField));
    }

    // The field is hidden and yet has a label and a width, so visibility must be checked apart
    // from the other display attributes.
    const ntr::FieldDef consulta = data.cdsPaciente.fieldByName(u"DTCONSPACI").def();
    EXPECT_EQ(consulta.type, FieldType::DateTime);
    EXPECT_FALSE(consulta.visible);
    EXPECT_EQ(consulta.displayLabel, QStringLiteral("Data Consulta"));
    EXPECT_EQ(consulta.displayWidth, 20);
    // Size and display width are separate numbers: the code holds 12 characters but is shown in a
    // column 14 wide.
    EXPECT_EQ(data.cdsPaciente.fieldByName(u"CDPACIENTE").size(), 12);
    EXPECT_EQ(data.cdsPaciente.fieldByName(u"CDPACIENTE").def().displayWidth, 14);
    EXPECT_EQ(data.cdsPaciente.fieldByName(u"NMPACIENTE").def().displayLabel,
              QStringLiteral("Nome"));
    EXPECT_TRUE(data.cdsTipoLaudo.fieldByName(u"IDMARCADO").def().readOnly);
    EXPECT_EQ(data.cdsTipoLaudo.fieldByName(u"NMTIPOLAUDO").def().displayLabel,
              QStringLiteral("Descrição"));
    EXPECT_TRUE(data.cdsPeriodo.fieldByName(u"DTINIINQU").def().readOnly);
    EXPECT_EQ(data.cdsPesqExame.fieldByName(u"IDMARCADO").type(), FieldType::FixedString);
    EXPECT_EQ(data.cdsInquerito.fieldByName(u"NMPRODUTO").size(), 200);
    EXPECT_EQ(data.cdsDados.fieldByName(u"QUANTIDADE6").size(), 10);
    EXPECT_EQ(data.cdsDados.fieldByName(u"IMC").type(), FieldType::Float);
    EXPECT_EQ(data.cdsLaudo.fieldByName(u"DSLAUDPACI").type(), FieldType::Blob);
}

struct MethodCase
{
    const char *method;
    // The wrapper gives methods with different parameter lists one common signature, so a single
    // loop can run them all.
    std::function<void(FichEtiqData &)> invoke;
    ClientDataSet FichEtiqData::*dataSet;
    QJsonArray params;
};

TEST_F(ServerTest, EachMethodSendsItsArgumentsAndLoadsItsDataSet)
{
    const QJsonArray filialPaciente{filial, paciente};
    const QJsonArray periodo{filial, paciente, wireDate(inicio), wireDate(fim)};
    // Adding a value to a QJsonArray with + makes a new array. GetExamReal therefore expects four
    // parameters, while GetDiagPaciAna, which uses the same constant, still expects three.
    const QJsonArray consulta{filial, paciente, wireDate(inicio)};
    // The pairing is spelled out because the names do not always match: GetPaciente fills
    // cdsVdPaciente, and GetVDPaciente fills cdsPaciente.
    const MethodCase cases[] = {
        {"GetTipoLaudo",
         [](FichEtiqData &d) { d.GetTipoLaudo(); },
         &FichEtiqData::cdsTipoLaudo,
         {}},
        {"GetPaciente", [](FichEtiqData &d) { d.GetPaciente(filial, paciente); },
         &FichEtiqData::cdsVdPaciente, filialPaciente},
        {"GetVDPaciente", [](FichEtiqData &d) { d.GetVDPaciente(filial, paciente); },
         &FichEtiqData::cdsPaciente, filialPaciente},
        {"GetPesqExame", [](FichEtiqData &d) { d.GetPesqExame(filial, paciente, inicio, fim); },
         &FichEtiqData::cdsPesqExame, periodo},
        {"GetDados", [](FichEtiqData &d) { d.GetDados(filial, paciente, inicio, fim); },
         &FichEtiqData::cdsDados, periodo},
        {"GetPeriodo", [](FichEtiqData &d) { d.GetPeriodo(filial, paciente); },
         &FichEtiqData::cdsPeriodo, filialPaciente},
        {"GetInquerito", [](FichEtiqData &d) { d.GetInquerito(filial, paciente, inicio, fim); },
         &FichEtiqData::cdsInquerito, periodo},
        {"GetFrequencia", [](FichEtiqData &d) { d.GetFrequencia(filial, paciente); },
         &FichEtiqData::cdsFrequencia, filialPaciente},
        {"GetDescFreq", [](FichEtiqData &d) { d.GetDescFreq(filial, paciente); },
         &FichEtiqData::cdsDescFreq, filialPaciente},
        {"GetExamReal",
         [](FichEtiqData &d) { d.GetExamReal(filial, paciente, inicio, QStringLiteral("T")); },
         &FichEtiqData::cdsExamReal, consulta + QJsonValue(QStringLiteral("T"))},
        {"GetDiagPaciAna", [](FichEtiqData &d) { d.GetDiagPaciAna(filial, paciente, inicio); },
         &FichEtiqData::cdsDiagPaciAnamnese, consulta},
    };
    for (const MethodCase &c : cases) {
        const QString method = QString::fromLatin1(c.method);
        SCOPED_TRACE(c.method);
        ClientDataSet &dataSet = data.*c.dataSet;
        // The method's own name is the marker, so the row that arrives shows which reply was
        // loaded.
        answerWith(method, dataSet, method);
        // The server keeps recording from one case to the next; without this the count of exactly
        // one call would fail from the second case on.
        server.clearCalls();

        c.invoke(data);

        const QList<ntr::test::RecordedCall> calls = server.calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].method, method);
        EXPECT_EQ(calls[0].params, c.params);
        EXPECT_EQ(calls[0].operador, host.context.operador);
        ASSERT_EQ(dataSet.recordCount(), 1);
        // The expected text is cut as rowFor cut it. "GetVDPaciente" has 13 characters and
        // CDPACIENTE in cdsPaciente holds 12, so that case reads back "GetVDPacient".
        EXPECT_EQ(dataSet.field(0).asString(), method.left(dataSet.fieldDefs().first().size));
    }
}

TEST_F(ServerTest, ExamListByReferenceIsReplacedByTheServersValue)
{
    // The second argument of reply carries values for by-reference parameters, keyed by position
    // from zero: 3 is the exam list, after branch, patient and date.
    server.on(QStringLiteral("GetExamReal"), [this](const QJsonArray &) {
        return ScriptedServer::reply(packetFor(data.cdsExamReal, QStringLiteral("0010")),
                                     {{3, QStringLiteral("0010,0020")}});
    });
    QString stListaExame = QStringLiteral("0010");
    // The last argument is both input and output. It goes out wrapped as {"$ref": "0010"}, unlike
    // the plain text GetExamReal sends, and the variable holds the server's value afterwards.
    data.GetExamRealByRef(filial, paciente, inicio, stListaExame);

    EXPECT_EQ(stListaExame, QStringLiteral("0010,0020"));
    ASSERT_EQ(server.calls().size(), 1);
    EXPECT_EQ(server.calls()[0].params.at(3),
              QJsonValue(QJsonObject{{QStringLiteral("$ref"), QStringLiteral("0010")}}));
    EXPECT_EQ(data.cdsExamReal.recordCount(), 1);
}

TEST_F(ServerTest, GetDadosRelLoadsItsFivePacketsInOrder)
{
    // This order is the contract under test: packets are matched to data sets by position. Each
    // one is marked with its target's name, so two swapped packets would show up in the first
    // field.
    ClientDataSet *const targets[]
        = {&data.cdsLaudo, &data.cdsResuAval, &data.cdsNutricio, &data.cdsHabito, &data.cdsInto};
    QJsonArray packets;
    for (ClientDataSet *target : targets)
        packets.append(packetFor(*target, target->name()));
    server.on(QStringLiteral("GetDadosRel"),
              [packets](const QJsonArray &) { return ScriptedServer::reply(packets); });

    // The short code must go out as it is: the parameters checked below expect "42", not a form
    // padded to 12 characters.
    const QString pacienteDaConsulta = QStringLiteral("42");
    data.GetDadosRel(filial, pacienteDaConsulta, inicio);

    ASSERT_EQ(server.calls().size(), 1);
    EXPECT_EQ(server.calls()[0].params, (QJsonArray{filial, pacienteDaConsulta, wireDate(inicio)}));
    for (ClientDataSet *target : targets) {
        SCOPED_TRACE(target->name().toStdString());
        ASSERT_EQ(target->recordCount(), 1);
        // A field of size 0 has no limit and holds the whole name; otherwise the name is cut to
        // the size, as rowFor did.
        EXPECT_EQ(target->field(0).asString(),
                  target->name().left(target->field(0).size() > 0 ? target->field(0).size()
                                                                  : target->name().size()));
    }
}

TEST_F(ServerTest, GetDadosRelReadsTheFirstFiveOfALongerList)
{
    ClientDataSet *const targets[]
        = {&data.cdsLaudo, &data.cdsResuAval, &data.cdsNutricio, &data.cdsHabito, &data.cdsInto};
    QJsonArray packets;
    for (ClientDataSet *target : targets)
        packets.append(packetFor(*target, target->name()));
    // The sixth element is plain text rather than a packet, so the call can only succeed if
    // nothing past the fifth is loaded.
    packets.append(QStringLiteral("not a packet"));
    server.on(QStringLiteral("GetDadosRel"),
              [packets](const QJsonArray &) { return ScriptedServer::reply(packets); });

    data.GetDadosRel(filial, paciente, inicio);

    for (ClientDataSet *target : targets) {
        SCOPED_TRACE(target->name().toStdString());
        EXPECT_EQ(target->recordCount(), 1);
    }
}

TEST_F(ServerTest, GetDadosRelRefusesFewerThanFivePackets)
{
    const QJsonObject laudo = packetFor(data.cdsLaudo, QStringLiteral("L"));
    struct Case
    {
        const char *name;
        QJsonValue data;
        QString message;
    };
    // All four are sound packets, so their number is the only thing wrong. The other case sends a
    // bare packet instead of a list, and has its own message because there is nothing to count.
    const QJsonArray four{laudo, laudo, laudo, laudo};
    const Case cases[] = {
        {"four", four,
         QStringLiteral("GetDadosRel: o servidor devolveu 4 pacotes; eram esperados 5.")},
        {"one packet", laudo,
         QStringLiteral("GetDadosRel: o servidor não devolveu uma lista de pacotes; eram "
                        "esperados 5.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonValue answer = c.data;
        server.on(QStringLiteral("GetDadosRel"),
                  [answer](const QJsonArray &) { return ScriptedServer::reply(answer); });
        try {
            data.GetDadosRel(filial, paciente, inicio);
            ADD_FAILURE() << "accepted";
        } catch (const ntr::ServerError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
        // The first packet of the four would have fitted cdsLaudo. It stays empty because the
        // count is checked before anything is loaded, so a short answer leaves no partial result.
        EXPECT_TRUE(data.cdsLaudo.isEmpty());
    }
}

TEST_F(ServerTest, PacketColumnsBeyondTheDeclaredOnesAreIgnoredAndMissingOnesFail)
{
    // This is a copy, so adding a column changes the packet to be sent and leaves the data set's
    // own definitions alone.
    FieldDefs wider = data.cdsTipoLaudo.fieldDefs();
    ntr::FieldDef extra;
    extra.name = QStringLiteral("DSEXTRA");
    extra.size = 10;
    wider.append(extra);
    const QJsonObject widerPacket
        = ScriptedServer::packet(wider, {rowFor(wider, QStringLiteral("M"))});
    server.on(QStringLiteral("GetTipoLaudo"),
              [widerPacket](const QJsonArray &) { return ScriptedServer::reply(widerPacket); });
    data.GetTipoLaudo();
    EXPECT_EQ(data.cdsTipoLaudo.recordCount(), 1);
    // An index of -1 means there is no such field: the extra column was skipped, not added to the
    // data set.
    EXPECT_EQ(data.cdsTipoLaudo.fieldIndex(u"DSEXTRA"), -1);

    FieldDefs narrower = data.cdsTipoLaudo.fieldDefs();
    // The last column of cdsTipoLaudo is NMTIPOLAUDO. The row is built from the same shortened
    // list, so the packet agrees with itself and lacks only that column.
    narrower.removeLast();
    const QJsonObject narrowerPacket
        = ScriptedServer::packet(narrower, {rowFor(narrower, QStringLiteral("M"))});
    server.on(QStringLiteral("GetTipoLaudo"), [narrowerPacket](const QJsonArray &) {
        return ScriptedServer::reply(narrowerPacket);
    });
    try {
        data.GetTipoLaudo();
        FAIL() << "a packet without NMTIPOLAUDO loaded";
    } catch (const ntr::DataError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("NMTIPOLAUDO")));
    }
}

TEST_F(ServerTest, AServerSideFailureRaisesAndNeverReachesTheDataSet)
{
    // A successful call comes first so that the data set holds a row; on an empty one, the check
    // after the failure could not tell kept data from cleared data.
    answerWith(QStringLiteral("GetDados"), data.cdsDados, QStringLiteral("000000000042"));
    data.GetDados(filial, paciente, inicio, fim);
    ASSERT_EQ(data.cdsDados.recordCount(), 1);

    server.fail(QStringLiteral("GetDados"),
                QStringLiteral("Operador sem permissão de acesso à filial."));
    try {
        data.GetDados(filial, paciente, inicio, fim);
        FAIL() << "the failure came back as data";
    } catch (const ntr::ServerError &error) {
        EXPECT_TRUE(
            error.message().contains(QStringLiteral("Operador sem permissão de acesso à filial.")));
    }
    // This is still the row of the first call: a failed call raises and leaves the earlier data in
    // place.
    EXPECT_EQ(data.cdsDados.recordCount(), 1);
}

TEST_F(ServerTest, StatementsKeepEveryLineExactly)
{
    const QStringList &pesqPaci = data.qryPesqPaci.SQL;
    // The size is asserted first because the lines are then read by index, and an index past the
    // end of a QStringList is not allowed. Spaces at both ends count, as in "GROUP BY " with its
    // trailing one.
    ASSERT_EQ(pesqPaci.size(), 16);
    EXPECT_EQ(pesqPaci[5], QStringLiteral("                 P.CDPACIENTE,  P.NMPACIENTE,"));
    EXPECT_EQ(pesqPaci[12], QStringLiteral("             GROUP BY "));
    EXPECT_EQ(pesqPaci[15], QStringLiteral("ORDER BY NMPACIENTE"));

    const QStringList paraDiet{QStringLiteral("SELECT IDAJUSTAPACI"),
                               QStringLiteral("FROM PARADIETO"), QStringLiteral("WHERE"),
                               QStringLiteral("   CDFILIAL = :P_CDFILIAL")};
    EXPECT_EQ(data.qryParaDiet.SQL, paraDiet);

    // Both queries have the same layout of seven lines, with SELECT at index 0, ORDER BY at 5 and
    // the column to sort by at 6.
    for (ntr::TADOIBQuery *query : {&data.qryFilial, &data.qryMetodo}) {
        SCOPED_TRACE(query->name().toStdString());
        ASSERT_EQ(query->SQL.size(), 7);
        EXPECT_EQ(query->SQL[0], QStringLiteral("SELECT"));
        EXPECT_EQ(query->SQL[5], QStringLiteral("ORDER BY"));
    }
    EXPECT_EQ(data.qryFilial.SQL[2], QStringLiteral("   NMFILIAL"));
    EXPECT_EQ(data.qryMetodo.SQL[6], QStringLiteral("   CDTBMETOAVAL"));
}

/** The statements run on a real database: the shapes the screen reads and the search's rows. */
class StatementTest : public ServerTest
{
protected:
    StatementTest()
        : module(ntr::DatabaseConfig::sqliteFile(directory.filePath(QStringLiteral("ntr.sqlite"))),
                 QStringLiteral("tst_server"))
    {
        // The base class has already built data by now, so its queries can only find this database
        // when they are opened, not when they are created.
        ntr::setDtmDBGeral(&module);
        // The rows are chosen to tell rules apart: branch 0002 is inserted before 0001, patient 1
        // has two consultations, patient 3 has none, and patient 4 belongs to the other branch.
        for (const char *statement : {
                 "CREATE TABLE FILIAL (CDFILIAL TEXT, NMFILIAL TEXT)",
                 "CREATE TABLE PARADIETO (CDFILIAL TEXT, IDAJUSTAPACI TEXT)",
                 "CREATE TABLE PACIENTE (CDFILIAL TEXT, CDPACIENTE TEXT, NMPACIENTE TEXT)",
                 "CREATE TABLE CONSPACI (CDPACIENTE TEXT, DTCONSPACI TEXT)",
                 "INSERT INTO FILIAL VALUES ('0002', 'Filial Sul'), ('0001', 'Matriz')",
                 "INSERT INTO PARADIETO VALUES ('0001', 'S'), ('0002', 's')",
                 "INSERT INTO PACIENTE VALUES ('0001', '000000000001', 'Zélia'),"
                 " ('0001', '000000000002', 'Antônio'), ('0001', '000000000003', 'Sem Consulta'),"
                 " ('0002', '000000000004', 'Outra Filial')",
                 "INSERT INTO CONSPACI VALUES ('000000000001', '2025-01-10T09:00:00.000'),"
                 " ('000000000001', '2026-02-01T10:30:00.000'),"
                 " ('000000000002', '2024-05-05T08:00:00.000'),"
                 " ('000000000004', '2024-06-06T08:00:00.000')",
             }) {
            QSqlQuery query(module.adcGeral());
            // GoogleTest's ASSERT macros return from the function and cannot be used in a
            // constructor, so a failed statement is reported here and the setup carries on.
            EXPECT_TRUE(query.exec(QString::fromUtf8(statement)))
                << query.lastError().text().toStdString();
        }
    }
    // The body of a destructor runs before the members are destroyed, so the global pointer is
    // cleared while module still exists and never points to a dead object.
    ~StatementTest() override { ntr::setDtmDBGeral(nullptr); }

    // The directory must be declared before module, whose initializer asks it for a path. In
    // reverse order, the module is then destroyed before the folder and its database file are
    // removed.
    QTemporaryDir directory;
    ntr::TdtmDBGeral module;
};

TEST_F(StatementTest, ListsAndRuleReadAsTheScreenExpects)
{
    data.qryFilial.Open();
    // Branch 0002 was inserted first, so finding 0001 in the first row shows that the ORDER BY
    // took effect.
    EXPECT_EQ(data.qryFilial.Query().recordCount(), 2);
    EXPECT_EQ(data.qryFilial.FieldByName(QStringLiteral("CDFILIAL")).asString(),
              QStringLiteral("0001"));
    EXPECT_EQ(data.qryFilial.FieldByName(QStringLiteral("NMFILIAL")).def().displayWidth, 52);

    // The rule comes back as stored, with "S" and "s" kept distinct. Branch 0003 has no row at
    // all, and reading its field must give an empty text instead of failing.
    const std::pair<const char *, const char *> rules[]
        = {{"0001", "S"}, {"0002", "s"}, {"0003", ""}};
    for (const auto &[branch, rule] : rules) {
        // The query is closed, given the next branch and opened again, so that each round reads
        // its own result and not that of the branch before.
        data.qryParaDiet.Close();
        data.qryParaDiet.ParamByName(QStringLiteral("P_CDFILIAL"))
            .setAsString(QString::fromLatin1(branch));
        data.qryParaDiet.Open();
        EXPECT_EQ(data.qryParaDiet.FieldByName(QStringLiteral("IDAJUSTAPACI")).asString(),
                  QString::fromLatin1(rule))
            << branch;
    }
}

TEST_F(StatementTest, PatientSearchListsEachPatientWithConsultationsOnceWithTheLatestDate)
{
    data.qryPesqPaci.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0001"));
    data.qryPesqPaci.Open();
    ntr::ClientDataSet &rows = data.qryPesqPaci.Query();
    QStringList found;
    // Name and date are joined into one text per row, so a single comparison covers the values,
    // the order and the number of rows.
    for (rows.first(); !rows.eof(); rows.next()) {
        found.append(rows.fieldByName(u"NMPACIENTE").asString() + QLatin1Char('|')
                     + rows.fieldByName(u"DTCONSPACI").asString());
    }
    // Branch 0001 has three patients; the one without consultations drops out, and Zélia's two
    // dates give one row with the 2026 one. The dates are stored as ISO text, whose alphabetical
    // order is also their order in time.
    EXPECT_EQ(found, (QStringList{QStringLiteral("Antônio|2024-05-05T08:00:00.000"),
                                  QStringLiteral("Zélia|2026-02-01T10:30:00.000")}));
}

} // namespace
