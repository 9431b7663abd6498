#pragma once

#include "host/hostsettings.h"
#include "web/reportjob.h"

#include <QString>
#include <QStringList>

namespace ntr::web {

/**
 * How one report is asked of ntr-host --batch: a settings file in the job's private folder
 * that names the gateway key file, the operator and the branch, and the argument list with
 * the criteria (each as --option=value, so no value is ever read as an option; no shell).
 */
class BatchInvocation
{
public:
    BatchInvocation(ntrhost::HostSettings server, QString gatewayKeyFile);

    /** Writes folder/ntr-host.ini and returns the arguments; the output goes to folder too. */
    QStringList prepare(const ReportRequest &request, const QString &folder) const;

private:
    ntrhost::HostSettings m_settings;
    QString m_gatewayKeyFile;
};

} // namespace ntr::web
