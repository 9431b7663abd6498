/*
 * Turns the SQL text embedded in the resources into separate statements and runs them on a
 * connection. The text is read and split anew on each call; schemaStatements then adapts the
 * column types to the connection's dialect, and createSchema executes the result in order.
 * schemaTables works on the same split text without a connection, so the table names come from the
 * SQL itself and need no second list.
 */
#include "database/schema.h"

#include "database/database.h"
#include "platform/core/errors.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace ntr::database {

namespace {

/** The schema as embedded in the library's resources. */
QString schemaText()
{
    QFile file(QStringLiteral(":/database/schema.sql"));
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("O esquema do banco de dados não está no programa."));
    return QString::fromUtf8(file.readAll());
}

/** Splits the embedded schema into statements: comment lines dropped, ";" at a line end. */
QStringList rawStatements()
{
    QStringList statements;
    QString current;
    const QStringList lines = schemaText().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        // Comment lines go before the ";" test, so a comment that ends in ";" cannot cut a
        // statement in two.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        current += line + QLatin1Char('\n');
        // Only a ";" at the end of a line closes a statement; one in mid-line stays in the text.
        // Lines after the last closing ";" are never appended to the list.
        if (trimmed.endsWith(QLatin1Char(';'))) {
            current = current.trimmed();
            current.chop(1);
            statements.append(current);
            current.clear();
        }
    }
    return statements;
}

} // namespace

QStringList schemaStatements(const QSqlDatabase &db)
{
    QStringList statements = rawStatements();
    if (dialectOf(db) == Dialect::SQLite) {
        // The word boundaries leave longer identifiers alone: a column named X_TIMESTAMP would
        // keep its name, since "_" counts as a word character. The match is case-sensitive, so the
        // types must be in capitals in the schema.
        static const QRegularExpression timestamp(QStringLiteral("\\bTIMESTAMP\\b"));
        static const QRegularExpression bytea(QStringLiteral("\\bBYTEA\\b"));
        for (QString &statement : statements)
            statement.replace(timestamp, QStringLiteral("TEXT"))
                .replace(bytea, QStringLiteral("BLOB"));
    }
    return statements;
}

void execute(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw DatabaseError(QStringLiteral("Falha ao executar \"%1\": %2")
                                .arg(statement.left(60), query.lastError().text()));
}

void createSchema(QSqlDatabase &db)
{
    if (!db.transaction())
        throw DatabaseError(
            QStringLiteral("Não foi possível iniciar a transação: %1").arg(db.lastError().text()));
    try {
        for (const QString &statement : schemaStatements(db))
            execute(db, statement);
    } catch (...) {
        // Undoes the tables created before the failing statement, then passes the original error
        // on to the caller.
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw DatabaseError(
            QStringLiteral("Não foi possível gravar o esquema: %1").arg(db.lastError().text()));
}

QStringList schemaTables()
{
    // "^" matches only at the start of a statement, which rawStatements has trimmed, so CREATE
    // INDEX and other statements yield no name.
    static const QRegularExpression createTable(QStringLiteral("^CREATE TABLE (\\w+)"));
    QStringList tables;
    for (const QString &statement : rawStatements()) {
        const QRegularExpressionMatch match = createTable.match(statement);
        if (match.hasMatch())
            tables.append(match.captured(1));
    }
    return tables;
}

} // namespace ntr::database
