#pragma once

#include "platform/hostapi/hostservices.h"

#include "platform/core/databaseconfig.h"
#include "platform/core/wireformat.h"
#include "platform/hostapi/signaturesettings.h"

#include <QString>

#include <optional>

namespace ntrhost {

/**
 * The host's settings, read from its INI file. The keys are fixed so that scripts and other
 * tools can write the file; relative paths in it are taken from the file's own directory.
 */
struct HostSettings
{
    // [contexto]
    QString operador;
    QString filial;
    QString nomeFilial;
    bool filialFixa = false;
    quint8 modulo = 0;

    // [servidor]
    QString servidorHost = QStringLiteral("127.0.0.1");
    int servidorPorta = ntr::wire::defaultPort;
    QString chaveArquivo; ///< path of the access key file, never the key
    int timeoutConexao = 5;
    int timeoutLeitura = 30;
    bool servidorTls = false; ///< HTTPS, the server's certificate verified
    QString servidorCa;       ///< CA certificate (PEM) that verifies it; empty: the system's store
    int conexoes = 4;         ///< connections a report's per-consultation calls use at once

    // [banco]
    ntr::DatabaseConfig banco;
    /** PostgreSQL read replica the sheet reads from (hostLeitura, portaLeitura); empty: none. */
    QString bancoHostLeitura;
    int bancoPortaLeitura = 0; ///< 0: the primary's port
    /** Replay lag in seconds past which the sheet reads from the primary (atrasoMaximo). */
    int bancoAtrasoMaximo = 30;

    // [relatorios]
    QString relatoriosDiretorio;

    // [assinatura]: politica, politicaComCarimbo, carimboDoTempo, caCarimbo, dadosDeValidacao
    ntr::SignatureSettings assinatura;

    // [regional]
    QString regionalLocale = QStringLiteral("pt_BR");
};

/** $XDG_CONFIG_HOME/ntr/ntr-host.ini (XDG_CONFIG_HOME defaulting to ~/.config). */
QString defaultConfigPath();

/**
 * Reads the settings from path. Missing keys keep their defaults; a file that does not exist,
 * cannot be read, or holds a value out of range throws ntr::Error naming the file and the key.
 */
HostSettings readHostSettings(const QString &path);

/** The read replica the settings name, on the primary's database and user; none without one. */
std::optional<ntr::DatabaseConfig> readReplicaOf(const HostSettings &settings);

/** The application server's access key from keyFile (servidor/chave); see ntr::readKeyFile. */
QString readAccessKey(const QString &keyFile);

/** The logged-in context the settings give; accessKey is kept in memory only. */
ntr::HostContext hostContextOf(const HostSettings &settings, QString accessKey);

} // namespace ntrhost
