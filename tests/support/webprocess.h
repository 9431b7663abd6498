#pragma once

#include "tests/support/appserverprocess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ntr::test {

/** Runs a program to its end; true when it exits 0. output receives its standard output. */
bool runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

/** The PDF's text by pdftotext, the moment of printing left out: two runs differ only there. */
QString pdfText(const QString &pdf);

/**
 * The real ntr-web over HTTPS (a throwaway self-signed certificate for 127.0.0.1) in front of
 * the real ntr-appserver over the demo data, with a gateway key WEB01 and the same password
 * for NUTRI01 (branches 0001 and 0002) and RECEP02 (0001 only); it renders with the real
 * ntr-host. Both stop with this object.
 */
class WebProcess
{
public:
    /** webLines: settings of the test's own, added to the section [web]. */
    WebProcess(const QByteArray &password,
               int maxReports,
               int queue,
               const QByteArray &webLines = {});
    ~WebProcess();
    WebProcess(const WebProcess &) = delete;
    WebProcess &operator=(const WebProcess &) = delete;

    /** Why it could not be started; empty when it runs. */
    const QString &problem() const { return m_problem; }
    int port() const { return m_port; }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    /** ntr-host settings for NUTRI01 with the operator's own key, for the batch run directly. */
    QString hostSettingsPath() const { return path(QStringLiteral("ntr-host.ini")); }
    QString auditTrail() const { return m_server.auditTrail(); }
    /** What ntr-web wrote to its log (standard error) so far. */
    QString log() const;
    /** The certificate and key ntr-web serves, in one PEM file, as HAProxy takes them. */
    QString certificateAndKey() const;

private:
    void writeSettings(int maxReports, int queue, const QByteArray &webLines);
    void start();

    QTemporaryDir m_dir;
    AppServerProcess m_server;
    QString m_gatewayKey;
    QProcess m_web;
    QString m_problem;
    int m_port = 0;
};

} // namespace ntr::test
