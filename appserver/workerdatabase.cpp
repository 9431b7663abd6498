#include "appserver/workerdatabase.h"

#include "platform/host/errors.h"

#include <QSqlError>
#include <QSqlRecord>

namespace ntr::appserver {

namespace {

QVariant typed(const QVariant &value, FieldType type)
{
    if (value.isNull())
        return {};
    switch (type) {
    case FieldType::String:
    case FieldType::FixedString:
        return value.toString();
    case FieldType::Integer:
        return value.toLongLong();
    case FieldType::Float:
        return value.toDouble();
    case FieldType::DateTime:
        // Statements read date-times as text (WorkerDatabase::dt); a driver's own date-time
        // value is taken as it comes.
        if (value.typeId() == QMetaType::QDateTime)
            return value.toDateTime();
        return database::dateTimeFromDb(value);
    case FieldType::Blob:
        return value.toByteArray();
    }
    return {};
}

} // namespace

WorkerDatabase::WorkerDatabase(const database::DatabaseConfig &config, QString connectionName)
    : m_connectionName(std::move(connectionName))
    , m_db(database::openDatabase(config, m_connectionName, true))
    , m_dialect(database::dialectOf(m_db))
{}

WorkerDatabase::~WorkerDatabase()
{
    m_statements.clear();
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlQuery &WorkerDatabase::prepared(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return *it;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw DatabaseError(
            QStringLiteral("Falha ao preparar a consulta: %1").arg(query.lastError().text()));
    return *m_statements.insert(sql, query);
}

QSqlQuery &WorkerDatabase::run(const QString &sql, const std::function<void(QSqlQuery &)> &bind)
{
    // Any failure may have left the connection broken (the database server restarted, the
    // network cut): the connection is opened anew and, every statement only reading, tried
    // once more on it. A later call starts the same way, so the worker never stays broken.
    for (int attempt = 0;; ++attempt) {
        try {
            if (!m_db.isOpen() && !m_db.open())
                throw DatabaseError(QStringLiteral("Falha ao conectar ao banco de dados: %1")
                                        .arg(m_db.lastError().text()));
            QSqlQuery &query = prepared(sql);
            bind(query);
            if (query.exec())
                return query;
            throw DatabaseError(QStringLiteral("Falha ao consultar o banco de dados: %1")
                                    .arg(query.lastError().text()));
        } catch (const DatabaseError &) {
            m_statements.clear();
            m_db.close();
            if (attempt > 0)
                throw;
        }
    }
}

DataPacket WorkerDatabase::collect(const FieldDefs &fields, QSqlQuery &query)
{
    // A statement that does not yield exactly the declared columns would shift every value
    // after the gap into the wrong field, so it is refused rather than padded.
    if (query.record().count() != fields.size()) {
        query.finish();
        throw DatabaseError(
            QStringLiteral("A consulta devolveu %1 colunas, mas o pacote declara %2.")
                .arg(query.record().count())
                .arg(fields.size()));
    }
    DataPacket packet;
    packet.fields = fields;
    while (query.next()) {
        QVariantList row;
        row.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row.append(typed(query.value(i), fields.at(i).type));
        packet.rows.append(std::move(row));
    }
    query.finish();
    return packet;
}

DataPacket
WorkerDatabase::select(const FieldDefs &fields, const QString &sql, const QVariantList &values)
{
    return collect(fields, run(sql, [&](QSqlQuery &query) {
                       for (int i = 0; i < values.size(); ++i)
                           query.bindValue(i, values.at(i));
                   }));
}

DataPacket
WorkerDatabase::selectNamed(const FieldDefs &fields, const QString &sql, const QVariantMap &values)
{
    return collect(fields, run(sql, [&](QSqlQuery &query) {
                       for (auto it = values.begin(); it != values.end(); ++it)
                           query.bindValue(QLatin1Char(':') + it.key(), it.value());
                   }));
}

bool WorkerDatabase::exists(const QString &sql, const QVariantList &values)
{
    QSqlQuery &query = run(sql, [&](QSqlQuery &q) {
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
    });
    const bool found = query.next();
    query.finish();
    return found;
}

} // namespace ntr::appserver
