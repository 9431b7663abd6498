// The real ntr-appserver process over the demo database: the packet of every method, the
// exam list handed back by reference, the search allow-list, and bad input of every kind.
#include "serverfixture.h"

#include "platform/data/datapacket.h"
#include "tests/support/printers.h"

#include <QCollator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Wraps a date text in the {"$dt": text} object that stands for a datetime argument in the JSON
// parameters. The text is not checked here, and badInputs() depends on that: it passes
// "10/02/2024" through to get a datetime whose tag is right and whose content is malformed.
QJsonObject dt(const char *text)
{
    return {{QStringLiteral("$dt"), QString::fromLatin1(text)}};
}

// 1899-12-30 is day zero of the Delphi and OLE date types. Given as both ends of GetInquerito's
// range, it brings the same 25 rows as the explicit week of 2025-06-09 in methodCases(), so a zero
// range does not mean an empty one.
const QJsonObject zero = dt("1899-12-30T00:00:00.000");
// Codes are text with leading zeros and full width: 12 characters for a patient, 4 for a branch,
// the sizes that CDPACIENTE and CDFILIAL declare in the packets.
const QString maria = QStringLiteral("000000000001");
const QString branch = QStringLiteral("0001");

/** "NAME:type:size" for every column of a packet. */
QStringList columnsOf(const QJsonObject &packet)
{
    QStringList columns;
    for (const QJsonValue &field : packet.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject f = field.toObject();
        QString column = f.value(QStringLiteral("name")).toString() + QLatin1Char(':')
                         + f.value(QStringLiteral("type")).toString();
        // Only a field that carries a size gets the third part, so a sized column reads
        // "CDPACIENTE:string:12" and one without reads "IMC:float". The expected lists must follow
        // the same form, because they are compared as plain strings.
        if (f.contains(QStringLiteral("size")))
            column += QLatin1Char(':') + QString::number(f.value(QStringLiteral("size")).toInt());
        columns.append(column);
    }
    return columns;
}

