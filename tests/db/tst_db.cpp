/*
 * Runs TADOIBQuery and ValidaFilial against a temporary SQLite file. The fixture opens a
 * TdtmDBGeral on that file, registers it as the shared module through setDtmDBGeral, and fills two
 * small tables. The queries are given no connection, so they depend on that registration, and one
 * test takes it away to see Open fail. Parameters, declared fields, error messages and the access
 * of operators to branches are checked on the same few rows.
 */
#include "platform/core/errors.h"
#include "platform/db/dtmdbgeral.h"
#include "platform/db/tadoibquery.h"
#include "platform/db/validafilial.h"
#include "tests/support/printers.h"
#include "tests/support/recordinghost.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ntr::DatabaseError;
using ntr::TADOIBQuery;
using ntr::TdtmDBGeral;

namespace {

/** A shared database module over a temporary SQLite file with the tables the tests read. */
class DbTest : public ::testing::Test
{
protected:
    DbTest()
        : module(ntr::DatabaseConfig::sqliteFile(directory.filePath(QStringLiteral("ntr.sqlite"))),
                 QStringLiteral("tst_db"))
    {
        // Registered before the tests build their queries; the destructor takes it back so that no
        // pointer to a destroyed module remains.
        ntr::setDtmDBGeral(&module);
        exec("CREATE TABLE FILIAL (CDFILIAL TEXT PRIMARY KEY, NMFILIAL TEXT)");
        exec("CREATE TABLE OPERFILI (CDOPERADOR TEXT, CDFILIAL TEXT)");
        // The doubled quote is SQL's way to write one, so the third code is stored as x'; DROP
        // TABLE FILIAL; -- and can be looked up as such.
        exec("INSERT INTO FILIAL VALUES ('0001', 'Matriz'), ('0002', 'Filial São José'),"
             " ('x''; DROP TABLE FILIAL; --', 'Estranha')");
        // NUTRI01 may enter both branches, RECEP02 only 0001.
        exec("INSERT INTO OPERFILI VALUES ('NUTRI01', '0001'), ('NUTRI01', '0002'),"
             " ('RECEP02', '0001')");
    }
    ~DbTest() override { ntr::setDtmDBGeral(nullptr); }

    // Must return void, as ASSERT_TRUE requires; it also lets the constructor, where ASSERT_TRUE
    // cannot stand, make checked calls.
    void exec(const char *statement)
    {
        QSqlQuery query(module.adcGeral());
        ASSERT_TRUE(query.exec(QString::fromUtf8(statement)))
            << query.lastError().text().toStdString();
    }

    // Collects one column over all the rows. It moves the query's cursor and leaves it past the
    // last row.
    static QStringList column(TADOIBQuery &query, const QString &name)
    {
        QStringList values;
        for (query.Query().first(); !query.Query().eof(); query.Query().next())
            values.append(query.FieldByName(name).asString());
        return values;
    }

