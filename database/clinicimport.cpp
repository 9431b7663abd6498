/*
 * Reads a folder of CSV files, one per table, and adds or updates their rows in the database by
 * primary key. The constructor parses and checks the files without touching a database;
 * checkReferences() then checks the rows against the database and each other; writeTo() repeats
 * that check and writes the tables in one transaction. Each stage gathers its problems and throws
 * them together. A row holds its values in the order of the file's columns, and the texts made by
 * keyOf() tie rows to one another and to the database.
 */
#include "database/clinicimport.h"

#include "database/csvfile.h"
#include "database/database.h"
#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <optional>

namespace ntr::database {

namespace {

/** Problems found so far; all of them are reported at once. */
class Problems
{
public:
    // Joins the two parts with nothing between them, so the punctuation has to be in one of them:
    // callers that pass a bare file name begin the message with ": " or ", ".
    void add(const QString &where, const QString &what) { m_items.append(where + what); }
    void add(const QString &file, int line, const QString &column, const QString &what)
    {
        add(QStringLiteral("%1, linha %2, coluna %3: ").arg(file).arg(line).arg(column), what);
    }
    /** Throws DataError listing the problems, the first hundred in full. */
    void throwIfAny() const
    {
        if (m_items.isEmpty())
            return;
        constexpr int shown = 100;
        QStringList text = m_items.mid(0, shown);
        // With 130 problems the message lists 100 and ends with "... e mais 30 problema(s).".
        if (m_items.size() > shown)
            text.append(QStringLiteral("... e mais %1 problema(s).").arg(m_items.size() - shown));
        throw DataError(QStringLiteral("Nada foi importado; corrija e importe de novo:\n")
                        + text.join(QLatin1Char('\n')));
    }

private:
    QStringList m_items;
};

QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Counts code points and not UTF-16 units: the second half of a surrogate pair is skipped, so an
// emoji with size() 2 counts as one character against the column's size.
int characters(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text.at(i).isLowSurrogate())
            ++count;
    return count;
}

/**
 * dd/mm/aaaa, dd/mm/aaaa hh:mm or dd/mm/aaaa hh:mm:ss (with ",zzz" milliseconds, as an export
 * writes a time that has them) as the database's wall-time text.
 */
std::optional<QString> dateTimeValue(const QString &text)
{
    // The optional groups are nested: seconds need hours and minutes, and milliseconds need
    // seconds. Day, month and hour may have one digit.
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{1,2})/(\\d{1,2})/(\\d{4})(?: (\\d{1,2}):(\\d{2})(?::(\\d{2})(?:,(\\d{3}))?)?)?$"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // For "5/3/2024 9:05" this gives 5 March 2024, 09:05:00.000: a group that did not take part is
    // empty, and toInt() makes it 0.
    const QDate date(match.captured(3).toInt(), match.captured(2).toInt(),
                     match.captured(1).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).toInt(), match.captured(7).toInt());
    // The pattern checks only the shape; 31/02/2024 and 24:00 pass it and are refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // UTC has no daylight saving, so every wall time exists and is kept as written. In a local
    // zone an hour skipped by a clock change could be shifted.
    return dateTimeToDb(QDateTime(date, time, Qt::UTC));
}

/** A value of the file as bound for its column, or the reason it cannot be. */
struct Converted
{
    QVariant value;
    // Empty when value can be used; a null value with no problem is a blank that the column
    // allows.
    QString problem;
};