QStringList columns(const char *list)
{
    // Splits on single spaces and drops empty parts, so the long lists can be cut into adjacent
    // literals with a space at the seam. A seam without that space would fuse two columns into one
    // entry.
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Builds the 80 columns of GetDados in packet order: 17 spelled out, 36 numbered, 4 for
// preferences and intolerances, 22 food groups and PESOMETRO. The order counts, since the test
// compares the whole list; the 80 is checked again in the test of the consultation order.
QStringList dadosColumns()
{
    QStringList c = columns(
        "CDPACIENTE:string:12 DTCONSPACI:datetime NMPACIENTE:string:80 IDSEXOPACI:string:1 "
        "DTNASCPACI:datetime NMNIASNUTR:string:50 CDALTURA:string:2 DSALTURA:string:30 "
        "CDPESO:string:2 DSPESO:string:30 CDPUNHO:string:2 DSPUNHO:string:30 "
        "CDCINTURA:string:2 DSCINTURA:string:30 IMC:float PESOID1:float PESOID2:float");
    // The stem is the outer loop and the number the inner one, which gives PER1 to PER6, then
    // SERVICO1 to SERVICO6, and so on; PER with 24 yields "PER3:string:24" for n = 3. Only the
    // first entry spells std::pair, because the list takes its type from it and the others convert
    // to that type.
    for (const auto &[stem, size] : {std::pair{"PER", 24},
                                     {"SERVICO", 40},
                                     {"PRODUTO", 50},
                                     {"MEDIDA", 40},
                                     {"QUANTIDADE", 10},
                                     {"TOTAL", 10}})
        for (int n = 1; n <= 6; ++n)
            c.append(QStringLiteral("%1%2:string:%3").arg(QLatin1String(stem)).arg(n).arg(size));
    c += columns("PREFE1:string:50 PREFE2:string:50 INTOLE1:string:50 INTOLE2:string:50");
    for (const char *group :
         {"LEIT", "BOVI", "SUIN", "AVE",  "PEIX", "MIUD", "OVOS", "LEGU", "HORT", "FRUT", "EMBU",
          "ENLA", "SALG", "DOCE", "BEBI", "REFR", "SUCO", "OLEO", "MARG", "MANT", "HIDR", "ANIM"})
        c.append(QLatin1String(group) + QLatin1String(":string:4"));
    c.append(QStringLiteral("PESOMETRO:string:40"));
    return c;
}

// One call and what it must bring. An empty list of columns, like an empty firstRow, means that
// this part is not compared, while EveryMethodReturnsItsDeclaredColumnsAndTheDemoRows compares
// rows for every case, zero included. The encoder test reuses the cases but reads only method and
// params.
struct MethodCase
{
    const char *method;
    QJsonArray params;
    QStringList columns;
    int rows;
    QJsonArray firstRow; ///< checked when not empty
};

// The expected counts and values belong to the demo database, so a change to its rows has to be
// matched here. Two tests run over this list, and a case added here is therefore also checked for
// its exact text.
std::vector<MethodCase> methodCases()
{
    // The oldest of the patient's three consultations. GetExamReal and GetDiagPaciAna take the
    // consultation's date with its time of day, not just the day.
    const QJsonObject visit = dt("2024-02-10T09:30:00.000");
    // A method appears more than once where a second argument set shows a different rule, such as
    // the patient asked for under branch 0002, which finds no row. Entries with {} for the columns
    // repeat a method whose columns an earlier entry already checks. In GetDados the end date is
    // 2026-01-22 at midnight, yet the consultation of 10:15 that day is among the 3 rows.
    return {
        {"GetTipoLaudo",
         {},
         columns("IDMARCADO:string:1 CDTIPOLAUDO:string:3 NMTIPOLAUDO:string:30"),
         11,
         {QString(), QStringLiteral("001"), QStringLiteral("Anamnese alimentar")}},
        {"GetPaciente", {branch, maria}, columns("CDPACIENTE:string:12"), 1, {maria}},
        {"GetPaciente", {QStringLiteral("0002"), maria}, columns("CDPACIENTE:string:12"), 0, {}},
        {"GetVDPaciente",
         {branch, maria},
         columns("CDPACIENTE:string:12 NMPACIENTE:string:80 DTCONSPACI:datetime"),
         1,
         {maria, QStringLiteral("Maria da Conceição Araújo"),
          QStringLiteral("2026-01-22T10:15:00.000")}},
        {"GetVDPaciente",
         {branch, QStringLiteral("000000000002")},
         columns("CDPACIENTE:string:12 NMPACIENTE:string:80 DTCONSPACI:datetime"),
         0,
         {}},
        {"GetPesqExame",
         {branch, maria, dt("2024-01-01T00:00:00.000"), dt("2024-02-10T00:00:00.000")},
         columns("IDMARCADO:string:1 CDEXAME:string:4 NMEXAME:string:40"),
         3,
         {QString(), QStringLiteral("001"), QStringLiteral("Glicemia de jejum")}},
        // Oldest first; the end date counts as a whole day.
        {"GetDados",
         {branch, maria, dt("2024-01-01T00:00:00.000"), dt("2026-01-22T00:00:00.000")},
         dadosColumns(),
         3,
         {}},
        {"GetPeriodo",
         {branch, maria},
         columns("CDPACIENTE:string:12 DTINIINQU:datetime DTFININQU:datetime"),
         2,
         {maria, QStringLiteral("2025-06-09T00:00:00.000"),
          QStringLiteral("2025-06-15T23:59:59.000")}},
        {"GetInquerito",
         {branch, maria, dt("2025-06-09T00:00:00.000"), dt("2025-06-15T23:59:59.000")},
         columns("CDPACIENTE:string:12 DTINIINQU:datetime DTFININQU:datetime DTINQUERITO:datetime "
                 "CDMEDICASE:string:5 "
                 "QTALIMMEDCAS:float CDFILIAL:string:4 CDSERVFILI:string:5 QTALIMINQUER:float "
                 "NRSEQUINQUER:string:3 "
                 "NMPRODUTO:string:200 NMMEDICASE:string:40 NMSERVICO:string:40"),
         25,
         {}},
        {"GetInquerito", {branch, maria, zero, zero}, {}, 25, {}},
        {"GetInquerito", {branch, QStringLiteral("000000000003"), zero, zero}, {}, 0, {}},
        {"GetFrequencia",
         {branch, maria},
         columns("CDGRUPPROD:string:10 CDSUBGRPROD:string:10 CDPACIENTE:string:12 "
                 "IDFREQCONSAL:string:1 "
                 "NRFREQCONSAL:string:2"),
         24,
         {}},
        {"GetDescFreq",
         {branch, maria},
         columns("DSCONSALIM:string:20 NRFREQCONSAL:string:2 IDFREQCONSAL:string:1"),
         6,
         {}},
        {"GetExamReal",
         {branch, maria, visit, QStringLiteral("T")},
         columns("CDEXAME:string:4 CDPACIENTE:string:12 DTCONSPACI:datetime VRRESEXA:float "
                 "DSRESEXA:string:60 "
                 "DSRECLASSI:string:30 NMEXAME:string:40"),
         3,
         {QStringLiteral("001"), maria, QStringLiteral("2024-02-10T09:30:00.000"), 7.5,
          QStringLiteral("mg/dL"), QStringLiteral("Elevado"), QStringLiteral("Glicemia de jejum")}},
        {"GetDiagPaciAna",
         {branch, maria, visit},
         columns("IDORDEM:string:1 NMDIAGNOST:string:250"),
         12,
         {}},
        {"GetDiagPaciAna",
         {branch, QStringLiteral("000000000003"), dt("2025-03-03T08:00:00.000")},
         {},
         0,
         {}},
    };
}

// Runs each test once per Backend value. The fixture holds a pointer to a server it does not own
// and has no TearDown of its own; the servers are stopped after the last test by StopServers.
// Tests on one backend therefore must not count on a fresh database.
class AppServerTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        server = &serverFor(GetParam());
        // A backend that is unavailable and may be skipped marks the test as skipped; one that may
        // not be skipped fails at the assertion below. Either way GoogleTest does not run the test
        // body, so the bodies can use server without checking it.
        if (!server->available() && server->skippable())
            GTEST_SKIP() << qPrintable(server->whyUnavailable());
        ASSERT_TRUE(server->available()) << qPrintable(server->whyUnavailable());
    }
    RunningServer *server = nullptr;
};

