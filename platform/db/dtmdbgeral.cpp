/*
 * Keeps a named QSqlDatabase connection per module and the two pointers, one shared and one per
 * thread, through which queries find a module. A module holds only the connection's name and looks
 * the connection up in Qt's registry at each use. The pointers own nothing, so a module must live
 * as long as it is installed.
 */
#include "platform/db/dtmdbgeral.h"

#include "platform/core/errors.h"

#include <QSqlError>

namespace ntr {

namespace {
TdtmDBGeral *installedModule = nullptr;
/** A thread's own module, for a program whose threads each keep a connection. */
thread_local TdtmDBGeral *threadModule = nullptr;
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
    if (threadModule == this)
        threadModule = nullptr;
    // The false argument keeps the lookup from opening a closed connection, and the temporary
    // handle is gone before removeDatabase needs it released.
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

TdtmDBGeral *dtmDBGeral()
{
    return threadModule ? threadModule : installedModule;
}

void setThreadDtmDBGeral(TdtmDBGeral *module)
{
    threadModule = module;
}

void setDtmDBGeral(TdtmDBGeral *module)
{
    installedModule = module;
}

} // namespace ntr
