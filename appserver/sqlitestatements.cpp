/*
 * Runs a worker's reads directly on the SQLite handle that Qt opened, and writes the rows as JSON
 * without building Qt values for the common types. A call finds or prepares the statement by its
 * SQL text, wraps one run of it in an Execution that binds the values, then steps through the rows
 * while the packet writes them. The handle is fetched at first use, and the Portuguese collation
 * is registered on it then. Handle and cached statements belong to one opening of the connection,
 * so clear() must come before the connection closes.
 */
#include "appserver/sqlitestatements.h"

#include "appserver/packetjson.h"
#include "platform/core/errors.h"

#include <QCollator>
#include <QLocale>
#include <QSqlDriver>

#include <sqlite3.h>

namespace ntr::appserver {

namespace {

// SQLite gives the lengths in bytes and promises no terminator, so each view is built from a count
// of QChars: "Ana" arrives as 6 bytes and becomes 3.
int comparePortuguese(
    void *collator, int leftBytes, const void *left, int rightBytes, const void *right)
{
    // SQLITE_UTF16: the texts come in the machine's UTF-16, as QString holds them.
    return static_cast<const QCollator *>(collator)->compare(
        QStringView(static_cast<const QChar *>(left), leftBytes / qsizetype(sizeof(QChar))),
        QStringView(static_cast<const QChar *>(right), rightBytes / qsizetype(sizeof(QChar))));
}

// SQLite calls this when the connection closes or the collation is registered again, so nothing
// else may delete a collator once its registration has succeeded.
void deleteCollator(void *collator)
{
    delete static_cast<QCollator *>(collator);
}

DatabaseError failure(sqlite3 *handle, const QString &what)
{
    return DatabaseError(what.arg(QString::fromUtf8(sqlite3_errmsg(handle))));
}

/** Whether Qt Sql binds the value as NULL: a null text, blob or date counts as one. */
bool boundAsNull(const QVariant &value)
{
    // In Qt 6 a QVariant holding a null QString does not itself report isNull, so the content is
    // looked at too. QString() therefore becomes NULL, while an empty but non-null text stays a
    // text of zero length.
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.isNull() || static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return value.isNull() || static_cast<const QByteArray *>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QTime:
        return !value.toTime().isValid();
    default:
        return value.isNull();
    }
}

void bind(sqlite3_stmt *statement, int index, const QVariant &value)
{
    // As Qt's SQLite driver binds them, so a statement compares as it did through Qt Sql.
    if (boundAsNull(value)) {
        sqlite3_bind_null(statement, index);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // bytes dies on return, before the statement runs, so SQLITE_TRANSIENT makes SQLite take
        // its own copy; the text below needs the same.
        sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    case QMetaType::Int:
    case QMetaType::Bool:
        sqlite3_bind_int(statement, index, value.toInt());
        return;
    case QMetaType::Double:
        sqlite3_bind_double(statement, index, value.toDouble());
        return;
    case QMetaType::UInt:
    case QMetaType::LongLong:
        sqlite3_bind_int64(statement, index, value.toLongLong());
        return;
    // Texts and the types not named above, valid dates among them, go as their toString() text.
    // The length is in bytes: 5 QChars give 10.
    default: {
        const QString text = value.toString();
        sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * sizeof(QChar)),
                            SQLITE_TRANSIENT);
    }
    }
}

/** The value as Qt's SQLite driver reads it. */
QVariant driverValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_NULL:
        return QVariant(QMetaType::fromType<QString>());
    default:
        return QString(static_cast<const QChar *>(sqlite3_column_text16(statement, column)),
                       sqlite3_column_bytes16(statement, column) / qsizetype(sizeof(QChar)));
    }
}

// The type SQLite stored decides the path, since a column may hold another type than its field
// declares. An integer 3 in an Integer field is written at once; the same 3 in a Float field
// breaks out of the switch and goes through driverValue and appendValue, as blobs do.
void appendColumn(QByteArray &out, const PacketJson &packet, sqlite3_stmt *statement, int column)
{
    // The common cases straight from SQLite's own value; any other through the value Qt's
    // driver would have made.
    const FieldType type = packet.fields().at(column).type;
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        out += "null";
        return;
    case SQLITE_INTEGER:
        if (type == FieldType::Integer) {
            json::appendInteger(out, sqlite3_column_int64(statement, column));
            return;
        }
        break;
    case SQLITE_FLOAT:
        if (type == FieldType::Float) {
            json::appendDouble(out, sqlite3_column_double(statement, column));
            return;
        }
        break;
    case SQLITE_TEXT:
        if ((type == FieldType::String || type == FieldType::FixedString)
            && json::appendUtf8String(
                out, reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                sqlite3_column_bytes(statement, column)))
            return;
        break;
    }
    packet.appendValue(out, column, driverValue(statement, column));
}

} // namespace

