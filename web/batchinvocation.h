#pragma once

#include "host/hostsettings.h"
#include "web/reportjob.h"

#include <QString>
#include <QStringList>

namespace ntr::web {

/**
 * How reports are asked of ntr-host's warm workers (--batch --trabalhador): a settings file in
 * the workers' private folder that names the server, the gateway key file and the database;
 * and for each report one JSON line down a worker's pipe with the operator, the criteria and
 * the file to write. No criterion is ever on a command line, and no shell is involved.
 */
class BatchInvocation
{
public:
    BatchInvocation(ntrhost::HostSettings server, QString gatewayKeyFile);

    /** Writes folder/ntr-host.ini and returns the workers' arguments. */
    QStringList workerArguments(const QString &folder) const;
    /** The line that asks a worker for request, its file going into folder. */
    QByteArray jobLine(const ReportRequest &request, const QString &folder) const;

private:
    ntrhost::HostSettings m_settings;
    QString m_gatewayKeyFile;
};

} // namespace ntr::web
