/*
 * Reads the INI settings file into a HostSettings value and derives from it what the rest of the
 * host needs: the operator's key, the read replica's configuration and the context given to the
 * screens. SettingsReader does the typed reading, and readHostSettings passes each field's
 * built-in default as the fallback for its key. A value of the wrong type or outside its range
 * raises an ntr::Error, so callers receive either complete settings or none. The access key is not
 * part of HostSettings; it is read by itself and moved straight into the context.
 */
#include "host/hostsettings.h"

#include "platform/core/errors.h"
#include "platform/core/keyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace ntrhost {

namespace {

/** Reads typed values from one settings file, naming the file and key in every error. */
class SettingsReader
{
public:
    explicit SettingsReader(const QString &path)
        : m_path(path)
        , m_dir(QFileInfo(path).absoluteDir())
        , m_settings(path, QSettings::IniFormat)
    {}

    QSettings::Status status() const { return m_settings.status(); }

    // The fallback applies only when the key is absent: a key present with nothing after the
    // equals sign gives an empty text. The integer and boolean readers differ, treating an empty
    // value as absent.
    QString text(const char *key, const QString &fallback) const
    {
        // QSettings reads an unquoted value with commas as a list ("h1:8600,h2:8600").
        const QVariant value = m_settings.value(QLatin1String(key), fallback);
        if (value.metaType().id() == QMetaType::QStringList)
            return value.toStringList().join(QLatin1Char(',')).trimmed();
        return value.toString().trimmed();
    }

    /** A path; a relative one is taken from the settings file's directory. */
    QString path(const char *key, const QString &fallback) const
    {
        const QString value = text(key, fallback);
        // An empty value must stay empty, because resolving it would give the settings directory
        // itself and a later isEmpty() test would miss it. With the file in /etc/ntr, "../chave"
        // becomes /etc/chave.
        return value.isEmpty() ? value : QDir::cleanPath(m_dir.absoluteFilePath(value));
    }

    // The range is inclusive and applies to written values only; the fallback is returned
    // unchecked. With limits 1 to 65535, "8600" passes, while "70000" and "8600x" both throw.
    int integer(const char *key, int fallback, int minimum, int maximum) const
    {
        const QString value = text(key, QString());
        if (value.isEmpty())
            return fallback;
        bool ok = false;
        const int number = value.toInt(&ok);
        if (!ok || number < minimum || number > maximum)
            throw invalid(key, QStringLiteral("um número de %1 a %2").arg(minimum).arg(maximum));
        return number;
    }

    bool boolean(const char *key, bool fallback) const
    {
        // Lowercased first, so "True" and "FALSE" are accepted; other words such as "sim" are
        // refused rather than read as false.
        const QString value = text(key, QString()).toLower();
        if (value.isEmpty())
            return fallback;
        if (value == u"true" || value == u"1")
            return true;
        if (value == u"false" || value == u"0")
            return false;
        throw invalid(key, QStringLiteral("true ou false"));
    }

private:
    // Returns the error instead of throwing it, so the throw stands at the call site and ends that
    // branch visibly.
    ntr::Error invalid(const char *key, const QString &expected) const
    {
        return ntr::Error(QStringLiteral("Configuração inválida em %1: a chave %2 deve ser %3.")
                              .arg(QDir::toNativeSeparators(m_path), QLatin1String(key), expected));
    }

    QString m_path;
    QDir m_dir;
    QSettings m_settings;
};

} // namespace

QString defaultConfigPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    // An XDG_CONFIG_HOME that is unset or empty leads to .config in the home directory.
    return base + QStringLiteral("/ntr/ntr-host.ini");
}