/** written as the column's value; wasQuoted: "" is an empty text, an empty field none. */
Converted convert(const QString &written, bool wasQuoted, const ColumnSpec &column)
{
    const bool textual = column.kind == ColumnKind::Text || column.kind == ColumnKind::Bytes;
    // Spaces around a number or a date are dropped, but those of a text belong to it: two spaces
    // are a value in a text column and a blank in a number column.
    const QString text = textual ? written : written.trimmed();
    // A quoted empty text satisfies even a required column, since it is not null. The values are
    // built from "" because a default QString or QByteArray would be null.
    if (text.isEmpty() && wasQuoted && textual)
        return {column.kind == ColumnKind::Text ? QVariant(QStringLiteral(""))
                                                : QVariant(QByteArray("")),
                {}};
    // Quoted empty fields of number and date columns also end up here, as blanks.
    if (text.isEmpty()) {
        if (column.required)
            return {{},
                    textual ? QStringLiteral("valor obrigatório em branco (um texto vazio se "
                                             "escreve \"\")")
                            : QStringLiteral("valor obrigatório em branco")};
        return {};
    }
    switch (column.kind) {
    case ColumnKind::Text: {
        const int length = characters(text);
        // Checked here so that the message can give the file's line and column. The text is cut to
        // 40 units in the message only.
        if (length > column.size)
            return {
                {},
                QStringLiteral("texto de %1 caracteres, o máximo é %2: %3")
                    .arg(length)
                    .arg(column.size)
                    .arg(quoted(text.size() > 40 ? text.left(40) + QStringLiteral("...") : text))};
        return {text, {}};
    }
    case ColumnKind::Bytes:
        return {text.toUtf8(), {}};
    case ColumnKind::DateTime:
        if (const auto value = dateTimeValue(text))
            return {*value, {}};
        return {{},
                QStringLiteral("data inválida %1 (use dd/mm/aaaa ou dd/mm/aaaa hh:mm)")
                    .arg(quoted(text))};
    case ColumnKind::Integer: {
        // At most nine digits, so toInt() cannot overflow: 999999999 is below the limit of
        // 2147483647. Ten digits are refused, even where the number would fit.
        static const QRegularExpression shape(QStringLiteral("^-?\\d{1,9}$"));
        if (shape.match(text).hasMatch())
            return {text.toInt(), {}};
        return {{}, QStringLiteral("número inteiro inválido %1").arg(quoted(text))};
    }
    case ColumnKind::Real: {
        // Takes plain decimals with a comma: "1234,5" becomes 1234.5, while "1.234,5" and "1e3"
        // are refused. The digit limits leave room for the export, which writes no exponent: 1e300
        // alone takes 301 digits.
        static const QRegularExpression shape(QStringLiteral("^-?\\d{1,310}(,\\d{1,330})?$"));
        if (shape.match(text).hasMatch())
            return {QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(), {}};
        return {{},
                QStringLiteral("número inválido %1 (vírgula decimal, sem separador de milhar: "
                               "1234,5)")
                    .arg(quoted(text))};
    }
    }
    return {};
}

/** The key of a row over the given columns as one text; empty when one of them is null. */
QString keyOf(const ClinicImport::Table &table, const QVariantList &row, const QStringList &names)
{
    // The separator is a control character, so that the pairs ("1", "23") and ("12", "3") give
    // different keys.
    QStringList parts;
    for (const QString &name : names) {
        qsizetype index = -1;
        // A file may have its columns in any order, so the position is looked up in the file's own
        // list and not in the schema.
        for (qsizetype i = 0; i < table.columns.size(); ++i)
            if (table.columns.at(i)->name == name)
                index = i;
        if (index < 0 || row.at(index).isNull())
            return {};
        parts.append(row.at(index).toString());
    }
    return parts.join(QChar(0x1f));
}

// True only if the names are columns of the table and the file brings them too. Callers can
// therefore ask it of tables that do not have such a column at all.
bool hasColumns(const ClinicImport::Table &table, const QStringList &names)
{
    for (const QString &name : names)
        if (!table.spec->column(name)
            || std::none_of(table.columns.begin(), table.columns.end(),
                            [&](const ColumnSpec *c) { return c->name == name; }))
            return false;
    return true;
}

