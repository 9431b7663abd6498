/*
 * Makes the embedded schema text serve two uses: statements to run on a database, and a model of
 * tables, columns and keys for other code to consult. The text is cut into statements once per
 * request, while the parsed model is built on first use and kept. Creating and upgrading a
 * database each run in one transaction that ends by recording the version, so the recorded number
 * and the tables change together. The parser accepts just the few SQL forms its patterns name and
 * throws on a column it cannot read.
 */
#include "database/schema.h"

#include "database/database.h"
#include "database/tablespec.h"
#include "platform/core/errors.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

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
    // A statement ends where a line ends in ';', so one may span several lines, but two on the
    // same line would stay joined. Text after the last such line is not returned.
    QStringList statements;
    QString current;
    const QStringList lines = schemaText().split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        current += line + QLatin1Char('\n');
        if (trimmed.endsWith(QLatin1Char(';'))) {
            // Trimming first removes the line feed just added, so that chop() takes off the
            // semicolon.
            current = current.trimmed();
            current.chop(1);
            statements.append(current);
            current.clear();
        }
    }
    return statements;
}

/** The parts of a CREATE TABLE body separated by commas outside parentheses. */
QStringList tableParts(const QString &body)
{
    QStringList parts;
    QString current;
    // Depth keeps the commas of a key list together: "A INTEGER, PRIMARY KEY (A, B)" gives two
    // parts, not three.
    int depth = 0;
    for (const QChar c : body) {
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            // simplified() turns line breaks and runs of blanks into single spaces, which the
            // patterns in columnSpec() and tableSpec() rely on.
            parts.append(current.simplified());
            current.clear();
        } else {
            current += c;
        }
    }
    parts.append(current.simplified());
    return parts;
}

// Turns the inside of a key's parentheses, such as "A, B", into the names A and B.
QStringList nameList(const QString &text)
{
    QStringList names;
    for (const QString &name : text.split(QLatin1Char(',')))
        names.append(name.trimmed());
    return names;
}

// Returns the column and also writes into table, because a key or a reference may be declared on
// the column's own line.
ColumnSpec columnSpec(const QString &definition, TableSpec &table)
{
    // The clauses must come in this order, and anything else, such as a DEFAULT, makes the match
    // fail. "A VARCHAR(20) NOT NULL" gives the name A, the size 20 and group 4; groups 7 and 8
    // name the referenced table and column.
    static const QRegularExpression shape(
        QStringLiteral("^(\\w+) (VARCHAR\\((\\d+)\\)|TIMESTAMP|BYTEA|DOUBLE PRECISION|INTEGER)"
                       "( NOT NULL)?( PRIMARY KEY)?( REFERENCES (\\w+) \\((\\w+)\\))?$"));
    const QRegularExpressionMatch match = shape.match(definition);
    if (!match.hasMatch())
        throw DatabaseError(QStringLiteral("Coluna do esquema não entendida: %1").arg(definition));
    ColumnSpec column;
    column.name = match.captured(1);
    const QString type = match.captured(2);
    if (type.startsWith(QLatin1String("VARCHAR")))
        column.size = match.captured(3).toInt();
    else if (type == u"TIMESTAMP")
        column.kind = ColumnKind::DateTime;
    else if (type == u"BYTEA")
        column.kind = ColumnKind::Bytes;
    else if (type == u"INTEGER")
        column.kind = ColumnKind::Integer;
    else
        column.kind = ColumnKind::Real;
    // A key declared on the column counts as required even without NOT NULL.
    column.required = match.hasCaptured(4) || match.hasCaptured(5);
    if (match.hasCaptured(5))
        table.primaryKey = {column.name};
    // The one-column reference takes the same list form as a table-level FOREIGN KEY, so readers
    // of the model handle both alike.
    if (match.hasCaptured(6))
        table.foreignKeys.append({{column.name}, match.captured(7), {match.captured(8)}});
    return column;
}

