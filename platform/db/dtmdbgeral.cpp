#include "platform/db/dtmdbgeral.h"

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

TdtmDBGeral *dtmDBGeral()
{
    return installedModule;
}

void setDtmDBGeral(TdtmDBGeral *module)
{
    installedModule = module;
}

} // namespace ntr
