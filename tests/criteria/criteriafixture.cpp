/*
 * Prepares the surroundings in which the criteria screen is tested: a SQLite host database, a
 * scripted server and the module window. The constructor fills the database, then SetUp scripts
 * the server's answers, passes its port and key to the host and shows the window. A test then
 * calls open() and drives the fields with typeInto() and moveFocusTo(). Afterwards callsOf() and
 * lastArguments() tell what the screen asked of the server.
 */
#include "tests/criteria/criteriafixture.h"

#include "ntr60000/shell/moduleentry.h"

#include <QApplication>
#include <QJsonArray>
#include <QMdiSubWindow>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace ntr60000::test {

using ntr::test::ScriptedServer;

namespace {} // namespace

// The database path comes from m_dir, so m_dir must be declared before m_database in the class:
// members are initialised in declaration order.
ScreenTest::ScreenTest()
    : m_database(ntr::DatabaseConfig::sqliteFile(m_dir.filePath(u"host.sqlite"_qs)),
                 u"tst_criteria"_qs)
{
    // Registers a pointer to a member of this fixture, which the destructor has to clear again.
    ntr::setDtmDBGeral(&m_database);
    exec(u"CREATE TABLE FILIAL (CDFILIAL TEXT PRIMARY KEY, NMFILIAL TEXT)"_qs);
    exec(u"CREATE TABLE OPERFILI (CDOPERADOR TEXT, CDFILIAL TEXT)"_qs);
    exec(u"CREATE TABLE PARADIETO (CDFILIAL TEXT, IDAJUSTAPACI TEXT)"_qs);
    exec(u"CREATE TABLE TBMETOAVAL (CDTBMETOAVAL TEXT PRIMARY KEY, NMTBMETOAVAL TEXT)"_qs);
    exec(u"CREATE TABLE PACIENTE (CDFILIAL TEXT, CDPACIENTE TEXT, NMPACIENTE TEXT)"_qs);
    exec(u"INSERT INTO FILIAL VALUES ('0001','Matriz'),('0002','Norte'),('0003','Sul'),"
         "('0004','Leste')"_qs);
    // NUTRI01 is linked to three of the four branches; 0003 is left out.
    exec(u"INSERT INTO OPERFILI VALUES ('NUTRI01','0001'),('NUTRI01','0002'),"
         "('NUTRI01','0004')"_qs);
    // Gives the branches different settings: upper-case S, lower-case s, N, and no row at all for
    // 0004.
    exec(u"INSERT INTO PARADIETO VALUES ('0001','S'),('0002','s'),('0003','N')"_qs);
    exec(u"INSERT INTO TBMETOAVAL VALUES ('01','IMC'),('11','Circunferências')"_qs);
    // Codes 42 and 000000000042 are two different patients of the same branch, so padding a code
    // or leaving it as typed leads to different people.
    exec(u"INSERT INTO PACIENTE VALUES ('0002','42','Bruno Alves'),"
         "('0002','000000000042','Ana Souza'),('0001','7','Carla Dias')"_qs);

    // The patients the server knows, keyed by the exact code text. They differ from the table
    // above on purpose of lookup: SEMCONS exists only here and has no consultation, while patient
    // 7 exists only in the table.
    m_patients.insert(u"000000000042"_qs, {u"Ana Souza"_qs, QDate(2026, 3, 10)});
    m_patients.insert(u"42"_qs, {u"Bruno Alves"_qs, QDate(2026, 1, 5)});
    m_patients.insert(u"SEMCONS"_qs, {u"Davi Lima"_qs, std::nullopt});
}

ScreenTest::~ScreenTest()
{
    // Runs before the members are destroyed, so the global pointer never refers to a dead
    // database.
    ntr::setDtmDBGeral(nullptr);
}

