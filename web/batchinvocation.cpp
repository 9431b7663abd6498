#include "web/batchinvocation.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace ntr::web {

QString reportFileName(ReportRequest::Format format)
{
    switch (format) {
    case ReportRequest::Format::Xlsx:
        return QStringLiteral("ficha.xlsx");
    case ReportRequest::Format::Csv:
        return QStringLiteral("ficha.csv");
    case ReportRequest::Format::Pdf:
        break;
    }
    return QStringLiteral("ficha.pdf");
}

BatchInvocation::BatchInvocation(ntrhost::HostSettings server, QString gatewayKeyFile)
    : m_settings(std::move(server))
    , m_gatewayKeyFile(std::move(gatewayKeyFile))
{}

QStringList BatchInvocation::prepare(const ReportRequest &request, const QString &folder) const
{
    const QString iniPath = QDir(folder).filePath(QStringLiteral("ntr-host.ini"));
    {
        QSettings ini(iniPath, QSettings::IniFormat);
        const ntrhost::HostSettings &s = m_settings;
        ini.setValue(QStringLiteral("contexto/operador"), request.operador);
        ini.setValue(QStringLiteral("contexto/filial"), request.filial);
        ini.setValue(QStringLiteral("servidor/host"), s.servidorHost);
        ini.setValue(QStringLiteral("servidor/porta"), s.servidorPorta);
        ini.setValue(QStringLiteral("servidor/chave"), m_gatewayKeyFile);
        ini.setValue(QStringLiteral("servidor/tls"), s.servidorTls);
        if (!s.servidorCa.isEmpty())
            ini.setValue(QStringLiteral("servidor/ca"), s.servidorCa);
        ini.setValue(QStringLiteral("servidor/timeoutConexao"), s.timeoutConexao);
        ini.setValue(QStringLiteral("servidor/timeoutLeitura"), s.timeoutLeitura);
        ini.setValue(QStringLiteral("banco/driver"), s.banco.driver);
        ini.setValue(QStringLiteral("banco/nome"), s.banco.name);
        if (!s.banco.host.isEmpty())
            ini.setValue(QStringLiteral("banco/host"), s.banco.host);
        if (s.banco.port != 0)
            ini.setValue(QStringLiteral("banco/porta"), s.banco.port);
        if (!s.banco.user.isEmpty())
            ini.setValue(QStringLiteral("banco/usuario"), s.banco.user);
        if (!s.relatoriosDiretorio.isEmpty())
            ini.setValue(QStringLiteral("relatorios/diretorio"), s.relatoriosDiretorio);
        ini.setValue(QStringLiteral("regional/locale"), s.regionalLocale);
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw Error(QStringLiteral("A configuração do relatório não pôde ser escrita em %1.")
                            .arg(folder));
    }

    // The criteria name a patient: in an owner-only file of the job's private folder, never on
    // the command line, which every user of the machine can read.
    const QString criteriaPath = QDir(folder).filePath(QStringLiteral("criterios"));
    QFile criteria(criteriaPath);
    QByteArray lines;
    for (const auto &[key, value] : {std::pair{"filial", request.filial},
                                     {"paciente", request.paciente},
                                     {"de", request.de},
                                     {"ate", request.ate},
                                     {"layout", request.modelo},
                                     {"tipo-laudo", request.tipoLaudo},
                                     {"metodo", request.metodo},
                                     {"exame", request.exame}}) {
        // One line per criterion: a line break inside a value would make a criterion of its own.
        if (value.contains(u'\n') || value.contains(u'\r'))
            throw Error(QStringLiteral("Critério com quebra de linha recusado: %1.")
                            .arg(QLatin1String(key)));
        if (!value.isEmpty())
            lines += QByteArray(key) + '=' + value.toUtf8() + '\n';
    }
    if (!criteria.open(QIODevice::WriteOnly)
        || !criteria.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || criteria.write(lines) != lines.size() || !criteria.flush())
        throw Error(QStringLiteral("Os critérios do relatório não puderam ser escritos em %1.")
                        .arg(folder));
    const auto option = [](const char *name, const QString &value) {
        return QStringLiteral("--%1=%2").arg(QLatin1String(name), value);
    };
    QStringList arguments{QStringLiteral("--batch"), option("config", iniPath),
                          option("criterios", criteriaPath)};
    arguments << option("salvar-como", QDir(folder).filePath(reportFileName(request.format)))
              << QStringLiteral("--progresso");
    return arguments;
}

} // namespace ntr::web
