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

const NumberKey numberKeys[] = {
    {"web/porta", &WebSettings::port, 0, 65535},
    {"web/maxRelatorios", &WebSettings::maxReports, 1, 256},
    {"web/fila", &WebSettings::queue, 0, 10000},
    {"web/prazoRelatorio", &WebSettings::reportDeadlineSeconds, 5, 3600},
    {"web/sessaoOciosa", &WebSettings::sessionIdleMinutes, 1, 24 * 60},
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
    {"servidor/chaveGateway", &WebSettings::gatewayKeyFile},
};

Error invalid(const QString &path, const char *key, const QString &expected)
{
    return Error(QStringLiteral("Configuração inválida em %1: a chave %2 deve ser %3.")
                     .arg(QDir::toNativeSeparators(path), QLatin1String(key), expected));
}

WebSettings read(const QString &path)
{
    WebSettings s;
    s.host = ntrhost::readHostSettings(path);
    s.maxReports = std::max(1, QThread::idealThreadCount());
    s.passwordsFile = QStringLiteral("ntr-web-senhas");
    s.staticFolder = installedPath(QStringLiteral("../share/ntr-web/static"));
    s.ntrHost = installedPath(QStringLiteral("ntr-host"));

    const QSettings ini(path, QSettings::IniFormat);
    const QDir folder = QFileInfo(path).absoluteDir();
    s.address = ini.value(QStringLiteral("web/endereco"), s.address).toString().trimmed();
    for (const PathKey &key : pathKeys) {
        const QString value = ini.value(QLatin1String(key.key), s.*key.value).toString().trimmed();
        s.*key.value = value.isEmpty() ? value : QDir::cleanPath(folder.absoluteFilePath(value));
    }
    const auto number = [&](const char *key, int minimum, int maximum, int &value) {
        const QString text = ini.value(QLatin1String(key)).toString().trimmed();
        if (text.isEmpty())
            return;
        bool ok = false;
        const int read = text.toInt(&ok);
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
    return s;
}

} // namespace

WebSettings readPasswordSettings(const QString &path)
{
    return read(path);
}

WebSettings readWebSettings(const QString &path)
{
    WebSettings s = read(path);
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