void ScreenTest::SetUp()
{
    // Finds a patient by the second parameter, the code, and gives one row or none; the branch is
    // not looked at. With needsConsultation set, a patient without a consultation is left out, so
    // SEMCONS gives a row for GetPaciente but none for GetVDPaciente.
    const auto rowsFor = [this](const QJsonArray &params, bool needsConsultation) {
        QList<QVariantList> rows;
        const auto found = m_patients.constFind(params.at(1).toString());
        if (found != m_patients.cend() && (!needsConsultation || found->consultation))
            rows.append({found.key(), found->name,
                         found->consultation ? QDateTime(*found->consultation, QTime(9, 30))
                                             : QDateTime()});
        return rows;
    };
    m_server.on(u"GetTipoLaudo"_qs, [](const QJsonArray &) {
        return ScriptedServer::reply(ScriptedServer::packet(
            {ntr::FieldDef::text(u"IDMARCADO"_qs, 1), ntr::FieldDef::text(u"CDTIPOLAUDO"_qs, 3),
             ntr::FieldDef::text(u"NMTIPOLAUDO"_qs, 30)},
            {{QString(), u"001"_qs, u"Anamnese"_qs}, {QString(), u"002"_qs, u"Retorno"_qs}}));
    });
    // Captures rowsFor by copy because the handler is called after SetUp has returned and its
    // locals are gone.
    m_server.on(u"GetPaciente"_qs, [rowsFor](const QJsonArray &params) {
        QList<QVariantList> codes;
        for (const QVariantList &row : rowsFor(params, false))
            codes.append({row.at(0)});
        return ScriptedServer::reply(
            ScriptedServer::packet({ntr::FieldDef::text(u"CDPACIENTE"_qs, 12)}, codes));
    });
    m_server.on(u"GetVDPaciente"_qs, [rowsFor](const QJsonArray &params) {
        return ScriptedServer::reply(ScriptedServer::packet(
            {ntr::FieldDef::text(u"CDPACIENTE"_qs, 12), ntr::FieldDef::text(u"NMPACIENTE"_qs, 80),
             ntr::FieldDef::dateTime(u"DTCONSPACI"_qs)},
            rowsFor(params, true)));
    });

    m_host.context.webPort = m_server.port();
    m_host.context.accessKey = m_server.accessKey();
    // The filter data set gets its columns before the window is shown, and no rows are added here.
    m_filter = new ntr::DataSetHolder(u"cdsFiltro"_qs, &m_window.mainWindow());
    m_filter->dataSet().setFieldDefs(
        {ntr::FieldDef::text(u"CDFILIAL"_qs, 4), ntr::FieldDef::text(u"CDPACIENTE"_qs, 12)});
    ASSERT_TRUE(m_window.show());
}

void ScreenTest::TearDown()
{
    m_window.close();
}

TfrmFichEtiq *ScreenTest::open()
{
    m_screen = m_window.open();
    return m_screen;
}

// Returns void because a fatal gtest assertion can only be used in such a function. It leaves
// exec() alone, not the caller.
void ScreenTest::exec(const QString &statement)
{
    QSqlQuery query(m_database.adcGeral());
    ASSERT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
}

void ScreenTest::typeInto(QWidget *field, const QString &text)
{
    // Focus is moved and pending events are handled first, so the keys arrive after the effects of
    // leaving the previous field.
    moveFocusTo(field);
    QTest::keyClicks(field, text);
}

void ScreenTest::moveFocusTo(QWidget *next)
{
    next->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
}

QWidget *ScreenTest::focused()
{
    // Null when no widget of the application has the focus.
    return QApplication::focusWidget();
}

int ScreenTest::callsOf(const QString &method) const
{
    int count = 0;
    for (const ntr::test::RecordedCall &call : m_server.calls())
        count += call.method == method;
    return count;
}

QStringList ScreenTest::lastArguments(const QString &method) const
{
    const QList<ntr::test::RecordedCall> calls = m_server.calls();
    // Searches from the newest call backwards, so the first match is the latest one.
    for (auto it = calls.crbegin(); it != calls.crend(); ++it) {
        if (it->method != method)
            continue;
        QStringList texts;
        // A parameter that is not a string becomes a marker instead of being skipped, which keeps
        // the positions of the others.
        for (const QJsonValue &param : it->params)
            texts.append(param.isString() ? param.toString() : u"<não texto>"_qs);
        return texts;
    }
    // The list is also empty for a call made without arguments; callsOf() tells the two cases
    // apart.
    return {};
}

} // namespace ntr60000::test
