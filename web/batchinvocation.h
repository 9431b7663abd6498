#pragma once

#include "host/hostsettings.h"
#include "web/reportjob.h"

#include <QString>
#include <QStringList>

namespace ntr::web {

/**
 * How one report is asked of ntr-host --batch: in the job's private folder, a settings file
 * that names the gateway key file, the operator and the branch, and an owner-only file of the
 * criteria; the arguments name both files and the output (each as --option=value, so no value
 * is ever read as an option; no shell).
 */
class BatchInvocation
{
public:
    BatchInvocation(ntrhost::HostSettings server, QString gatewayKeyFile);

    /** Writes folder/ntr-host.ini and folder/criterios and returns the arguments; the output
     *  goes to folder too. */
    QStringList prepare(const ReportRequest &request, const QString &folder) const;

private:
    ntrhost::HostSettings m_settings;
    QString m_gatewayKeyFile;
};

} // namespace ntr::web