/** One run of a prepared statement: bound when made, reset when done with. */
class SqliteStatements::Execution
{
public:
    Execution(sqlite3 *handle,
              sqlite3_stmt *statement,
              const QVariantList &values,
              const QVariantMap &named)
        : m_handle(handle)
        , m_statement(statement)
    {
        // A name used twice is one parameter to SQLite, so "a = :X OR b = :X" expects one value.
        // With positional or named values alone, an equal count and the index check below ensure
        // that no parameter keeps a value from an earlier run, which sqlite3_reset does not clear.
        const int expected = sqlite3_bind_parameter_count(statement);
        if (expected != values.size() + named.size())
            throw DatabaseError(
                QStringLiteral("Falha ao consultar o banco de dados: a consulta espera %1 "
                               "valores, recebeu %2.")
                    .arg(expected)
                    .arg(values.size() + named.size()));
        for (int i = 0; i < values.size(); ++i)
            bind(statement, i + 1, values.at(i));
        for (auto it = named.begin(); it != named.end(); ++it) {
            // The map's keys come without the colon, which SQLite counts as part of the name: NOME
            // is looked up as ":NOME". Index 0 means there is no such parameter.
            const int index
                = sqlite3_bind_parameter_index(statement, (':' + it.key()).toUtf8().constData());
            if (index == 0)
                throw DatabaseError(
                    QStringLiteral("Falha ao consultar o banco de dados: a consulta não tem o "
                                   "parâmetro %1.")
                        .arg(it.key()));
            bind(statement, index, it.value());
        }
    }
    // Ends the statement's read even if rows remain or writing them threw, and leaves the cached
    // statement ready for its next run.
    ~Execution() { sqlite3_reset(m_statement); }
    Execution(const Execution &) = delete;
    Execution &operator=(const Execution &) = delete;

    /** Steps to the next row; false after the last. Throws DatabaseError. */
    bool next()
    {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
            return true;
        if (result == SQLITE_DONE)
            return false;
        // Resetting after a failed step reports that step's error again, so sqlite3_errmsg still
        // has its message for failure().
        sqlite3_reset(m_statement);
        throw failure(m_handle, QStringLiteral("Falha ao consultar o banco de dados: %1"));
    }

private:
    sqlite3 *m_handle;
    sqlite3_stmt *m_statement;
};

void SqliteStatements::Finalize::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

SqliteStatements::SqliteStatements(QSqlDatabase db)
    : m_db(std::move(db))
{}

SqliteStatements::~SqliteStatements() = default;

// Forgets the handle with the statements, as a reopened connection has its own; the next handle()
// fetches that one and registers the collation on it. Pointers given out by prepared() are dead
// after this.
void SqliteStatements::clear()
{
    m_statements.clear();
    m_handle = nullptr;
}

sqlite3 *SqliteStatements::handle()
{
    if (!m_handle) {
        const QVariant handle = m_db.driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0
            || !*static_cast<sqlite3 *const *>(handle.constData()))
            throw DatabaseError(
                QStringLiteral("Falha ao conectar ao banco de dados: conexão SQLite fechada."));
        sqlite3 *opened = *static_cast<sqlite3 *const *>(handle.constData());
        // The connection owns its collator (each worker thread has its own connection) and
        // frees it when it closes.
        auto *collator = new QCollator(QLocale(QLocale::Portuguese, QLocale::Brazil));
        if (sqlite3_create_collation_v2(opened, portugueseCollation, SQLITE_UTF16, collator,
                                        comparePortuguese, deleteCollator)
            != SQLITE_OK) {
            // A failed registration does not call deleteCollator, so the collator still has to be
            // deleted here.
            delete collator;
            throw failure(opened, QStringLiteral("Falha ao preparar a ordem alfabética: %1"));
        }
        m_handle = opened;
    }
    return m_handle;
}

sqlite3_stmt *SqliteStatements::prepared(const QString &sql)
{
    // The exact SQL text is the key. The map owns the statement, and the pointer returned stays
    // good until clear().
    const auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second.get();
    sqlite3 *db = handle();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                           &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw failure(db, QStringLiteral("Falha ao preparar a consulta: %1"));
    }
    m_statements.emplace(sql, std::unique_ptr<sqlite3_stmt, Finalize>(statement));
    return statement;
}

QByteArray SqliteStatements::select(const PacketJson &packet,
                                    const QString &sql,
                                    const QVariantList &values,
                                    const QVariantMap &named)
{
    sqlite3_stmt *statement = prepared(sql);
    packet.requireColumns(sqlite3_column_count(statement));
    Execution execution(handle(), statement, values, named);
    // packet.write drives the run: the first function moves to the next row, the second writes
    // column i of that row. SQLite's column values last only until the next step, so they go into
    // out straight away.
    return packet.write(
        [&] { return execution.next(); },
        [&](QByteArray &out, qsizetype i) { appendColumn(out, packet, statement, int(i)); });
}

bool SqliteStatements::exists(const QString &sql, const QVariantList &values)
{
    sqlite3_stmt *statement = prepared(sql);
    Execution execution(handle(), statement, values, {});
    return execution.next();
}

void SqliteStatements::run(const QString &sql)
{
    Execution execution(handle(), prepared(sql), {}, {});
    execution.next();
}

void SqliteStatements::begin()
{
    // A plain BEGIN takes no lock and fixes no snapshot until the first read inside the
    // transaction.
    run(QStringLiteral("BEGIN"));
}

void SqliteStatements::end() noexcept
{
    // A failure inside may have closed the connection, and its transaction with it.
    if (!m_handle || sqlite3_get_autocommit(m_handle))
        return;
    try {
        run(QStringLiteral("COMMIT"));
    } catch (const DatabaseError &) {
        // The lock must not outlive the call: the connection goes, and its transaction.
        clear();
        // Copies of a QSqlDatabase share one connection, so the object m_db was copied from sees
        // it closed too and must open it before the next use.
        m_db.close();
    }
}

} // namespace ntr::appserver
