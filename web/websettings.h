#pragma once

#include "host/hostsettings.h"
#include "platform/httpd/httpserver.h"

#include <QString>

namespace ntr::web {

/**
 * ntr-web's settings: the section "web" of its INI file, with the sections "servidor",
 * "banco", "relatorios", "regional" and "contexto" read as ntr-host reads them (they are
 * handed to each report's ntr-host), and servidor/chaveGateway, the gateway's key file.
 * Relative paths are taken from the file's directory.
 */
struct WebSettings
{
    QString address = QStringLiteral("127.0.0.1"); ///< web/endereco
    int port = 8443;                               ///< web/porta; 0 picks a free one
    QString certificate;                           ///< web/certificado (PEM chain)
    QString privateKey;                            ///< web/chavePrivada, owner-only
    QString passwordsFile;                         ///< web/senhas
    QString staticFolder;                          ///< web/estaticos
    QString ntrHost;                               ///< web/ntrHost
    int maxReports = 1;                            ///< web/maxRelatorios; default: twice the cores
    int queue = 64;                                ///< web/fila; default: 64 or twice maxRelatorios
    int reportDeadlineSeconds = 120;               ///< web/prazoRelatorio
    int fetchedKeepSeconds = 120;                  ///< web/manterBaixado: "baixar de novo"
    int keptMegabytes = 1024;                      ///< web/espacoRelatorios
    int drainFetchSeconds = 10;  ///< web/esperaSaida: on SIGTERM, how long a finished file waits
    QString jobsFolder;          ///< web/pastaRelatorios
    int sessionIdleMinutes = 15; ///< web/sessaoOciosa
    /** web/sessaoOciosaSegundos: when set, the idle limit in seconds instead (for tests). */
    int sessionIdleSeconds = 0;
    int sessionMaxHours = 8; ///< web/sessaoMaxima
    int threads = 8;         ///< web/threads
    /** web/prazoCabecalhos, prazoRequisicao, keepAlive, maxConexoes, maxConexoesPorEndereco. */
    httpd::Limits limits;
    /** web/proxiesConfiaveis: balancers whose X-Forwarded-For names the browser's address. */
    QStringList trustedProxies;
    QString gatewayKeyFile; ///< servidor/chaveGateway
    /**
     * Where the sessions live, web/sessoes: "banco" for the [banco] database, or an SQLite
     * file. Default: [banco] when it is a server database (several ntr-web share it), else
     * ntr-web-sessoes.db beside the passwords file (ntr-web may only read a local SQLite
     * database of the clinic).
     */
    DatabaseConfig sessions;
    ntrhost::HostSettings host;
};

/**
 * Reads path. Missing keys keep their defaults (the password file ntr-web-senhas beside the
 * INI, the page and ntr-host beside the program); a value out of range, or no certificate or
 * key (HTTPS only), throws ntr::Error naming the file and the key.
 */
WebSettings readWebSettings(const QString &path);

/** The idle limit in milliseconds, from whichever of its two keys is set. */
qint64 sessionIdleMs(const WebSettings &settings);

/** The same, but without the TLS files: for --definir-senha and --remover-senha. */
WebSettings readPasswordSettings(const QString &path);

} // namespace ntr::web