// Adds what it finds to problems instead of throwing, so that one bad file does not hide the
// errors of the others. A table returned after a problem may be empty or lack rows; the
// constructor throws before such a table is used.
ClinicImport::Table
readTable(const QString &path, const QString &fileName, const TableSpec &spec, Problems &problems)
{
    ClinicImport::Table table;
    table.spec = &spec;
    table.fileName = fileName;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problems.add(fileName, QStringLiteral(": não pôde ser lido (%1)").arg(file.errorString()));
        return table;
    }
    QList<CsvRecord> records;
    try {
        records = parseCsv(file.readAll(), fileName);
    } catch (const DataError &e) {
        // parseCsv() was given the file name, so its message goes on with nothing put in front.
        problems.add(QString(), e.message());
        return table;
    }
    if (records.isEmpty()) {
        problems.add(fileName,
                     QStringLiteral(": arquivo vazio, sem a linha dos nomes das colunas"));
        return table;
    }
    const CsvRecord &heading = records.first();
    bool headingOk = true;
    for (const QString &written : heading.fields) {
        const QString name = written.trimmed();
        const ColumnSpec *column = spec.column(name);
        if (name.isEmpty()) {
            problems.add(fileName,
                         QStringLiteral(", linha %1: coluna %2 sem nome no cabeçalho (apague as "
                                        "colunas vazias da planilha antes de salvar)")
                             .arg(heading.line)
                             .arg(table.columns.size() + 1));
            headingOk = false;
        } else if (!column) {
            QStringList known;
            for (const ColumnSpec &c : spec.columns)
                known.append(c.name);
            problems.add(fileName, heading.line, quoted(name),
                         QStringLiteral("coluna desconhecida em %1 (as colunas são %2)")
                             .arg(spec.name, known.join(QLatin1String(", "))));
            headingOk = false;
        } else if (table.columns.contains(column)) {
            problems.add(fileName, heading.line, column->name,
                         QStringLiteral("coluna repetida no cabeçalho"));
            headingOk = false;
        }
        // Appended even when null, so that the list keeps the position of each heading for the
        // messages that follow. A null always comes with headingOk false, and the list is then
        // cleared before the rows are read.
        table.columns.append(column);
    }
    // Key columns must be in the heading even if the schema does not mark them as required,
    // because rows are matched by them. Other columns may be left out; an update then keeps what
    // the database holds.
    for (const ColumnSpec &column : spec.columns)
        if ((column.required || spec.primaryKey.contains(column.name))
            && !table.columns.contains(&column)) {
            problems.add(fileName, heading.line, column.name,
                         QStringLiteral("coluna obrigatória ausente do cabeçalho"));
            headingOk = false;
        }
    if (!headingOk) {
        table.columns.clear();
        return table;
    }
    QHash<QString, int> keyLines;
    for (qsizetype r = 1; r < records.size(); ++r) {
        const CsvRecord &record = records.at(r);
        // With a value too many or too few it is unknown which column each one belongs to, so the
        // row is not converted at all.
        if (record.fields.size() != table.columns.size()) {
            problems.add(fileName,
                         QStringLiteral(", linha %1: %2 valor(es), o cabeçalho tem %3 colunas")
                             .arg(record.line)
                             .arg(record.fields.size())
                             .arg(table.columns.size()));
            continue;
        }
        QVariantList row;
        bool rowOk = true;
        for (qsizetype c = 0; c < table.columns.size(); ++c) {
            const ColumnSpec &column = *table.columns.at(c);
            const Converted converted = convert(record.fields.at(c), record.quoted.at(c), column);
            if (!converted.problem.isEmpty()) {
                problems.add(fileName, record.line, column.name, converted.problem);
                rowOk = false;
            }
            // Appended even after a problem, so that the remaining values keep the index of their
            // column; the row itself is dropped below.
            row.append(converted.value);
        }
        if (!rowOk)
            continue;
        const QString key = keyOf(table, row, spec.primaryKey);
        if (const auto seen = keyLines.constFind(key); seen != keyLines.cend()) {
            problems.add(fileName, QStringLiteral(", linha %1: a chave (%2) repete a da linha %3")
                                       .arg(record.line)
                                       .arg(spec.primaryKey.join(QLatin1String(", ")))
                                       .arg(*seen));
            continue;
        }
        keyLines.insert(key, record.line);
        // lines and rows grow together: the same index gives a row and its line in the file, which
        // later messages rely on.
        table.lines.append(record.line);
        table.rows.append(row);
    }
    return table;
}

