#include "platform/db/dtmdbgeral.h"

#include "platform/core/errors.h"

#include <QSqlError>

namespace ntr {

namespace {
TdtmDBGeral *installedModule = nullptr;
} // namespace

TdtmDBGeral::TdtmDBGeral(const DatabaseConfig &config, const QString &connectionName)
    : m_connectionName(connectionName)
{
    openDatabase(config, m_connectionName, false);
}

TdtmDBGeral::~TdtmDBGeral()
{
    if (installedModule == this)
        installedModule = nullptr;
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase TdtmDBGeral::adcGeral() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

void TdtmDBGeral::reopen()
{
    QSqlDatabase db = adcGeral();
    db.close();
    if (!db.open())
        throw DatabaseError(QStringLiteral("Não foi possível abrir de novo o banco de dados: %1")
                                .arg(db.lastError().text()));
}

SqlDialect TdtmDBGeral::dialect() const
{
    return dialectOf(adcGeral().driverName());
}

SqlDialect TdtmDBGeral::dialectOf(const QString &driverName)
{
    if (driverName == QLatin1String("QOCI"))
        return SqlDialect::Oracle;
    if (driverName == QLatin1String("QODBC"))
        return SqlDialect::MsSql;
    if (driverName == QLatin1String("QIBASE"))
        return SqlDialect::InterBase;
    return SqlDialect::General;
}

TdtmDBGeral *dtmDBGeral()
{
    return installedModule;
}

void setDtmDBGeral(TdtmDBGeral *module)
{
    installedModule = module;
}

} // namespace ntr