TableSpec tableSpec(const QString &name, const QString &body)
{
    static const QRegularExpression primaryKey(QStringLiteral("^PRIMARY KEY \\((.*)\\)$"));
    static const QRegularExpression foreignKey(
        QStringLiteral("^FOREIGN KEY \\((.*)\\) REFERENCES (\\w+) \\((.*)\\)$"));
    TableSpec table;
    table.name = name;
    // The two constraint forms are tried first; a part matching neither has to be a column or
    // columnSpec() throws.
    for (const QString &part : tableParts(body)) {
        if (const auto match = primaryKey.match(part); match.hasMatch())
            table.primaryKey = nameList(match.captured(1));
        else if (const auto match = foreignKey.match(part); match.hasMatch())
            table.foreignKeys.append(
                {nameList(match.captured(1)), match.captured(2), nameList(match.captured(3))});
        else
            table.columns.append(columnSpec(part, table));
    }
    return table;
}

} // namespace

const ColumnSpec *TableSpec::column(const QString &wanted) const
{
    // The pointer returned leads into columns, so it holds only while that list is unchanged; an
    // unknown name gives null.
    for (const ColumnSpec &candidate : columns)
        if (candidate.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return &candidate;
    return nullptr;
}

const QList<TableSpec> &schemaModel()
{
    // Built once, on the first call, and constant afterwards, so pointers to its tables and
    // columns stay valid while the program runs. If parsing throws, nothing is kept and the next
    // call tries again.
    static const QList<TableSpec> model = [] {
        // The dot has to match line breaks because a table's body spans lines. The greedy group
        // runs to the last parenthesis, past those of sizes and keys.
        static const QRegularExpression createTable(
            QStringLiteral("^CREATE TABLE (\\w+) \\((.*)\\)$"),
            QRegularExpression::DotMatchesEverythingOption);
        QList<TableSpec> tables;
        for (const QString &statement : rawStatements()) {
            const QRegularExpressionMatch match = createTable.match(statement);
            // Other statements, such as an index, are left out of the model but still run through
            // schemaStatements().
            if (match.hasMatch())
                tables.append(tableSpec(match.captured(1), match.captured(2)));
        }
        return tables;
    }();
    return model;
}

QStringList schemaStatements(const QSqlDatabase &db)
{
    QStringList statements = rawStatements();
    // The schema is written with PostgreSQL's types. SQLite gets TEXT for date-times, which are
    // bound as text, and BLOB for bytes; the word boundaries leave longer names that contain these
    // words alone.
    if (dialectOf(db) == Dialect::SQLite) {
        static const QRegularExpression timestamp(QStringLiteral("\\bTIMESTAMP\\b"));
        static const QRegularExpression bytea(QStringLiteral("\\bBYTEA\\b"));
        for (QString &statement : statements)
            statement.replace(timestamp, QStringLiteral("TEXT"))
                .replace(bytea, QStringLiteral("BLOB"));
    }
    return statements;
}

// Runs one statement that returns no rows to the caller. The error quotes just its first 60
// characters, enough to recognise a long CREATE TABLE.
void execute(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement))
        throw DatabaseError(QStringLiteral("Falha ao executar \"%1\": %2")
                                .arg(statement.left(60), query.lastError().text()));
}

namespace {

/** The table holding the schema's version: kept out of schema.sql, which is the clinic's data. */
const QString versionTable = QStringLiteral("NTRVERSAO");
const QString createVersionTable
    = QStringLiteral("CREATE TABLE NTRVERSAO (NRVERSAO INTEGER NOT NULL)");

void recordVersion(QSqlDatabase &db)
{
    // Deleting first keeps a single row in the table. Callers run this inside a transaction, so a
    // failed insert does not leave the version missing.
    execute(db, QStringLiteral("DELETE FROM %1").arg(versionTable));
    execute(db, QStringLiteral("INSERT INTO %1 (NRVERSAO) VALUES (%2)")
                    .arg(versionTable)
                    .arg(currentSchemaVersion));
}

/** Runs work in one transaction; rolls back and rethrows on failure. */
template<typename Work>
void inTransaction(QSqlDatabase &db, Work work)
{
    if (!db.transaction())
        throw DatabaseError(
            QStringLiteral("Não foi possível iniciar a transação: %1").arg(db.lastError().text()));
    // Whatever work throws is passed on unchanged after the rollback. SQLite and PostgreSQL both
    // undo CREATE TABLE this way, so a failure halfway leaves no part of the schema behind.
    try {
        work();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit())
        throw DatabaseError(
            QStringLiteral("Não foi possível gravar o esquema: %1").arg(db.lastError().text()));
}

/** Statements that bring version n - 1 to version n, at index n - 2. */
const QList<QStringList> &upgradeSteps()
{
    // The position in the list is the meaning: a new step goes at the end, together with a higher
    // currentSchemaVersion. A step must suit a database that already holds data.
    static const QList<QStringList> steps = {
        // 1 to 2: the version is recorded.
        {createVersionTable},
        // 2 to 3: ntr-web's sessions.
        webSessionStatements(),
    };
    return steps;
}

} // namespace