HostSettings readHostSettings(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // Checked before QSettings opens the path, since it treats a missing file as an empty one
    // without reporting an error, and the defaults would be used silently.
    if (!info.exists())
        throw ntr::Error(
            QStringLiteral("O arquivo de configuração %1 não foi encontrado.").arg(shown));
    if (!info.isFile() || !info.isReadable())
        throw ntr::Error(
            QStringLiteral("O arquivo de configuração %1 não pode ser lido.").arg(shown));

    const SettingsReader reader(path);
    if (reader.status() != QSettings::NoError)
        throw ntr::Error(
            QStringLiteral("O arquivo de configuração %1 não está no formato INI.").arg(shown));

    HostSettings s;
    s.operador = reader.text("contexto/operador", s.operador);
    s.filial = reader.text("contexto/filial", s.filial);
    s.nomeFilial = reader.text("contexto/nomeFilial", s.nomeFilial);
    s.filialFixa = reader.boolean("contexto/filialFixa", s.filialFixa);
    // The limits 0 to 255 match quint8, so the cast loses nothing.
    s.modulo = quint8(reader.integer("contexto/modulo", s.modulo, 0, 255));

    s.servidorHost = reader.text("servidor/host", s.servidorHost);
    s.servidorPorta = reader.integer("servidor/porta", s.servidorPorta, 1, 65535);
    s.chaveArquivo = reader.path("servidor/chave", s.chaveArquivo);
    s.timeoutConexao = reader.integer("servidor/timeoutConexao", s.timeoutConexao, 1, 3600);
    s.timeoutLeitura = reader.integer("servidor/timeoutLeitura", s.timeoutLeitura, 1, 3600);
    s.servidorTls = reader.boolean("servidor/tls", s.servidorTls);
    s.servidorCa = reader.path("servidor/ca", s.servidorCa);
    s.conexoes = reader.integer("servidor/conexoes", s.conexoes, 1, 16);

    s.banco.driver = reader.text("banco/driver", s.banco.driver);
    // For SQLite the name is a file, resolved against the settings directory; for other drivers it
    // is a database name and must not be turned into a path. The driver therefore has to be read
    // first.
    s.banco.name = s.banco.driver == u"QSQLITE" ? reader.path("banco/nome", s.banco.name)
                                                : reader.text("banco/nome", s.banco.name);
    s.banco.host = reader.text("banco/host", s.banco.host);
    s.banco.port = reader.integer("banco/porta", s.banco.port, 0, 65535);
    s.banco.user = reader.text("banco/usuario", s.banco.user);
    s.bancoHostLeitura = reader.text("banco/hostLeitura", s.bancoHostLeitura);
    // Zero is allowed and means the main database's port, as readReplicaOf applies it.
    s.bancoPortaLeitura = reader.integer("banco/portaLeitura", s.bancoPortaLeitura, 0, 65535);
    s.bancoAtrasoMaximo = reader.integer("banco/atrasoMaximo", s.bancoAtrasoMaximo, 0, 86400);
    if (!s.bancoHostLeitura.isEmpty() && s.banco.driver != u"QPSQL")
        throw ntr::Error(QStringLiteral("Configuração inválida em %1: banco/hostLeitura só "
                                        "vale com o PostgreSQL (banco/driver=QPSQL).")
                             .arg(shown));

    // Left empty, this is replaced by startHost with the default reports folder.
    s.relatoriosDiretorio = reader.path("relatorios/diretorio", s.relatoriosDiretorio);
    s.assinatura.policy = reader.text("assinatura/politica", s.assinatura.policy);
    s.assinatura.timestampPolicy
        = reader.text("assinatura/politicaComCarimbo", s.assinatura.timestampPolicy);
    s.assinatura.timestampUrl = reader.text("assinatura/carimboDoTempo", s.assinatura.timestampUrl);
    s.assinatura.timestampCaFile
        = reader.path("assinatura/caCarimbo", s.assinatura.timestampCaFile);
    s.assinatura.validationData
        = reader.boolean("assinatura/dadosDeValidacao", s.assinatura.validationData);
    s.regionalLocale = reader.text("regional/locale", s.regionalLocale);
    return s;
}

std::optional<ntr::DatabaseConfig> readReplicaOf(const HostSettings &settings)
{
    if (settings.bancoHostLeitura.isEmpty())
        return std::nullopt;
    // Starts as a copy of the main configuration, so the replica keeps its driver, database name
    // and user. With the main port at 5432, a read port of 0 keeps 5432 and 6433 replaces it.
    ntr::DatabaseConfig replica = settings.banco;
    replica.host = settings.bancoHostLeitura;
    if (settings.bancoPortaLeitura > 0)
        replica.port = settings.bancoPortaLeitura;
    return replica;
}

QString readAccessKey(const QString &keyFile)
{
    const QString key
        = QString::fromUtf8(ntr::readKeyFile(keyFile, QStringLiteral("servidor/chave")));
    // Issued keys are 64 hexadecimal digits; a short one is a mistake, never a key.
    constexpr qsizetype minimumKeyLength = 32;
    // Measured in characters after UTF-8 decoding: 31 are refused and 32 pass. The message names
    // the file, not its content.
    if (key.size() < minimumKeyLength)
        throw ntr::Error(QStringLiteral("O arquivo da chave de acesso %1 não contém uma chave "
                                        "válida (curta demais). Peça uma chave nova, emitida com "
                                        "ntr-appserver --emitir-chave.")
                             .arg(QDir::toNativeSeparators(keyFile)));
    return key;
}

// Takes the key by value so that a caller finished with it can move it in without leaving another
// copy. The database settings are not carried into the context.
ntr::HostContext hostContextOf(const HostSettings &settings, QString accessKey)
{
    ntr::HostContext context;
    context.operador = settings.operador;
    context.filial = settings.filial;
    context.nomeFilial = settings.nomeFilial;
    context.moduFili = settings.filialFixa;
    context.moduloAtiv = settings.modulo;
    context.webURL = settings.servidorHost;
    context.webPort = settings.servidorPorta;
    context.accessKey = std::move(accessKey);
    context.connectTimeoutSeconds = settings.timeoutConexao;
    context.readTimeoutSeconds = settings.timeoutLeitura;
    context.serverTls = settings.servidorTls;
    context.serverCaFile = settings.servidorCa;
    context.serverConnections = settings.conexoes;
    context.reportsDirectory = settings.relatoriosDiretorio;
    context.signature = settings.assinatura;
    return context;
}

} // namespace ntrhost
