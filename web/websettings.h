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
    int maxReports = 1;                            ///< web/maxRelatorios; default: the cores
    int queue = 16;                                ///< web/fila
    int reportDeadlineSeconds = 120;               ///< web/prazoRelatorio
    int sessionIdleMinutes = 15;                   ///< web/sessaoOciosa
    int sessionMaxHours = 8;                       ///< web/sessaoMaxima
    int threads = 8;                               ///< web/threads
    /** web/prazoCabecalhos, prazoRequisicao, keepAlive, maxConexoes, maxConexoesPorEndereco. */
    httpd::Limits limits;
    /** web/proxiesConfiaveis: balancers whose X-Forwarded-For names the browser's address. */
    QStringList trustedProxies;
    QString gatewayKeyFile; ///< servidor/chaveGateway
    ntrhost::HostSettings host;
};

/**
 * Reads path. Missing keys keep their defaults (the password file ntr-web-senhas beside the
 * INI, the page and ntr-host beside the program); a value out of range, or no certificate or
 * key (HTTPS only), throws ntr::Error naming the file and the key.
 */
WebSettings readWebSettings(const QString &path);

/** The same, but without the TLS files: for --definir-senha and --remover-senha. */
WebSettings readPasswordSettings(const QString &path);

} // namespace ntr::web
