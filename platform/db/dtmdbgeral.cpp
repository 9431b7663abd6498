#include "platform/db/dtmdbgeral.h"

#include "platform/host/errors.h"

#include <QSettings>
#include <QSqlError>

namespace ntr {

namespace {
TdtmDBGeral *installedModule = nullptr;
} // namespace

TdtmDBGeral::Settings TdtmDBGeral::Settings::sqliteFile(const QString &path)
{
    Settings result;
    result.databaseName = path;
    return result;
}

TdtmDBGeral::Settings TdtmDBGeral::Settings::fromSettings(QSettings &settings)
{
    Settings result;
    result.driver = settings.value(QStringLiteral("banco/driver"), result.driver).toString();
    result.databaseName = settings.value(QStringLiteral("banco/nome")).toString();
    result.host = settings.value(QStringLiteral("banco/host")).toString();
    result.port = settings.value(QStringLiteral("banco/porta"), result.port).toInt();
    result.user = settings.value(QStringLiteral("banco/usuario")).toString();
    return result;
}

TdtmDBGeral::TdtmDBGeral(const Settings &settings, const QString &connectionName)
    : m_connectionName(connectionName)
{
    if (!QSqlDatabase::isDriverAvailable(settings.driver)) {
        throw DatabaseError(QStringLiteral("O driver de banco de dados \"%1\" não está instalado.")
                                .arg(settings.driver));
    }
    QSqlDatabase database = QSqlDatabase::addDatabase(settings.driver, m_connectionName);
    database.setDatabaseName(settings.databaseName);
    if (!settings.host.isEmpty())
        database.setHostName(settings.host);
    if (settings.port > 0)
        database.setPort(settings.port);
    if (!settings.user.isEmpty())
        database.setUserName(settings.user);
    if (!database.open()) {
        const QString reason = database.lastError().text();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw DatabaseError(QStringLiteral("Não foi possível abrir o banco de dados \"%1\": %2")
                                .arg(settings.databaseName, reason));
    }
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