TEST_P(AppServerTest, EveryMethodReturnsItsDeclaredColumnsAndTheDemoRows)
{
    for (const MethodCase &c : methodCases()) {
        // The parameters go into the trace as well as the name, because several methods occur more
        // than once in the list and the name alone would not tell which case failed.
        SCOPED_TRACE(std::string(c.method) + " "
                     + QJsonDocument(c.params).toJson(QJsonDocument::Compact).toStdString());
        const Reply reply = server->call(QString::fromLatin1(c.method), c.params);
        // A failed ASSERT leaves the whole test, so the cases after it are not run. The checks on
        // columns and rows use EXPECT and let the loop go on.
        ASSERT_EQ(reply.status, 200);
        ASSERT_FALSE(reply.body.contains(QStringLiteral("error")))
            << qPrintable(QJsonDocument(reply.body).toJson());
        const QJsonObject packet
            = reply.body[QStringLiteral("result")][QStringLiteral("data")].toObject();
        if (!c.columns.isEmpty()) {
            EXPECT_EQ(columnsOf(packet), c.columns);
        }
        const QJsonArray rows = packet[QStringLiteral("rows")].toArray();
        EXPECT_EQ(rows.size(), c.rows);
        // The second condition keeps first() from being called on an empty array. When rows are
        // missing, the count above has already reported it.
        if (!c.firstRow.isEmpty() && !rows.isEmpty()) {
            // Compares the complete row, so every column, its JSON type and its position must
            // agree: in GetExamReal, for example, 7.5 must arrive as a number and not as text.
            EXPECT_EQ(rows.first().toArray(), c.firstRow);
        }
    }
}

/** A packet as the clients' own encoder writes it after reading it. */
QByteArray clientText(const QJsonValue &packet)
{
    // The packet goes through DataPacket and back to JSON, so anything the client's reader would
    // lose or write differently shows up as a difference in the bytes. Compact output has no
    // spaces or line breaks, which the comparison depends on.
    return QJsonDocument(ntr::DataPacket::fromJson(packet, QStringLiteral("teste")).toJson())
        .toJson(QJsonDocument::Compact);
}

// The server writes its answers' JSON itself, straight from the rows: byte for byte the text
// that DataPacket and QJsonDocument make of the same packets.
TEST_P(AppServerTest, EveryAnswerIsTheTextOfThePacketsOwnEncoder)
{
    std::vector<MethodCase> cases = methodCases();
    // GetDadosRel is added because it answers with an array of packets, and the GetExamReal call
    // after it because a list passed by reference adds "refs" to the answer. The other cases cover
    // neither form. Columns and rows are left empty here since this test does not read them.
    cases.push_back({"GetDadosRel", {branch, maria, dt("2025-06-18T14:00:00.000")}, {}, 0, {}});
    cases.push_back({"GetExamReal",
                     {branch, maria, dt("2024-02-10T09:30:00.000"),
                      QJsonObject{{QStringLiteral("$ref"), QStringLiteral(" 002, 001,,002")}}},
                     {},
                     0,
                     {}});
    for (const MethodCase &c : cases) {
        SCOPED_TRACE(c.method);
        const Reply reply = server->call(QString::fromLatin1(c.method), c.params);
        ASSERT_EQ(reply.status, 200);
        const QJsonObject result = reply.body[QStringLiteral("result")].toObject();
        const QJsonValue data = result[QStringLiteral("data")];
        QByteArray expected;
        // An array of packets is encoded one by one and joined by hand with a comma and brackets,
        // so that each packet passes through the client's encoder rather than being copied as it
        // came.
        if (data.isArray()) {
            QByteArrayList packets;
            for (const QJsonValue &packet : data.toArray())
                packets.append(clientText(packet));
            expected = '[' + packets.join(',') + ']';
        } else {
            expected = clientText(data);
        }
        // Stays empty when the answer has no "refs", and the expected text then closes right after
        // the data.
        QByteArray refs;
        if (result.contains(QStringLiteral("refs")))
            refs = ",\"refs\":"
                   + QJsonDocument(result[QStringLiteral("refs")].toObject())
                         .toJson(QJsonDocument::Compact);
        // Compares the raw reply, not the parsed one. The envelope is a literal because its keys
        // come in the order jsonrpc, id, result, while QJsonObject would write them sorted, with
        // id first. The 1 is the id that the answers to call() must carry.
        EXPECT_EQ(reply.text,
                  "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"data\":" + expected + refs + "}}");
    }
}