/** The statement that adds or updates rowCount rows of table by their key. */
QString upsertStatement(const ClinicImport::Table &table, qsizetype rowCount)
{
    QStringList names;
    QStringList updates;
    // For key column A, another column B and two rows the statement is INSERT INTO T (A,B) VALUES
    // (?,?),(?,?) ON CONFLICT (A) DO UPDATE SET B = excluded.B. Columns absent from the file are
    // not named, so an existing row keeps them.
    for (const ColumnSpec *column : table.columns) {
        names.append(column->name);
        if (!table.spec->primaryKey.contains(column->name))
            updates.append(QStringLiteral("%1 = excluded.%1").arg(column->name));
    }
    const QString row = QLatin1Char('(')
                        + QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(','))
                        + QLatin1Char(')');
    // A file with key columns only has nothing to update, and UPDATE SET needs at least one
    // assignment; DO NOTHING then leaves existing rows as they are.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3 ON CONFLICT (%4) DO %5")
        .arg(table.spec->name, names.join(QLatin1Char(',')),
             QStringList(rowCount, row).join(QLatin1Char(',')),
             table.spec->primaryKey.join(QLatin1Char(',')),
             updates.isEmpty() ? QStringLiteral("NOTHING")
                               : QStringLiteral("UPDATE SET ") + updates.join(QLatin1Char(',')));
}

/**
 * Writes the rows of table in statements of many rows each: one round trip to a database
 * server per batch, not per row. A key is never twice in one file, so never twice in a batch.
 */
void writeRows(QSqlDatabase &db, const ClinicImport::Table &table)
{
    constexpr qsizetype valuesPerStatement = 2000; // far below either database's limit
    const qsizetype perRow = table.columns.size();
    // With 30 columns a batch is 66 rows, or 1980 values. The lower bound of 1 keeps the loop
    // moving even for a table wider than the limit.
    const qsizetype batch = std::max<qsizetype>(1, valuesPerStatement / perRow);
    QSqlQuery query(db);
    qsizetype prepared = 0; // rows of the statement query holds
    for (qsizetype first = 0; first < table.rows.size(); first += batch) {
        const qsizetype count = std::min(batch, table.rows.size() - first);
        // The statement depends only on the number of rows, so it is prepared again just when that
        // changes: 150 rows in batches of 66 go as 66, 66 and 18, with two preparations.
        if (count != prepared) {
            if (!query.prepare(upsertStatement(table, count)))
                throw DatabaseError(QStringLiteral("Não foi possível preparar a gravação de %1: %2")
                                        .arg(table.spec->name, query.lastError().text()));
            prepared = count;
        }
        // Placeholders are numbered through the whole statement, row after row: with 30 columns,
        // column 4 of row 2 is position 64, all counted from 0.
        for (qsizetype r = 0; r < count; ++r)
            for (qsizetype c = 0; c < perRow; ++c)
                query.bindValue(int(r * perRow + c), table.rows.at(first + r).at(c));
        // The database refuses the batch as a whole, so the message can give only the range of its
        // lines. The rows of earlier batches are undone by the rollback in writeTo().
        if (!query.exec())
            throw DatabaseError(QStringLiteral("%1, linhas %2 a %3: o banco recusou a gravação "
                                               "(%4); nada foi importado.")
                                    .arg(table.fileName)
                                    .arg(table.lines.at(first))
                                    .arg(table.lines.at(first + count - 1))
                                    .arg(query.lastError().text()));
    }
}

/** The keys over columns of the rows table already holds in db, as keyOf() writes them. */
QSet<QString> keysInDatabase(QSqlDatabase &db, const TableSpec &table, const QStringList &columns)
{
    // Dates are read as text through the dialect's expression, because keyOf() sees them as the
    // text that dateTimeValue() made. Without it, equal dates could give different keys. Every
    // name in columns must be a column of table.
    QStringList selected;
    for (const QString &name : columns)
        selected.append(table.column(name)->kind == ColumnKind::DateTime
                            ? dateTimeText(dialectOf(db), name)
                            : name);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(
            QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QLatin1Char(',')), table.name)))
        throw DatabaseError(QStringLiteral("Não foi possível ler %1 do banco: %2")
                                .arg(table.name, query.lastError().text()));
    QSet<QString> keys;
    while (query.next()) {
        QStringList parts;
        for (int i = 0; i < columns.size(); ++i)
            parts.append(query.value(i).toString());
        keys.insert(parts.join(QChar(0x1f)));
    }
    return keys;
}

} // namespace

/**
 * A branch whose patient codes the screen pads to 12 digits (PARADIETO.IDAJUSTAPACI "S") never
 * finds a patient stored under a shorter code of digits: such a code is a problem.
 */
