// A worker's SQLite statements run on the connection's own handle: their answer's text is the
// one the same rows make read through Qt Sql, whatever SQLite holds in a column.
#include "appserver/packetjson.h"
#include "appserver/sqlitestatements.h"

#include "platform/core/errors.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ntr::FieldDef;
using ntr::FieldType;
using ntr::appserver::PacketJson;
using ntr::appserver::SqliteStatements;

namespace {

class SqliteStatementsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("statements"));
        db.setDatabaseName(dir.filePath(QStringLiteral("v.db")));
        ASSERT_TRUE(db.open());
        // A column without a declared type keeps each value as it was written.
        const char *rows[] = {
            "NULL",
            "'001'",
            "''",
            "'Conceição \"Araújo\" \\ tab\t'",
            "CAST(X'610062' AS TEXT)", // a NUL inside
            "CAST(X'C328' AS TEXT)",   // not UTF-8
            "CAST(X'EDA080' AS TEXT)", // an encoded surrogate
            "42",
            "-9223372036854775808",
            "7.5",
            "26.0",
            "1e300",
            "'17'",
            "'1.75'",
            "'2024-02-10T09:30:00.000'",
            "'2023-02-29T00:00:00.000'",
            "'2024-02-10T09:30:00'",
            "X'00FF4C61'",
            "X''",
        };
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE V (N INTEGER PRIMARY KEY, X)")));
        for (const char *value : rows)
            ASSERT_TRUE(query.exec(
                QStringLiteral("INSERT INTO V (X) VALUES (%1)").arg(QString::fromUtf8(value))));
    }
    void TearDown() override
    {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("statements"));
    }

    /** The rows as Qt Sql reads them, written value by value. */
    QByteArray throughQtSql(const PacketJson &packet, const QString &sql)
    {
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql));
        QByteArray text = packet.head();
        bool first = true;
        while (query.next()) {
            text += first ? "[" : ",[";
            first = false;
            for (int i = 0; i < query.record().count(); ++i) {
                if (i > 0)
                    text += ',';
                packet.appendValue(text, i, query.value(i));
            }
            text += ']';
        }
        return text + "]}";
    }

    QTemporaryDir dir;
    QSqlDatabase db;
};

TEST_F(SqliteStatementsTest, EveryStoredKindIsWrittenAsThroughQtSqlInEveryFieldType)
{
    const PacketJson packet({FieldDef::text(QStringLiteral("S"), 40),
                             FieldDef::of(QStringLiteral("F"), FieldType::FixedString, 1),
                             FieldDef::of(QStringLiteral("I"), FieldType::Integer),
                             FieldDef::of(QStringLiteral("R"), FieldType::Float),
                             FieldDef::dateTime(QStringLiteral("D")),
                             FieldDef::of(QStringLiteral("B"), FieldType::Blob)});
    const QString sql = QStringLiteral("SELECT X, X, X, X, X, X FROM V ORDER BY N");
    SqliteStatements statements(db);
    const QByteArray expected = throughQtSql(packet, sql);
    EXPECT_EQ(statements.select(packet, sql, {}), expected);
    // Once more on the statement kept prepared.
    EXPECT_EQ(statements.select(packet, sql, {}), expected);
}

TEST_F(SqliteStatementsTest, ValuesAreBoundByPositionOrByName)
{
    const PacketJson packet({FieldDef::of(QStringLiteral("N"), FieldType::Integer)});
    SqliteStatements statements(db);
    const QString byPosition = QStringLiteral("SELECT N FROM V WHERE X = ? OR X = ? ORDER BY N");
    EXPECT_EQ(statements.select(packet, byPosition, {QStringLiteral("001"), qint64(42)}),
              packet.head() + "[2],[8]]}");
    // A null text is NULL, as Qt Sql binds it; an empty one is a text.
    EXPECT_EQ(statements.select(packet, byPosition, {QString(), QVariant()}), packet.head() + "]}");
    EXPECT_EQ(statements.select(packet, byPosition, {QStringLiteral(""), QByteArray()}),
              packet.head() + "[3]]}");
    EXPECT_EQ(statements.select(packet, QStringLiteral("SELECT N FROM V WHERE X = :P_X"), {},
                                {{QStringLiteral("P_X"), QStringLiteral("17")}}),
              packet.head() + "[13]]}");
    EXPECT_TRUE(statements.exists(QStringLiteral("SELECT 1 FROM V WHERE X = ?"), {7.5}));
    EXPECT_FALSE(statements.exists(QStringLiteral("SELECT 1 FROM V WHERE X = ?"), {7.25}));
}

TEST_F(SqliteStatementsTest, AStatementThatDoesNotFitIsRefused)
{
    const PacketJson two(
        {FieldDef::text(QStringLiteral("A"), 1), FieldDef::text(QStringLiteral("B"), 1)});
    SqliteStatements statements(db);
    const struct
    {
        QString sql;
        QVariantList values;
        QVariantMap named;
    } cases[] = {
        {QStringLiteral("SELECT X FROM V"), {}, {}},                // one column
        {QStringLiteral("SELECT X, X FROM NADA"), {}, {}},          // no table
        {QStringLiteral("SELECT X, X FROM V WHERE X = ?"), {}, {}}, // a value short
        {QStringLiteral("SELECT X, X FROM V"), {1}, {}},            // one too many
        {QStringLiteral("SELECT X, X FROM V WHERE X = :A"),
         {},
         {{QStringLiteral("B"), 1}}}, // another name
        // Fails at the row of the smallest integer, after others came.
        {QStringLiteral("SELECT X, X FROM V WHERE abs(X) >= 0"), {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_THROW(statements.select(two, c.sql, c.values, c.named), ntr::DatabaseError)
            << qPrintable(c.sql);
    // The connection is still good for the next statement.
    EXPECT_TRUE(statements.exists(QStringLiteral("SELECT 1 FROM V"), {}));
}

TEST_F(SqliteStatementsTest, StatementsArePreparedAgainAfterTheConnectionReopens)
{
    const PacketJson packet({FieldDef::of(QStringLiteral("N"), FieldType::Integer)});
    SqliteStatements statements(db);
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM V");
    const QByteArray before = statements.select(packet, sql, {});
    statements.clear();
    db.close();
    ASSERT_TRUE(db.open());
    EXPECT_EQ(statements.select(packet, sql, {}), before);
}

TEST_F(SqliteStatementsTest, AReadTogetherHoldsTheDatabaseOnlyUntilItEnds)
{
    QSqlDatabase writer
        = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
    writer.setDatabaseName(db.databaseName());
    writer.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    ASSERT_TRUE(writer.open());
    const PacketJson packet({FieldDef::of(QStringLiteral("N"), FieldType::Integer)});
    const QString count = QStringLiteral("SELECT COUNT(*) FROM V");
    {
        SqliteStatements statements(db);
        QSqlQuery write(writer);
        statements.begin();
        const QByteArray before = statements.select(packet, count, {});
        // Another process's write waits for the read to end, and the read sees one state.
        EXPECT_FALSE(write.exec(QStringLiteral("INSERT INTO V (X) VALUES (1)")));
        EXPECT_EQ(statements.select(packet, count, {}), before);
        statements.end();
        EXPECT_TRUE(write.exec(QStringLiteral("INSERT INTO V (X) VALUES (2)")));
        EXPECT_NE(statements.select(packet, count, {}), before);
        // Ending again, or with no read begun, changes nothing.
        statements.end();
        EXPECT_TRUE(write.exec(QStringLiteral("INSERT INTO V (X) VALUES (3)")));
    }
    writer = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}

} // namespace