TEST_P(AppServerTest, ConsultationsComeOldestFirstAndDiagnosesInListOrder)
{
    // The range from 2020 to 2030 is wide enough for all three consultations, so what is tested
    // here is their order and not the limits of the range.
    const QJsonArray dados
        = server
              ->call(QStringLiteral("GetDados"),
                     {branch, maria, dt("2020-01-01T00:00:00.000"), dt("2030-01-01T00:00:00.000")})
              .body[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")]
              .toArray();
    ASSERT_EQ(dados.size(), 3);
    QStringList dates;
    for (const QJsonValue &row : dados)
        dates.append(row.toArray().at(1).toString());
    // Column 1 is DTCONSPACI. Comparing the full list of dates fails on a wrong order as well as
    // on a wrong date.
    EXPECT_EQ(dates, QStringList({QStringLiteral("2024-02-10T09:30:00.000"),
                                  QStringLiteral("2025-06-18T14:00:00.000"),
                                  QStringLiteral("2026-01-22T10:15:00.000")}));
    // Counts the values in a row, which must match the 80 columns that dadosColumns() declares;
    // the column test looks only at the field list.
    EXPECT_EQ(dados.first().toArray().size(), 80);

    const QJsonArray diagnoses
        = server
              ->call(QStringLiteral("GetDiagPaciAna"),
                     {branch, QStringLiteral("000000000005"), dt("2024-08-05T16:45:00.000")})
              .body[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")]
              .toArray();
    ASSERT_EQ(diagnoses.size(), 3);
    EXPECT_EQ(diagnoses.at(0).toArray().at(1).toString(),
              QString()); // the empty name is listed first
    // IDORDEM is text, as its string:1 column says. A number here would fail, because toString()
    // gives an empty string for a JSON number.
    EXPECT_EQ(diagnoses.at(1).toArray().at(0).toString(), QStringLiteral("2"));
}

TEST_P(AppServerTest, GetDadosRelReturnsFivePackets)
{
    const Reply reply = server->call(QStringLiteral("GetDadosRel"),
                                     {branch, maria, dt("2025-06-18T14:00:00.000")});
    const QJsonArray packets
        = reply.body[QStringLiteral("result")][QStringLiteral("data")].toArray();
    // Must be an ASSERT, since the loop and the checks below index the packets by position.
    ASSERT_EQ(packets.size(), 5);
    // The packets have no names, so their place in the array is what identifies them. The order of
    // this list and of rowCounts is part of what the clients rely on.
    const QList<QStringList> expected
        = {columns("CDPACIENTE:string:12 DTCONSPACI:datetime DSLAUDPACI:blob CDTIPOLAUDO:string:3"),
           columns(
               "CDPACIENTE:string:12 DTCONSPACI:datetime CDTBMETOAVAL:string:2 CDSEQUAVAL:string:2 "
               "DSRESUAVAL:string:40 DSCONTRESU:string:100"),
           columns("NRCRNNUTRICI:string:20 NMOPERADOR:string:40 DTCONSPACI:datetime"),
           columns("TXHABIALIM:blob"), columns("TXINTOALIM:blob")};
    const int rowCounts[] = {9, 8, 1, 1, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(columnsOf(packets.at(i).toObject()), expected.at(i)) << "packet " << i;
        EXPECT_EQ(packets.at(i)[QStringLiteral("rows")].toArray().size(), rowCounts[i])
            << "packet " << i;
    }
    // Of two reports of type 003 the first in packet order is the one to print.
    const QJsonArray laudos = packets.at(0)[QStringLiteral("rows")].toArray();
    // Row 2 is the third report. Its column 3 is CDTIPOLAUDO and its column 2 the DSLAUDPACI blob.
    const QJsonArray first003 = laudos.at(2).toArray();
    EXPECT_EQ(first003.at(3).toString(), QStringLiteral("003"));
    // A blob travels as base64 inside the JSON string, and the decoded bytes are UTF-8 text. Only
    // the beginning is compared, which is enough to tell which of the reports came first.
    EXPECT_TRUE(QString::fromUtf8(QByteArray::fromBase64(first003.at(2).toString().toLatin1()))
                    .startsWith(QStringLiteral("Laudo 003 da consulta 2")));
    EXPECT_EQ(packets.at(2)[QStringLiteral("rows")][0][1].toString(),
              QStringLiteral("Ana Beatriz Sá Nogueira"));

    // For a consultation with nothing to report, the packets still come but without rows.
    const Reply empty
        = server->call(QStringLiteral("GetDadosRel"),
                       {branch, QStringLiteral("000000000003"), dt("2025-03-03T08:00:00.000")});
    for (const QJsonValue &packet :
         empty.body[QStringLiteral("result")][QStringLiteral("data")].toArray())
        EXPECT_TRUE(packet[QStringLiteral("rows")].toArray().isEmpty());
}

TEST_P(AppServerTest, ExamListByReferenceComesBackNormalised)
{
    struct Case
    {
        QJsonValue list;
        QStringList codes;
        QJsonValue handedBack; ///< undefined: no refs at all
    };
    // The first list shows the whole rule: " 006, 001,006,," is trimmed, loses its empty and
    // repeated entries and comes back as "006,001" in the order first named, while the rows come
    // sorted as 001, 006. "T" selects all three exams of the consultation and comes back as it
    // was. The unknown "999" finds nothing but is still handed back. The last case is a plain
    // string without $ref, so nothing is returned by reference.
    const Case cases[] = {
        {QJsonObject{{QStringLiteral("$ref"), QStringLiteral(" 006, 001,006,,")}},
         {QStringLiteral("001"), QStringLiteral("006")},
         QStringLiteral("006,001")},
        {QJsonObject{{QStringLiteral("$ref"), QStringLiteral("T")}},
         {QStringLiteral("001"), QStringLiteral("003"), QStringLiteral("006")},
         QStringLiteral("T")},
        {QJsonObject{{QStringLiteral("$ref"), QStringLiteral("999")}}, {}, QStringLiteral("999")},
        {QStringLiteral("003"), {QStringLiteral("003")}, QJsonValue::Undefined},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.list}).toJson().toStdString());
        const Reply reply = server->call(QStringLiteral("GetExamReal"),
                                         {branch, maria, dt("2024-02-10T09:30:00.000"), c.list});
        const QJsonObject result = reply.body[QStringLiteral("result")].toObject();
        QStringList codes;
        for (const QJsonValue &row :
             result[QStringLiteral("data")][QStringLiteral("rows")].toArray())
            codes.append(row.toArray().at(0).toString());
        EXPECT_EQ(codes, c.codes);
        // The key "3" is the zero-based position of the list among the arguments. Without "refs"
        // the lookup yields an undefined value, which equals the Undefined expected for the plain
        // string.
        EXPECT_EQ(result[QStringLiteral("refs")][QStringLiteral("3")], c.handedBack);
    }
}