static void
checkPatientCodes(QSqlDatabase &db, const QList<ClinicImport::Table> &tables, Problems &problems)
{
    // The branches whose patient codes the screen pads to 12 digits, as the database has them
    // and as this import leaves them.
    QHash<QString, bool> padded;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT CDFILIAL, IDAJUSTAPACI FROM PARADIETO")))
        throw DatabaseError(QStringLiteral("Não foi possível ler PARADIETO do banco: %1")
                                .arg(query.lastError().text()));
    while (query.next())
        padded.insert(query.value(0).toString(), query.value(1).toString() == u"S");
    // Runs after the database has been read, because insert() replaces the value already there:
    // the import's own setting wins. A file without IDAJUSTAPACI leaves the database's setting in
    // force.
    for (const ClinicImport::Table &table : tables)
        if (table.spec->name == u"PARADIETO" && hasColumns(table, {QStringLiteral("IDAJUSTAPACI")}))
            for (const QVariantList &row : table.rows)
                padded.insert(keyOf(table, row, {QStringLiteral("CDFILIAL")}),
                              keyOf(table, row, {QStringLiteral("IDAJUSTAPACI")}) == u"S");
    // Twelve digits are already complete, and a code with any other character is not taken for a
    // short one. For "123" the message proposes "000000000123".
    static const QRegularExpression shortDigits(QStringLiteral("^\\d{1,11}$"));
    const QStringList columns{QStringLiteral("CDFILIAL"), QStringLiteral("CDPACIENTE")};
    for (const ClinicImport::Table &table : tables) {
        if (!hasColumns(table, columns))
            continue;
        for (qsizetype r = 0; r < table.rows.size(); ++r) {
            // A branch that is in neither the database nor the files gives false from padded, so
            // its codes are not checked here.
            const QString branch = keyOf(table, table.rows.at(r), {columns.first()});
            const QString code = keyOf(table, table.rows.at(r), {columns.last()});
            if (padded.value(branch) && shortDigits.match(code).hasMatch())
                problems.add(table.fileName, table.lines.at(r), columns.last(),
                             QStringLiteral("a filial %1 completa os códigos de paciente com "
                                            "zeros, então '%2' nunca seria encontrado: escreva "
                                            "'%3'")
                                 .arg(branch, code, code.rightJustified(12, QLatin1Char('0'))));
        }
    }
}

// A missing folder ends the import at once; other problems are collected over all files and thrown
// together. m_tables is filled only when there are none.
ClinicImport::ClinicImport(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw DataError(QStringLiteral("A pasta %1 não foi encontrada.").arg(folder));
    Problems problems;
    QHash<QString, QString> fileOfTable;
    QHash<QString, Table> read;
    QStringList expected;
    for (const TableSpec &spec : schemaModel())
        expected.append(spec.name + QStringLiteral(".csv"));
    // Sorted by name, so that the order of the messages, and which of two files for one table is
    // refused, do not depend on the file system.
    const QStringList files = dir.entryList({QStringLiteral("*.csv"), QStringLiteral("*.CSV")},
                                            QDir::Files, QDir::Name);
    for (const QString &fileName : files) {
        // Drops the four characters of the extension and ignores case: "paradieto.csv" is read as
        // PARADIETO.
        const QString table = fileName.chopped(4).toUpper();
        const auto spec = std::find_if(schemaModel().begin(), schemaModel().end(),
                                       [&](const TableSpec &t) { return t.name == table; });
        if (spec == schemaModel().end()) {
            problems.add(fileName,
                         QStringLiteral(": não há tabela %1; cada arquivo tem o nome de uma "
                                        "tabela (%2)")
                             .arg(table, expected.join(QLatin1String(", "))));
            continue;
        }
        // Where file names are case-sensitive, "PARADIETO.csv" and "paradieto.csv" can lie side by
        // side; the first by name is read and the second reported.
        if (fileOfTable.contains(table)) {
            problems.add(
                fileName,
                QStringLiteral(": a tabela %1 já vem de %2").arg(table, fileOfTable.value(table)));
            continue;
        }
        fileOfTable.insert(table, fileName);
        read.insert(table, readTable(dir.filePath(fileName), fileName, *spec, problems));
    }
    if (files.isEmpty())
        problems.add(folder, QStringLiteral(": nenhum arquivo .csv na pasta (um por tabela: %1)")
                                 .arg(expected.join(QLatin1String(", "))));
    problems.throwIfAny();
    // Takes the tables in the order of the schema and not of the file names; writeTo() writes them
    // in this order.
    for (const TableSpec &spec : schemaModel())
        if (read.contains(spec.name))
            m_tables.append(read.value(spec.name));
}