QStringList webSessionStatements()
{
    // These statements serve both a new database and the step to version 3, and IF NOT EXISTS lets
    // them pass over tables already there. They skip the type replacement of schemaStatements(),
    // so their types have to be ones both dialects accept.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS NTRWEB_SESSAO ("
                           "HASHTOKEN VARCHAR(64) PRIMARY KEY, CDOPERADOR VARCHAR(20) NOT NULL, "
                           "NMOPERADOR VARCHAR(100), CSRF VARCHAR(64) NOT NULL, "
                           "ABERTA BIGINT NOT NULL, ULTIMO BIGINT NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS NTRWEB_CRITERIOS ("
                           "CDOPERADOR VARCHAR(20) PRIMARY KEY, TXCRITERIOS TEXT NOT NULL)")};
}

void createSchema(QSqlDatabase &db)
{
    inTransaction(db, [&] {
        // Schema tables, session tables and version go in together; since the version table is
        // created without IF NOT EXISTS, a second call on the same database fails and changes
        // nothing.
        for (const QString &statement : schemaStatements(db) + webSessionStatements())
            execute(db, statement);
        execute(db, createVersionTable);
        recordVersion(db);
    });
}

int schemaVersion(QSqlDatabase &db)
{
    const QStringList tables = db.tables();
    // PostgreSQL folds unquoted names to lower case, so NTRVERSAO is listed there as ntrversao and
    // an exact comparison would miss it.
    const auto has = [&](const QString &name) {
        return std::any_of(tables.begin(), tables.end(), [&](const QString &table) {
            return table.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    // Version 1 recorded no number, so it is recognised by its FILIAL table; a database with
    // neither table counts as 0, meaning no schema.
    if (!has(versionTable))
        return has(QStringLiteral("FILIAL")) ? 1 : 0;
    QSqlQuery query(db);
    // MAX returns one row even for an empty table; its null then reads as 0.
    if (!query.exec(QStringLiteral("SELECT MAX(NRVERSAO) FROM %1").arg(versionTable))
        || !query.next())
        throw DatabaseError(QStringLiteral("Não foi possível ler a versão do banco: %1")
                                .arg(query.lastError().text()));
    return query.value(0).toInt();
}

void upgradeSchema(QSqlDatabase &db)
{
    const int version = schemaVersion(db);
    // A newer database is refused before anything is written, because there are no steps for going
    // back.
    if (version > currentSchemaVersion)
        throw DatabaseError(QStringLiteral("O banco \"%1\" é da versão %2 do esquema, mais nova "
                                           "que a deste programa (%3): instale a versão do "
                                           "ntr-appserver que o criou ou uma mais nova.")
                                .arg(db.databaseName())
                                .arg(version)
                                .arg(currentSchemaVersion));
    if (version < 1)
        throw DatabaseError(QStringLiteral("O banco \"%1\" não tem as tabelas da Ficha de "
                                           "Paciente (crie-as com --criar-banco).")
                                .arg(db.databaseName()));
    if (version == currentSchemaVersion)
        return;
    // Step n brings version n to n + 1 and sits at index n - 1, so a database at version 1 starts
    // with index 0, which creates the version table that recordVersion() needs at the end. If a
    // step fails, the database keeps its old version and tables.
    inTransaction(db, [&] {
        for (int step = version; step < currentSchemaVersion; ++step)
            for (const QString &statement : upgradeSteps().at(step - 1))
                execute(db, statement);
        recordVersion(db);
    });
}

QStringList schemaTables()
{
    // The names keep the order of the schema text.
    QStringList tables;
    for (const TableSpec &table : schemaModel())
        tables.append(table.name);
    return tables;
}

} // namespace ntr::database