QString searchText(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

TEST_P(AppServerTest, SearchRunsOnlyTheRegisteredStatement)
{
    // This statement and the compact one have the same words in the same order and differ only in
    // spaces and line breaks. Both must be accepted, so the comparison with the registered
    // statement cannot depend on layout.
    const QStringList general = {"SELECT",
                                 "   CDPACIENTE,",
                                 "   NMPACIENTE,",
                                 "   DTCONSPACI",
                                 "FROM (SELECT",
                                 "                 P.CDPACIENTE,  P.NMPACIENTE,",
                                 "                 MAX(C.DTCONSPACI) AS DTCONSPACI",
                                 "             FROM",
                                 "                 PACIENTE P, CONSPACI C",
                                 "             WHERE",
                                 "                  (P.CDFILIAL = :P_CDFILIAL) AND",
                                 "                  (C.CDPACIENTE = P.CDPACIENTE)",
                                 "             GROUP BY ",
                                 "                  P.CDPACIENTE, P.NMPACIENTE) PACICONS",
                                 "WHERE (CDPACIENTE = CDPACIENTE)",
                                 "ORDER BY NMPACIENTE"};
    const QStringList compact = {"SELECT",
                                 "   CDPACIENTE,",
                                 "   NMPACIENTE,",
                                 "   DTCONSPACI",
                                 "FROM (SELECT P.CDPACIENTE,  P.NMPACIENTE,",
                                 "             MAX(C.DTCONSPACI) AS DTCONSPACI",
                                 "      FROM PACIENTE P, CONSPACI C",
                                 "      WHERE",
                                 "         (P.CDFILIAL = :P_CDFILIAL) AND",
                                 "         (C.CDPACIENTE = P.CDPACIENTE)",
                                 "      GROUP BY P.CDPACIENTE, P.NMPACIENTE) PACICONS",
                                 "WHERE (CDPACIENTE = CDPACIENTE)",
                                 "ORDER BY NMPACIENTE"};
    const QString params = QStringLiteral("{\"P_CDFILIAL\":\"0001\"}");
    // Pesquisar belongs to the server name "Pesquisa", which is why it is passed explicitly. The
    // operator defaults to NUTRI01 and is replaced only to test the access to a branch.
    auto search = [&](const QString &statement, const QString &parameters,
                      const QString &op = QStringLiteral("NUTRI01")) {
        return server->call(QStringLiteral("Pesquisar"), {statement, parameters}, op,
                            QStringLiteral("Pesquisa"));
    };

    QJsonArray firstRows;
    // The third text is the compact one with a carriage return, line feed and tab at every break,
    // so Windows line ends and tabs also count as mere spacing.
    for (const QString &statement :
         {searchText(general), searchText(compact),
          searchText(compact).replace(QLatin1Char('\n'), QStringLiteral("\r\n\t"))}) {
        const Reply reply = search(statement, params);
        const QJsonObject packet
            = reply.body[QStringLiteral("result")][QStringLiteral("data")].toObject();
        EXPECT_EQ(columnsOf(packet),
                  columns("CDPACIENTE:string:12 NMPACIENTE:string:80 DTCONSPACI:datetime"));
        const QJsonArray rows = packet[QStringLiteral("rows")].toArray();
        // Every patient of 0001 but the one without consultations, whose code has one in 0002.
        EXPECT_EQ(rows.size(), 42);
        // In Portuguese order on every database: accents and case after the letters.
        QStringList names;
        for (const QJsonValue &row : rows)
            names << row.toArray().at(1).toString();
        // False also when either name is missing, because indexOf gives -1 then; a name absent
        // from the result cannot pass as being in order.
        const auto before = [&names](const char *first, const char *second) {
            const qsizetype a = names.indexOf(QString::fromUtf8(first));
            const qsizetype b = names.indexOf(QString::fromUtf8(second));
            return a >= 0 && b >= 0 && a < b;
        };
        // Under a plain byte order "Fá" would come after "Fe", since the accented letter lies
        // beyond all ASCII letters. This pair, like the "Már" and "Mari" one below, fails if a
        // database sorts by bytes.
        EXPECT_TRUE(before("Fábio Jordão Peçanha", "Fernanda Magalhães Araújo"));
        EXPECT_TRUE(before("Fernanda Simões Peçanha", "Francisca Aparecida Conceição dos Santos "
                                                      "Figueiredo de Albuquerque e Vasconcelos"));
        EXPECT_TRUE(before("Márcia Guimarães Zanatta", "Maria da Conceição Araújo"));
        const QCollator portuguese(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // Checks each neighbouring pair against Qt's collation for Brazilian Portuguese. Equal
        // names are allowed, as ORDER BY NMPACIENTE sets no order between them.
        for (qsizetype i = 1; i < names.size(); ++i)
            EXPECT_LE(portuguese.compare(names.at(i - 1), names.at(i)), 0)
                << qPrintable(names.at(i - 1)) << " / " << qPrintable(names.at(i));
        firstRows.append(rows.first());
        // Maria's latest of her three consultations in this branch.
        const auto maria = std::find_if(rows.begin(), rows.end(), [](const QJsonValue &row) {
            // The code is written out because the local variable being declared hides the constant
            // of the same name, even inside its own initialiser.
            return row.toArray().at(0).toString() == QLatin1String("000000000001");
        });
        // An ASSERT, because the next line dereferences the iterator.
        ASSERT_NE(maria, rows.end());
        EXPECT_EQ(maria->toArray().at(2).toString(), QStringLiteral("2026-01-22T10:15:00.000"));
    }
    EXPECT_EQ(firstRows.at(0), firstRows.at(1));

    struct Refused
    {
        const char *why;
        QString statement;
        QString parameters;
        QString operatorCode;
        const char *message;
    };
    // Each entry breaks one thing and keeps the rest valid, so the message shows which check
    // refused it. Text added after the registered statement is refused even when it is only a
    // comment. In the last entry the statement and the parameters are well formed, and it is the
    // pairing of RECEP02 with branch 0002 that is denied.
    const Refused refused[] = {
        {"another statement", QStringLiteral("SELECT CDOPERADOR, NMOPERADOR FROM OPERADOR"), params,
         QStringLiteral("NUTRI01"), "Pesquisa não permitida"},
        {"statement with a second one",
         searchText(general) + QStringLiteral("; DELETE FROM PACIENTE"), params,
         QStringLiteral("NUTRI01"), "Pesquisa não permitida"},
        {"statement with a comment", searchText(general) + QStringLiteral(" -- x"), params,
         QStringLiteral("NUTRI01"), "Pesquisa não permitida"},
        {"parameters not JSON", searchText(general), QStringLiteral("P_CDFILIAL=0001"),
         QStringLiteral("NUTRI01"), "Parâmetros da pesquisa"},
        {"unknown parameter", searchText(general),
         QStringLiteral("{\"P_CDFILIAL\":\"0001\",\"X\":\"1\"}"), QStringLiteral("NUTRI01"),
         "Parâmetros da pesquisa"},
        {"branch of another operator", searchText(general),
         QStringLiteral("{\"P_CDFILIAL\":\"0002\"}"), QStringLiteral("RECEP02"),
         "Operador sem permissão de acesso à filial."},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.why);
        const Reply reply = search(r.statement, r.parameters, r.operatorCode);
        // Only the beginning of the message is fixed, so the server may add details after it.
        EXPECT_TRUE(
            reply.body[QStringLiteral("error")][QStringLiteral("message")].toString().startsWith(
                QString::fromUtf8(r.message)))
            << qPrintable(QJsonDocument(reply.body).toJson());
        EXPECT_FALSE(reply.body.contains(QStringLiteral("result")));
    }
}

/** One bad request and what the server must answer. */
struct BadInput
{
    std::string name;
    QString server;
    QByteArray body;
    QString operatorCode;
    bool withKey;
    int httpStatus;
    int errorCode; ///< 0: HTTP error only, no JSON-RPC body expected
};

// Builds a complete and valid envelope, so that in the cases made with it the envelope is not what
// gets refused.
QByteArray request(const QString &method, const QJsonArray &params)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("id"), 9},
                                     {QStringLiteral("method"), method},
                                     {QStringLiteral("params"), params}})
        .toJson(QJsonDocument::Compact);
}

