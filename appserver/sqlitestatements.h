#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace ntr::appserver {

class PacketJson;

/**
 * The statements of a worker's SQLite connection, prepared once on the connection's own
 * handle and kept, with their rows written as JSON straight from SQLite's values: Qt Sql
 * would describe a statement's columns anew at each execution and copy every value into a
 * QVariant first. A value is taken as Qt's SQLite driver takes it (an integer, a double, a
 * text, a blob), so the answer's text is the same. Every statement is finalised before the
 * connection closes (clear()); lives on the connection's thread. The connection gets the
 * collation portugueseCollation.
 */
class SqliteStatements
{
public:
    /**
     * The collation every connection gets: Brazilian Portuguese order, accents and case after
     * the letters ("Fábio" before "Francisca", "Márcia" before "Maria").
     */
    static constexpr const char *portugueseCollation = "NTR_PT_BR";

    explicit SqliteStatements(QSqlDatabase db);
    ~SqliteStatements();
    SqliteStatements(const SqliteStatements &) = delete;
    SqliteStatements &operator=(const SqliteStatements &) = delete;

    /** Finalises every statement; the next use prepares them again on the connection. */
    void clear();

    /**
     * Runs sql with positional values or named ones (":NAME") and returns its rows as the
     * packet's JSON text, one column per field. Throws DatabaseError.
     */
    QByteArray select(const PacketJson &packet,
                      const QString &sql,
                      const QVariantList &values,
                      const QVariantMap &named = {});
    /** Whether sql with the values yields a row. Throws DatabaseError. */
    bool exists(const QString &sql, const QVariantList &values);

    /** Starts a read transaction. Throws DatabaseError. */
    void begin();
    /** Ends it, if the connection still has one open; never throws. */
    void end() noexcept;

private:
    struct Finalize
    {
        void operator()(sqlite3_stmt *statement) const;
    };
    class Execution;

    sqlite3 *handle();
    sqlite3_stmt *prepared(const QString &sql);
    void run(const QString &sql);

    QSqlDatabase m_db;
    sqlite3 *m_handle = nullptr;
    std::unordered_map<QString, std::unique_ptr<sqlite3_stmt, Finalize>> m_statements;
};

} // namespace ntr::appserver
