/*
 * Turns the INI file into a WebSettings. Both public readers go through read(), which sets the
 * computed defaults, then applies paths, numbers, proxies and the session database in that order,
 * since the later defaults derive from values read earlier. Tables pair each INI key with a
 * pointer to the member it fills, so one loop serves each kind of key. A number that does not
 * parse or is out of range stops the reading with an Error; readWebSettings also demands the
 * certificate, private key and gateway key paths.
 */
#include "web/websettings.h"

#include "platform/core/errors.h"
#include "platform/hostapi/installpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

namespace ntr::web {

namespace {

struct NumberKey
{
    const char *key;
    int WebSettings::*value;
    int minimum;
    int maximum;
};

// Both bounds are inclusive and apply to values written in the file, not to defaults. So
// web/sessaoOciosaSegundos can start at 1 while its field keeps 0, which sessionIdleMs takes as
// "not set".
const NumberKey numberKeys[] = {
    {"web/porta", &WebSettings::port, 0, 65535},
    {"web/maxRelatorios", &WebSettings::maxReports, 1, 256},
    {"web/fila", &WebSettings::queue, 0, 10000},
    {"web/prazoRelatorio", &WebSettings::reportDeadlineSeconds, 5, 3600},
    {"web/manterBaixado", &WebSettings::fetchedKeepSeconds, 0, 3600},
    {"web/espacoRelatorios", &WebSettings::keptMegabytes, 1, 1024 * 1024},
    {"web/esperaSaida", &WebSettings::drainFetchSeconds, 0, 600},
    {"web/sessaoOciosa", &WebSettings::sessionIdleMinutes, 1, 24 * 60},
    {"web/sessaoOciosaSegundos", &WebSettings::sessionIdleSeconds, 1, 24 * 3600},
    {"web/sessaoMaxima", &WebSettings::sessionMaxHours, 1, 7 * 24},
    {"web/threads", &WebSettings::threads, 1, 256},
};

/** The HTTP library's limits, under the names ntr-appserver gives them in its section. */
struct LimitKey
{
    const char *key;
    int httpd::Limits::*value;
    int minimum;
    int maximum;
};

const LimitKey limitKeys[] = {
    {"web/prazoCabecalhos", &httpd::Limits::headerDeadlineSeconds, 1, 3600},
    {"web/prazoRequisicao", &httpd::Limits::requestDeadlineSeconds, 1, 3600},
    {"web/keepAlive", &httpd::Limits::keepAliveSeconds, 1, 3600},
    {"web/maxConexoes", &httpd::Limits::maxConnections, 0, 100000},
    {"web/maxConexoesPorEndereco", &httpd::Limits::maxConnectionsPerAddress, 1, 100000},
};

struct PathKey
{
    const char *key;
    QString WebSettings::*value;
};

const PathKey pathKeys[] = {
    {"web/certificado", &WebSettings::certificate},
    {"web/chavePrivada", &WebSettings::privateKey},
    {"web/senhas", &WebSettings::passwordsFile},
    {"web/estaticos", &WebSettings::staticFolder},
    {"web/ntrHost", &WebSettings::ntrHost},
    {"web/pastaRelatorios", &WebSettings::jobsFolder},
    {"servidor/chaveGateway", &WebSettings::gatewayKeyFile},
};

// Builds the Error but leaves the throw to the caller.
Error invalid(const QString &path, const char *key, const QString &expected)
{
    return Error(QStringLiteral("Configuração inválida em %1: a chave %2 deve ser %3.")
                     .arg(QDir::toNativeSeparators(path), QLatin1String(key), expected));
}

WebSettings read(const QString &path)
{
    WebSettings s;
    s.host = ntrhost::readHostSettings(path);
    // Each report spends much of its time waiting on the server and the database, so twice
    // the cores keep them busy; the queue holds the rest of a burst until their deadline.
    s.maxReports = 2 * std::max(1, QThread::idealThreadCount());
    // A relative default: the path loop below resolves it against the INI's folder like a value
    // from the file.
    s.passwordsFile = QStringLiteral("ntr-web-senhas");
    s.staticFolder = installedPath(QStringLiteral("../share/ntr-web/static"));
    s.ntrHost = installedPath(QStringLiteral("ntr-host"));

    const QSettings ini(path, QSettings::IniFormat);
    const QDir folder = QFileInfo(path).absoluteDir();
    s.address = ini.value(QStringLiteral("web/endereco"), s.address).toString().trimmed();
    for (const PathKey &key : pathKeys) {
        // A missing key falls back to the field's present value, while a key left blank clears it.
        // Blank must stay blank: absoluteFilePath would turn it into the folder itself, and
        // readWebSettings could no longer tell that a certificate is missing. In /etc/ntr/web.ini,
        // "tls/a.pem" becomes /etc/ntr/tls/a.pem.
        const QString value = ini.value(QLatin1String(key.key), s.*key.value).toString().trimmed();
        s.*key.value = value.isEmpty() ? value : QDir::cleanPath(folder.absoluteFilePath(value));
    }
    const auto number = [&](const char *key, int minimum, int maximum, int &value) {
        const QString text = ini.value(QLatin1String(key)).toString().trimmed();
        // Absent and blank keys both leave the default in place.
        if (text.isEmpty())
            return;
        bool ok = false;
        const int read = text.toInt(&ok);
        // Text too large for an int also fails here, as toInt then clears ok.
        if (!ok || read < minimum || read > maximum)
            throw invalid(path, key,
                          QStringLiteral("um número de %1 a %2").arg(minimum).arg(maximum));
        value = read;
    };
    for (const NumberKey &key : numberKeys)
        number(key.key, key.minimum, key.maximum, s.*key.value);
    for (const LimitKey &key : limitKeys)
        number(key.key, key.minimum, key.maximum, s.limits.*key.value);
    // QSettings has already split a value with commas into a list.
    for (const QString &value : ini.value(QStringLiteral("web/proxiesConfiaveis")).toStringList())
        for (const QString &entry : value.split(QLatin1Char(',')))
            if (!entry.trimmed().isEmpty())
                s.trustedProxies.append(entry.trimmed());
    // Must follow the number loop, because the default depends on the final maxReports: 16 reports
    // give a queue of 64, 100 give 200.
    if (ini.value(QStringLiteral("web/fila")).toString().trimmed().isEmpty())
        s.queue = std::max(64, 2 * s.maxReports);
    const QString sessions = ini.value(QStringLiteral("web/sessoes")).toString().trimmed();
    // Needs s.host, read at the top, and the resolved passwordsFile, whose folder takes the
    // default SQLite file. A sessions path from the INI is relative to the INI's folder instead.
    if (sessions == u"banco" || (sessions.isEmpty() && s.host.banco.driver != u"QSQLITE"))
        s.sessions = s.host.banco;
    else
        s.sessions = DatabaseConfig::sqliteFile(
            sessions.isEmpty()
                ? QFileInfo(s.passwordsFile).dir().filePath(QStringLiteral("ntr-web-sessoes.db"))
                : QDir::cleanPath(folder.absoluteFilePath(sessions)));
    return s;
}

} // namespace

qint64 sessionIdleMs(const WebSettings &settings)
{
    // Seconds win over minutes when set: 90 seconds gives 90000 ms whatever the minutes say, and 0
    // seconds with 15 minutes gives 900000 ms.
    return settings.sessionIdleSeconds > 0 ? qint64(settings.sessionIdleSeconds) * 1000
                                           : qint64(settings.sessionIdleMinutes) * 60 * 1000;
}

WebSettings readPasswordSettings(const QString &path)
{
    return read(path);
}

WebSettings readWebSettings(const QString &path)
{
    WebSettings s = read(path);
    // Only checks that the paths are set, not that the files exist. With both missing, the error
    // names the certificate.
    if (s.certificate.isEmpty() || s.privateKey.isEmpty())
        throw invalid(path, s.certificate.isEmpty() ? "web/certificado" : "web/chavePrivada",
                      QStringLiteral("o arquivo PEM do servidor: ntr-web só atende por HTTPS"));
    if (s.gatewayKeyFile.isEmpty())
        throw invalid(path, "servidor/chaveGateway",
                      QStringLiteral("o arquivo da chave de gateway, emitida com ntr-appserver "
                                     "--emitir-chave-gateway"));
    return s;
}

} // namespace ntr::web