    // Declared before module, whose constructor needs the path, and so destroyed after it.
    QTemporaryDir directory;
    TdtmDBGeral module;
    ntr::test::RecordingHost host;
};

TEST_F(DbTest, BindsParametersSoQuotesAndSemicolonsStayData)
{
    TADOIBQuery query(QStringLiteral("qryTeste"));
    query.SQL = {QStringLiteral("SELECT NMFILIAL"), QStringLiteral("FROM FILIAL"),
                 QStringLiteral("WHERE CDFILIAL = :P_CDFILIAL")};

    // Pasted into the SQL, this value would make the condition true for every row; bound, it is a
    // code that no branch has. The lower-case name must still find :P_CDFILIAL.
    query.ParamByName(QStringLiteral("p_cdfilial")).setAsString(QStringLiteral("0001' OR '1'='1"));
    query.Open();
    EXPECT_TRUE(query.Query().isEmpty());

    query.Close();
    query.ParamByName(QStringLiteral("P_CDFILIAL"))
        .setAsString(QStringLiteral("x'; DROP TABLE FILIAL; --"));
    query.Open();
    EXPECT_EQ(column(query, QStringLiteral("NMFILIAL")), QStringList{QStringLiteral("Estranha")});

    TADOIBQuery all(QStringLiteral("qryTodas"));
    all.SQL = {QStringLiteral("SELECT CDFILIAL FROM FILIAL")};
    all.Open();
    // All three branches are still there, so the DROP TABLE inside the value was never executed.
    EXPECT_EQ(all.Query().recordCount(), 3);
}

TEST_F(DbTest, DeclaredFieldsKeepTheirDefinitionAndOthersComeAsText)
{
    TADOIBQuery query(QStringLiteral("qryFilial"));
    query.SQL = {QStringLiteral("SELECT CDFILIAL, NMFILIAL, 42 AS QTDE FROM FILIAL"),
                 QStringLiteral("ORDER BY CDFILIAL")};
    ntr::FieldDef nome;
    nome.name = QStringLiteral("NMFILIAL");
    nome.size = 30;
    nome.displayLabel = QStringLiteral("Nome");
    nome.displayWidth = 52;
    query.fields = {nome};
    query.Open();

    EXPECT_TRUE(query.active());
    // The statement selects three columns, but only the declared one becomes a field.
    EXPECT_EQ(query.Query().fieldCount(), 1);
    EXPECT_EQ(query.FieldByName(QStringLiteral("NMFILIAL")).def().displayWidth, 52);
    EXPECT_EQ(column(query, QStringLiteral("NMFILIAL")),
              (QStringList{QStringLiteral("Matriz"), QStringLiteral("Filial São José"),
                           QStringLiteral("Estranha")}));

    // Without declared fields, each selected column gets one of type String, even the number 42.
    query.fields.clear();
    query.Close();
    EXPECT_FALSE(query.active());
    query.Open();
    const ntr::Field quantity = query.FieldByName(QStringLiteral("QTDE"));
    EXPECT_EQ(quantity.type(), ntr::FieldType::String);
    EXPECT_EQ(quantity.asString(), QStringLiteral("42"));
}

TEST_F(DbTest, ReportsMissingParametersAndDatabaseFaultsNamingTheQuery)
{
    TADOIBQuery query(QStringLiteral("qryErrada"));
    query.SQL = {QStringLiteral("SELECT ':NAO_E_PARAMETRO' AS A, :P_SIM AS B FROM TABELA_AUSENTE")};
    try {
        query.ParamByName(QStringLiteral("NAO_E_PARAMETRO"));
        FAIL() << "a name inside a literal became a parameter";
    } catch (const DatabaseError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("qryErrada")));
    }
    // P_SIM is a real parameter; with its value set, the missing table is the only fault left for
    // Open to report.
    query.ParamByName(QStringLiteral("P_SIM")).setAsString(QStringLiteral("1"));
    try {
        query.Open();
        FAIL() << "opened a query on a missing table";
    } catch (const DatabaseError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("qryErrada")));
        EXPECT_TRUE(error.message().contains(QStringLiteral("TABELA_AUSENTE")));
    }
    EXPECT_FALSE(query.active());

    ntr::setDtmDBGeral(nullptr);
    EXPECT_THROW(query.Open(), DatabaseError);
}

TEST_F(DbTest, ValidaFilialNamesTheBranchOrRefusesIt)
{
    const QString notRegistered = QStringLiteral("Filial não cadastrada.");
    const QString noAccess = QStringLiteral("Operador sem permissão de acesso à filial.");
    struct Case
    {
        const char *name;
        QString filial, operador;
        QString expectedName; ///< empty when refused
        QString expectedError;
    };
    // The branch is checked before the access: 9999 has no row in OPERFILI either, yet the error
    // is that it is not registered.
    const Case cases[] = {
        {"allowed",
         QStringLiteral("0001"),
         QStringLiteral("RECEP02"),
         QStringLiteral("Matriz"),
         {}},
        {"accented name",
         QStringLiteral("0002"),
         QStringLiteral("NUTRI01"),
         QStringLiteral("Filial São José"),
         {}},
        {"branch of another operator",
         QStringLiteral("0002"),
         QStringLiteral("RECEP02"),
         {},
         noAccess},
        {"unknown operator", QStringLiteral("0001"), QStringLiteral("NINGUEM"), {}, noAccess},
        {"unknown branch", QStringLiteral("9999"), QStringLiteral("NUTRI01"), {}, notRegistered},
        {"quote in branch",
         QStringLiteral("0001' OR '1'='1"),
         QStringLiteral("NUTRI01"),
         {},
         notRegistered},
        {"quote in operator", QStringLiteral("0001"), QStringLiteral("X' OR '1'='1"), {}, noAccess},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expectedError.isEmpty()) {
            EXPECT_EQ(ntr::ValidaFilial(c.filial, c.operador, true), c.expectedName);
            continue;
        }
        try {
            ntr::ValidaFilial(c.filial, c.operador, true);
            // Unlike FAIL, this does not leave the function, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ntr::UserError &error) {
            EXPECT_EQ(error.message(), c.expectedError);
        }
        // Drops the errors of earlier cases, so the comparison below sees only this one.
        host.errors.clear();
        // With false as the last argument, the same message goes to the host instead of being
        // thrown, and the name comes back empty.
        EXPECT_EQ(ntr::ValidaFilial(c.filial, c.operador, false), QString());
        EXPECT_EQ(host.errors, QStringList{c.expectedError});
    }
}

} // namespace
