#pragma once

#include "platform/db/tadoibquery.h"

#include <QSqlDatabase>
#include <QString>

QT_BEGIN_NAMESPACE
class QSettings;
QT_END_NAMESPACE

namespace ntr {

/**
 * The host's shared database module: the one connection that the screens' queries run on.
 * The host creates it from its settings and installs it (setDtmDBGeral); queries reach it
 * through dtmDBGeral().
 */
class TdtmDBGeral
{
public:
    /** Where the database is. No password: a server database takes it from PGPASSFILE or the
     *  driver's own means, never from the settings file. */
    struct Settings
    {
        QString driver = QStringLiteral("QSQLITE"); ///< Qt Sql driver: QSQLITE, QPSQL, ...
        QString databaseName;                       ///< database name, or the SQLite file
        QString host;
        int port = -1; ///< -1: the driver's default
        QString user;

        /** An SQLite database file. */
        static Settings sqliteFile(const QString &path);
        /** Reads banco/driver, banco/nome, banco/host, banco/porta and banco/usuario. */
        static Settings fromSettings(QSettings &settings);
    };

    /** Adds the connection under connectionName and opens it; DatabaseError when it cannot. */
    explicit TdtmDBGeral(const Settings &settings,
                         const QString &connectionName = QStringLiteral("dtmDBGeral"));
    ~TdtmDBGeral();
    TdtmDBGeral(const TdtmDBGeral &) = delete;
    TdtmDBGeral &operator=(const TdtmDBGeral &) = delete;

    /** The shared connection. */
    QSqlDatabase adcGeral() const;
    /** The statement variant that fits the database in use. */
    SqlDialect dialect() const;

    /** QSQLITE and QPSQL run the general variant; QOCI Oracle, QODBC MsSql, QIBASE InterBase. */
    static SqlDialect dialectOf(const QString &driverName);

private:
    QString m_connectionName;
};

/** The installed shared database module, or nullptr when the host has none. */
TdtmDBGeral *dtmDBGeral();
/** Installs the host's module (not owned); nullptr uninstalls it. */
void setDtmDBGeral(TdtmDBGeral *module);

} // namespace ntr