/** A well-formed argument of each kind a method takes, and the method's argument list. */
QJsonArray goodArguments(const QString &method)
{
    const QJsonObject visit = dt("2024-02-10T09:30:00.000");
    // The positions are fixed for every method that takes arguments: 0 is the branch, 1 the
    // patient and 2, where there is one, a date. badInputs() replaces arguments by these
    // positions, so a method with another order would need its own handling there.
    if (method == QLatin1String("GetTipoLaudo"))
        return {};
    if (method == QLatin1String("GetPesqExame") || method == QLatin1String("GetDados")
        || method == QLatin1String("GetInquerito"))
        return {branch, maria, visit, visit};
    if (method == QLatin1String("GetExamReal"))
        return {branch, maria, visit, QJsonObject{{QStringLiteral("$ref"), QStringLiteral("001")}}};
    if (method == QLatin1String("GetDiagPaciAna") || method == QLatin1String("GetDadosRel"))
        return {branch, maria, visit};
    return {branch, maria};
}

std::vector<BadInput> badInputs()
{
    const QString rdm = QStringLiteral("Ntr60000.rdmFichEtiq");
    const QString nutri = QStringLiteral("NUTRI01");
    // Errors in the call itself come with HTTP 200 and a JSON-RPC code: -32700 for text that does
    // not parse, -32600 for an invalid request, -32601 for an unknown method and -32602 for wrong
    // arguments. An unknown server name, a refused key and a body that is too large are answered
    // by HTTP status alone, hence the 0. The large body holds 2,097,152 filler characters in
    // otherwise well-formed JSON, so its size is what decides.
    std::vector<BadInput> cases = {
        {"malformed JSON", rdm, "{\"jsonrpc\":\"2.0\",\"method\":", nutri, true, 200, -32700},
        {"not JSON-RPC", rdm, "[1,2,3]", nutri, true, 200, -32600},
        {"params not an array", rdm,
         "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"GetTipoLaudo\",\"params\":{}}", nutri, true,
         200, -32600},
        {"unknown method", rdm, request(QStringLiteral("DropTables"), {}), nutri, true, 200,
         -32601},
        {"unknown search method", QStringLiteral("Pesquisa"),
         request(QStringLiteral("GetTipoLaudo"), {}), nutri, true, 200, -32601},
        {"unknown server name", QStringLiteral("Ntr60000.rdmOutro"),
         request(QStringLiteral("GetTipoLaudo"), {}), nutri, true, 404, 0},
        {"missing key", rdm, request(QStringLiteral("GetTipoLaudo"), {}), nutri, false, 401, 0},
        {"huge body", rdm,
         "{\"jsonrpc\":\"2.0\",\"method\":\"GetTipoLaudo\",\"params\":[\""
             + QByteArray(2 * 1024 * 1024, 'x') + "\"]}",
         nutri, true, 413, 0},
        {"X-Operador naming another operator than the key's", rdm,
         request(QStringLiteral("GetTipoLaudo"), {}), QStringLiteral("' OR '1'='1"), true, 401, 0},
    };
    // A new method must be added here and, unless it takes just branch and patient, in
    // goodArguments() too; otherwise its bad arguments go untested or its good ones are wrong.
    const QStringList methods = {"GetTipoLaudo", "GetPaciente", "GetVDPaciente",  "GetPesqExame",
                                 "GetDados",     "GetPeriodo",  "GetInquerito",   "GetFrequencia",
                                 "GetDescFreq",  "GetExamReal", "GetDiagPaciAna", "GetDadosRel"};
    for (const QString &method : methods) {
        const std::string m = method.toStdString();
        const QJsonArray good = goodArguments(method);
        QJsonArray extra = good;
        extra.append(QStringLiteral("a mais"));
        cases.push_back(
            {m + ": one argument too many", rdm, request(method, extra), nutri, true, 200, -32602});
        // Without arguments there is none to remove or replace, so GetTipoLaudo gets a single
        // case. GetPaciente gets eight, and GetDados ten because it also has dates.
        if (good.isEmpty())
            continue;
        QJsonArray fewer = good;
        fewer.removeLast();
        cases.push_back(
            {m + ": one argument too few", rdm, request(method, fewer), nutri, true, 200, -32602});
        // Works on a copy of the good arguments, so each case has exactly one wrong value and the
        // others stay valid.
        auto with = [&](int index, const QJsonValue &value) {
            QJsonArray args = good;
            args[index] = value;
            return request(method, args);
        };
        cases.push_back({m + ": number for the branch", rdm, with(0, 1), nutri, true, 200, -32602});
        cases.push_back({m + ": date for the patient", rdm, with(1, dt("2024-01-01T00:00:00.000")),
                         nutri, true, 200, -32602});
        // 5000 digits against a patient code of 12 characters: the type is right and the length is
        // what gets refused.
        cases.push_back({m + ": very long patient", rdm, with(1, QString(5000, QLatin1Char('9'))),
                         nutri, true, 200, -32602});
        // Both this text and the one in the next case have 4 characters, the length of a branch
        // code. They are therefore not refused as wrong arguments with -32602 but later, with the
        // -32000 that a denied branch also gets.
        cases.push_back({m + ": SQL in the branch", rdm, with(0, QStringLiteral("0'--")), nutri,
                         true, 200, -32000});
        cases.push_back({m + ": SQL with ; in the branch", rdm, with(0, QStringLiteral("1;--")),
                         nutri, true, 200, -32000});
        // Only marks the case: the arguments here are still good and the code is 0. The test
        // recognises RECEP02, changes the branch to 0002 and sets the expected code to -32000.
        cases.push_back({m + ": branch of another operator", rdm, request(method, good),
                         QStringLiteral("RECEP02"), true, 200, 0});
        // More than two arguments means that position 2 holds a date. The first case sends a plain
        // string without the $dt tag, the second keeps the tag but writes the date in another
        // format.
        if (good.size() > 2) {
            cases.push_back({m + ": text for a date", rdm, with(2, QStringLiteral("2024-02-10")),
                             nutri, true, 200, -32602});
            cases.push_back(
                {m + ": malformed date", rdm, with(2, dt("10/02/2024")), nutri, true, 200, -32602});
        }
    }
    return cases;
}