// Checks that each foreign key points to a row that is in the database or comes with this import.
// It only reads, and a caller may run it without writing.
void ClinicImport::checkReferences(QSqlDatabase &db) const
{
    Problems problems;
    // Several tables refer to the same keys (every section of a consultation to CONSPACI's):
    // each set is read from the database once.
    QHash<QString, QSet<QString>> knownKeys;
    for (const Table &table : m_tables) {
        for (const ForeignKeySpec &foreign : table.spec->foreignKeys) {
            if (!hasColumns(table, foreign.columns))
                continue; // left out: the database keeps its value
            // foreign.table has to name a table of schemaModel(), as the known keys are read
            // through its description.
            const auto target
                = std::find_if(schemaModel().begin(), schemaModel().end(),
                               [&](const TableSpec &t) { return t.name == foreign.table; });
            // The referenced columns are part of the name, because two foreign keys may point to
            // one table through different columns and then need different sets.
            const QString keyName = foreign.table + QLatin1Char(':')
                                    + foreign.referencedColumns.join(QLatin1Char(','));
            auto known = knownKeys.find(keyName);
            if (known == knownKeys.end()) {
                known = knownKeys.insert(keyName,
                                         keysInDatabase(db, *target, foreign.referencedColumns));
                // Rows of this import count as present, so a row and the one it refers to can
                // arrive together. If that file lacks a referenced column, keyOf() adds an empty
                // text, which does no harm: empty keys are skipped before the lookup.
                for (const Table &other : m_tables)
                    if (other.spec == &*target)
                        for (const QVariantList &row : other.rows)
                            known->insert(keyOf(other, row, foreign.referencedColumns));
            }
            for (qsizetype r = 0; r < table.rows.size(); ++r) {
                const QString key = keyOf(table, table.rows.at(r), foreign.columns);
                // The key is empty when one of its columns is null: the row then refers to
                // nothing, and SQL by default does not check such a reference either.
                if (key.isEmpty() || known->contains(key))
                    continue;
                // The control character between the parts cannot be read in a message, so a key of
                // "0001" and "55" is shown as '0001/55'.
                QString shown = key;
                shown.replace(QChar(0x1f), QLatin1Char('/'));
                problems.add(table.fileName, table.lines.at(r),
                             foreign.columns.join(QLatin1String(", ")),
                             QStringLiteral("%1 não está em %2 (nem em %2.csv nem no banco)")
                                 .arg(quoted(shown), foreign.table));
            }
        }
    }
    // Adds to the same list, so wrong references and short patient codes are reported in one go.
    checkPatientCodes(db, m_tables, problems);
    problems.throwIfAny();
}

QList<ImportedFile> ClinicImport::writeTo(QSqlDatabase &db) const
{
    // Runs before the transaction begins: bad references throw with nothing written and nothing to
    // roll back.
    checkReferences(db);
    if (!db.transaction())
        throw DatabaseError(QStringLiteral("Não foi possível iniciar a transação no banco: %1")
                                .arg(db.lastError().text()));
    QList<ImportedFile> written;
    try {
        for (const Table &table : m_tables) {
            writeRows(db, table);
            // Counts the rows of the file, whether they were added, updated or left as they were.
            written.append({table.fileName, table.spec->name, int(table.rows.size())});
        }
    } catch (...) {
        // Undoes the tables already written, whatever was thrown, and passes the same exception on
        // to the caller.
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // Read before the rollback, which may replace the connection's last error.
        const QString reason = db.lastError().text();
        db.rollback();
        throw DatabaseError(
            QStringLiteral("O banco não gravou a importação (%1); nada foi importado.")
                .arg(reason));
    }
    return written;
}

} // namespace ntr::database
