#pragma once

#include "platform/core/databaseconfig.h"
#include "platform/db/tadoibquery.h"
#include "platform/ntrclient_export.h"

#include <QSqlDatabase>
#include <QString>

namespace ntr {

/**
 * The host's shared database module: the one connection that the screens' queries run on.
 * The host creates it from its settings and installs it (setDtmDBGeral); queries reach it
 * through dtmDBGeral().
 */
class NTRCLIENT_EXPORT TdtmDBGeral
{
public:
    /** Adds the connection under connectionName and opens it; DatabaseError when it cannot. */
    explicit TdtmDBGeral(const DatabaseConfig &config,
                         const QString &connectionName = QStringLiteral("dtmDBGeral"));
    ~TdtmDBGeral();
    TdtmDBGeral(const TdtmDBGeral &) = delete;
    TdtmDBGeral &operator=(const TdtmDBGeral &) = delete;

    /** The shared connection. */
    QSqlDatabase adcGeral() const;
    /**
     * Closes the connection and opens it again: after the database server restarted, a
     * connection that was open stays broken. DatabaseError when it cannot be opened.
     */
    void reopen();

private:
    QString m_connectionName;
};

/** The calling thread's module, else the installed one, or nullptr when the host has none. */
NTRCLIENT_EXPORT TdtmDBGeral *dtmDBGeral();
/** Installs the host's module (not owned); nullptr uninstalls it. */
NTRCLIENT_EXPORT void setDtmDBGeral(TdtmDBGeral *module);
/**
 * Installs a module for the calling thread only (not owned), which dtmDBGeral() there prefers:
 * a database connection belongs to the thread that opened it. nullptr uninstalls it.
 */
NTRCLIENT_EXPORT void setThreadDtmDBGeral(TdtmDBGeral *module);

} // namespace ntr