TEST_P(AppServerTest, BadInputGetsAnErrorAndChangesNothing)
{
    // Taken before the first bad request and compared at the very end, so a change made by any
    // request in between is caught.
    const QString before = server->contentFingerprint();
    // A copy, because the RECEP02 cases rewrite the body and the expected code.
    for (BadInput c : badInputs()) {
        SCOPED_TRACE(c.name);
        // RECEP02 may use 0001 only: the same call on 0002 must be refused.
        if (c.operatorCode == QLatin1String("RECEP02")) {
            QJsonObject object = QJsonDocument::fromJson(c.body).object();
            QJsonArray params = object[QStringLiteral("params")].toArray();
            params[0] = QStringLiteral("0002");
            object[QStringLiteral("params")] = params;
            c.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
            c.errorCode = -32000;
        }
        // The key is the operator's own, but for the case of a header naming a stranger.
        const QString keyOwner = c.operatorCode == QLatin1String("RECEP02")
                                     ? c.operatorCode
                                     : QStringLiteral("NUTRI01");
        const Reply reply = server->post(c.server, c.body, c.operatorCode,
                                         c.withKey ? server->bearer(keyOwner) : std::string());
        EXPECT_EQ(reply.status, c.httpStatus);
        // Holds for every case, including those answered by HTTP status alone: no refused request
        // may bring data.
        EXPECT_FALSE(reply.body.contains(QStringLiteral("result")));
        if (c.errorCode != 0) {
            EXPECT_EQ(reply.body[QStringLiteral("error")][QStringLiteral("code")].toInt(),
                      c.errorCode)
                << qPrintable(QJsonDocument(reply.body).toJson());
            EXPECT_FALSE(reply.body[QStringLiteral("error")][QStringLiteral("message")]
                             .toString()
                             .isEmpty());
        }
        if (c.operatorCode == QLatin1String("RECEP02")) {
            EXPECT_EQ(reply.body[QStringLiteral("error")][QStringLiteral("message")].toString(),
                      QStringLiteral("Operador sem permissão de acesso à filial."));
        }
    }
    // A wrong key of the right length is refused like a missing one.
    std::string wrong = server->bearer();
    // Changes the last character to 'b' if it is 'a' and to 'a' otherwise, so the key always
    // differs while its length stays the same.
    wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
    EXPECT_EQ(server
                  ->post(QStringLiteral("Ntr60000.rdmFichEtiq"),
                         request(QStringLiteral("GetTipoLaudo"), {}), QStringLiteral("NUTRI01"),
                         wrong)
                  .status,
              401);
    // SQL in a patient code of legal length is only ever a value: it finds nothing.
    const Reply injected
        = server->call(QStringLiteral("GetPaciente"), {branch, QStringLiteral("' OR 1=1 --")});
    EXPECT_TRUE(
        injected.body[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")]
            .toArray()
            .isEmpty());

    // The process must have survived all of this and still answer correctly: the 11 rows are those
    // that methodCases() expects of GetTipoLaudo.
    EXPECT_TRUE(server->processRunning());
    EXPECT_EQ(server->call(QStringLiteral("GetTipoLaudo"), {})
                  .body[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")]
                  .toArray()
                  .size(),
              11);
    EXPECT_EQ(server->contentFingerprint(), before);
}

INSTANTIATE_TEST_SUITE_P(Backends,
                         AppServerTest,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto &info) {
                             // Gives the tests a readable ending, SQLite or PostgreSQL, in place
                             // of an index. GoogleTest accepts only letters, digits and
                             // underscores there, and each value needs its own name.
                             return info.param == Backend::SQLite ? std::string("SQLite")
                                                                  : std::string("PostgreSQL");
                         });

// GoogleTest calls TearDown of a global environment once, after all tests have run, so the servers
// can be shared between tests and still be stopped at the end.
class StopServers : public ::testing::Environment
{
public:
    void TearDown() override { stopAllServers(); }
};
// The variable exists for its initialiser, which registers the environment while the program
// loads, before the tests are run. GoogleTest takes ownership of the object, so it must not be
// deleted here.
const auto *const stopServers = ::testing::AddGlobalTestEnvironment(new StopServers);

} // namespace
