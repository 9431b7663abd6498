/*
 * Turns a ReportRequest and the host's settings into what a batch worker takes: an INI file and
 * arguments to start it with, then one line of JSON for each report. workerArguments writes the
 * settings that all reports share and must run before a worker is started, since the arguments it
 * returns point at the file. jobLine carries only what differs from one report to the next, and
 * takes the output name from reportFileName. Both methods are const and keep nothing between
 * calls, so the folder is passed in each time.
 */
#include "web/batchinvocation.h"

#include "ntr60000/sheet/criteria.h"
#include "platform/core/errors.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

namespace ntr::web {

namespace {

// The switch has no default, so a compiler can warn when a new Format is left out. Until it is
// handled here, such a value falls through to ".pdf".
QString extensionOf(ReportRequest::Format format)
{
    switch (format) {
    case ReportRequest::Format::Xlsx:
        return QStringLiteral(".xlsx");
    case ReportRequest::Format::Csv:
        return QStringLiteral(".csv");
    case ReportRequest::Format::Pdf:
        break;
    }
    return QStringLiteral(".pdf");
}

} // namespace

// Only the layout and the patient are filled in before the sheet module is asked for a name; the
// day is passed beside them and the extension is added here.
QString reportFileName(const ReportRequest &request)
{
    ntr60000::sheet::Criteria criteria;
    criteria.layout = request.modelo;
    criteria.paciente = request.paciente;
    return ntr60000::sheet::suggestedFileName(criteria, request.day) + extensionOf(request.format);
}

BatchInvocation::BatchInvocation(ntrhost::HostSettings server, QString gatewayKeyFile)
    : m_settings(std::move(server))
    , m_gatewayKeyFile(std::move(gatewayKeyFile))
{}

QStringList BatchInvocation::workerArguments(const QString &folder) const
{
    // The inner block closes the QSettings object before the path is handed out.
    const QString iniPath = QDir(folder).filePath(QStringLiteral("ntr-host.ini"));
    {
        // The operator comes with each report; the settings name only where things are.
        QSettings ini(iniPath, QSettings::IniFormat);
        const ntrhost::HostSettings &s = m_settings;
        ini.setValue(QStringLiteral("servidor/host"), s.servidorHost);
        ini.setValue(QStringLiteral("servidor/porta"), s.servidorPorta);
        ini.setValue(QStringLiteral("servidor/chave"), m_gatewayKeyFile);
        ini.setValue(QStringLiteral("servidor/tls"), s.servidorTls);
        // Optional values are left out of the file when empty, or zero for the database port,
        // instead of being written blank.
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
        // The sheet only reads: the workers read from the replica as the servers do.
        if (!s.bancoHostLeitura.isEmpty()) {
            // The replica's port and atrasoMaximo are written only together with its host; without
            // a host neither has anything to apply to.
            ini.setValue(QStringLiteral("banco/hostLeitura"), s.bancoHostLeitura);
            ini.setValue(QStringLiteral("banco/portaLeitura"), s.bancoPortaLeitura);
            ini.setValue(QStringLiteral("banco/atrasoMaximo"), s.bancoAtrasoMaximo);
        }
        if (!s.relatoriosDiretorio.isEmpty())
            ini.setValue(QStringLiteral("relatorios/diretorio"), s.relatoriosDiretorio);
        ini.setValue(QStringLiteral("regional/locale"), s.regionalLocale);
        // QSettings may put off writing and does not throw, so the file is forced out here and its
        // status checked. Otherwise a full disk or a missing folder would show up only later, in a
        // worker.
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw Error(QStringLiteral("A configuração dos geradores de relatório não pôde ser "
                                       "escrita em %1.")
                            .arg(folder));
    }
    return {QStringLiteral("--batch"), QStringLiteral("--config=") + iniPath,
            QStringLiteral("--trabalhador")};
}

QByteArray BatchInvocation::jobLine(const ReportRequest &request, const QString &folder) const
{
    // The criteria name a patient: down the worker's pipe, never on a command line, which
    // every user of the machine can read.
    QJsonObject job{
        {QStringLiteral("operador"), request.operador},
        {QStringLiteral("salvar-como"), QDir(folder).filePath(reportFileName(request))}};
    // The first element fixes the pair type for the braced ones after it. Empty criteria get no
    // key at all: a request with only paciente set sends operador, salvar-como and paciente.
    for (const auto &[key, value] : {std::pair{"filial", request.filial},
                                     {"paciente", request.paciente},
                                     {"de", request.de},
                                     {"ate", request.ate},
                                     {"layout", request.modelo},
                                     {"tipo-laudo", request.tipoLaudo},
                                     {"metodo", request.metodo},
                                     {"exame", request.exame}})
        if (!value.isEmpty())
            job.insert(QLatin1String(key), value);
    // Compact JSON escapes line breaks inside strings, so the newline added here is the only one
    // and marks the end of the job.
    return QJsonDocument(job).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace ntr::web
