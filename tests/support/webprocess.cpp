/*
 * Sets up and runs a complete web server for a test, with its files in a temporary folder. The
 * constructor works in a fixed order: application server, static page, certificate, gateway key,
 * settings, passwords, then start(), each step using what the earlier ones left on disk. The first
 * step that fails puts its reason in m_problem and skips the rest, so a test looks at problem()
 * before it uses port(). The helpers for running tools and reading PDFs serve tests directly too.
 */
#include "tests/support/webprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace ntr::test {

using namespace Qt::StringLiterals;

bool runTool(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.start(program, arguments);
    // After two minutes without an end, output is left untouched and the QProcess destructor kills
    // the program. One that could not be started also gives false here.
    if (!process.waitForFinished(120000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString pdfText(const QString &pdf)
{
    QByteArray text;
    runTool(u"pdftotext"_s, {pdf, u"-"_s}, &text);
    // Puts a fixed text in place of the date and time: "Emitido em 05/03/2024 10:20:30" becomes
    // "Emitido em <momento>", so the texts of two runs can be compared whole.
    static const QRegularExpression printedAt(
        u"Emitido em \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"_s);
    return QString::fromUtf8(text).replace(printedAt, u"Emitido em <momento>"_s);
}

WebProcess::WebProcess(const QByteArray &password,
                       int maxReports,
                       int queue,
                       const QByteArray &webLines)
    : m_server(QStringLiteral(NTR_APPSERVER_PATH), QStringLiteral(NTR_DBGEN_PATH), {u"--demo"_s})
{
    if (!m_server.available()) {
        m_problem = m_server.problem();
        return;
    }
    QDir(m_dir.path()).mkdir(u"static"_s);
    QFile index(path(u"static/index.html"_s));
    index.open(QIODevice::WriteOnly);
    index.write("<!doctype html><title>Ficha de Paciente</title>");
    index.close();
    if (!runTool(u"openssl"_s,
                 {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                  path(u"web.key"_s), u"-out"_s, path(u"web.pem"_s), u"-days"_s, u"2"_s, u"-subj"_s,
                  u"/CN=localhost"_s, u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s})) {
        m_problem = u"openssl could not make the certificate"_s;
        return;
    }
    QFile::setPermissions(path(u"web.key"_s), QFile::ReadOwner | QFile::WriteOwner);
    m_gatewayKey = m_server.issueGatewayKey(u"WEB01"_s);
    if (m_gatewayKey.isEmpty()) {
        m_problem = u"ntr-appserver --emitir-chave-gateway failed"_s;
        return;
    }
    // The running server reads its keys file again every half second.
    QThread::msleep(1200);
    // Needs m_gatewayKey, which it writes into ntr-web.ini, and must come before the
    // --definir-senha runs below, which read that file.
    writeSettings(maxReports, queue, webLines);
    // The tool takes the password from a file named on its command line. Closing the file here
    // flushes it before the tool reads it.
    QFile secret(path(u"senha"_s));
    secret.open(QIODevice::WriteOnly);
    secret.write(password);
    secret.close();
    secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    for (const QString &operador : {u"NUTRI01"_s, u"RECEP02"_s})
        if (!runTool(QStringLiteral(NTR_WEB_PATH),
                     {u"--config"_s, path(u"ntr-web.ini"_s), u"--definir-senha"_s, operador,
                      u"--senha-de"_s, path(u"senha"_s)})) {
            m_problem = u"ntr-web --definir-senha failed"_s;
            return;
        }
    start();
}

WebProcess::~WebProcess()
{
    // ntr-web goes first, while the application server behind it still runs: m_server is destroyed
    // only after this body.
    m_web.terminate();
    m_web.waitForFinished(10000);
}

QString WebProcess::log() const
{
    QFile file(path(u"ntr-web.log"_s));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString WebProcess::certificateAndKey() const
{
    const QString both = path(u"web-e-chave.pem"_s);
    QFile out(both);
    out.open(QIODevice::WriteOnly);
    // Certificate first, then key, one PEM block after the other. The file is made anew at each
    // call.
    for (const QString &part : {path(u"web.pem"_s), path(u"web.key"_s)}) {
        QFile in(part);
        in.open(QIODevice::ReadOnly);
        out.write(in.readAll());
    }
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return both;
}

void WebProcess::writeSettings(int maxReports, int queue, const QByteArray &webLines)
{
    QByteArray host = m_server.hostSettings(QStringLiteral(NTR_REPORTS_DIR));
    QFile hostIni(hostSettingsPath());
    hostIni.open(QIODevice::WriteOnly);
    // Written before the replace() below, which changes host in place: ntr-host.ini stays without
    // the gateway key and ntr-web.ini gets it.
    hostIni.write(host);
    hostIni.close();
    QFile ini(path(u"ntr-web.ini"_s));
    ini.open(QIODevice::WriteOnly);
    ini.write(
        host.replace("[servidor]\n", "[servidor]\nchaveGateway=" + m_gatewayKey.toUtf8() + "\n"));
    // Port 0 lets the system choose a free port, which start() then reads from the log. The
    // section [web] stays last so that webLines, appended as they are, fall inside it.
    ini.write(QStringLiteral("[web]\nporta=0\ncertificado=web.pem\nchavePrivada=web.key\n"
                             "estaticos=static\nntrHost=%1\nmaxRelatorios=%2\nfila=%3\n")
                  .arg(QStringLiteral(NTR_HOST_PATH))
                  .arg(maxReports)
                  .arg(queue)
                  .toUtf8()
              + webLines);
}

void WebProcess::start()
{
    // Its request log goes to a file: a pipe nobody reads would stop it once full.
    const QString log = path(u"ntr-web.log"_s);
    m_web.setStandardErrorFile(log);
    m_web.start(QStringLiteral(NTR_WEB_PATH), {u"--config"_s, path(u"ntr-web.ini"_s)});
    static const QRegularExpression listening(u"ouvindo em https://[^:]+:(\\d+)"_s);
    QString seen;
    const QDeadlineTimer deadline(20000);
    // Stops early when ntr-web exits by itself, instead of waiting out the 20 seconds. The whole
    // log is read again at each turn, so the line is found whenever it was written.
    while (!deadline.hasExpired() && m_web.state() != QProcess::NotRunning) {
        QThread::msleep(50);
        QFile file(log);
        seen = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        const QRegularExpressionMatch match = listening.match(seen);
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return;
        }
    }
    // The port stays 0 here, and the message carries the log as last read, where the cause may be.
    m_problem = u"ntr-web did not start: "_s + seen;
}

} // namespace ntr::test
