#include "host/batchrun.h"

#include "host/batchhostservices.h"
#include "host/batchsigning.h"
#include "host/commandline.h"
#include "host/hostsession.h"
#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/record/reportrecordlayout.h"
#include "ntr60000/sheet/refusal.h"
#include "ntr60000/sheet/rules.h"
#include "ntr60000/sheet/sheetrun.h"
#include "platform/core/databaseconfig.h"
#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/data/clientdataset.h"
#include "platform/db/dtmdbgeral.h"
#include "platform/hostapi/hostservices.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <optional>

namespace ntrhost {

namespace {

using namespace ntr60000;

/**
 * The sheet's database, kept open from report to report: the read replica when the settings
 * name one and it is sound (it answers, its replay no further behind than allowed), as the
 * servers read; else the primary, opened the first time it is needed. Every statement of the
 * sheet only reads.
 */
class SheetDatabase
{
public:
    explicit SheetDatabase(const HostSettings &settings)
        : m_primaryConfig(settings.banco)
        , m_replicaConfig(readReplicaOf(settings))
        , m_maxLagSeconds(settings.bancoAtrasoMaximo)
    {
        if (const QString missing = missingDatabaseFile(settings); !missing.isEmpty())
            throw ntr::Error(missing);
        if (!m_replicaConfig)
            openPrimary();
    }
    ~SheetDatabase() { ntr::setDtmDBGeral(nullptr); }
    SheetDatabase(const SheetDatabase &) = delete;
    SheetDatabase &operator=(const SheetDatabase &) = delete;

    /** Installs the connection the next report reads from. */
    void chooseForReport()
    {
        if (m_replicaConfig && replicaSound()) {
            ntr::setDtmDBGeral(m_replica.get());
            return;
        }
        openPrimary();
    }

private:
    void openPrimary()
    {
        if (!m_primary)
            m_primary = std::make_unique<ntr::TdtmDBGeral>(m_primaryConfig);
        ntr::setDtmDBGeral(m_primary.get());
    }

    bool replicaSound()
    {
        try {
            if (!m_replica)
                m_replica = std::make_unique<ntr::TdtmDBGeral>(*m_replicaConfig,
                                                               QStringLiteral("dtmDBGeralLeitura"));
            QSqlDatabase replica = m_replica->adcGeral();
            return ntr::replicaLagSeconds(replica) <= m_maxLagSeconds;
        } catch (const ntr::DatabaseError &) {
            // Not reachable now: the primary serves this report, the next one asks again.
            return false;
        }
    }

    const ntr::DatabaseConfig m_primaryConfig;
    const std::optional<ntr::DatabaseConfig> m_replicaConfig;
    const double m_maxLagSeconds;
    std::unique_ptr<ntr::TdtmDBGeral> m_primary;
    std::unique_ptr<ntr::TdtmDBGeral> m_replica;
};

/** The host's settings, database and services for one batch run, with no window at all. */
class BatchSession
{
public:
    BatchSession(const QString &configPath, const BatchRequest &request)
    {
        HostStart start = startHost(configPath);
        m_services = std::make_unique<BatchHostServices>(
            hostContextOf(start.settings, std::move(start.accessKey)), request);
        ntr::installHostServices(m_services.get());
        m_database = std::make_unique<SheetDatabase>(start.settings);
    }
    ~BatchSession()
    {
        m_database.reset();
        ntr::installHostServices(nullptr);
    }
    BatchSession(const BatchSession &) = delete;
    BatchSession &operator=(const BatchSession &) = delete;

    BatchHostServices &services() { return *m_services; }
    SheetDatabase &database() { return *m_database; }

private:
    std::unique_ptr<BatchHostServices> m_services;
    std::unique_ptr<SheetDatabase> m_database;
};

/** The layout asked for by its code (any case), or the first one offered. */
QString chosenLayout(const QString &asked)
{
    const QList<ntr::LayoutEntry> layouts = sheet::offeredLayouts();
    const QString directory = ntr::hostServices().hostContext().reportsDirectory;
    if (layouts.isEmpty())
        throw ntr::UserError(QStringLiteral("Nenhum relatório foi encontrado no diretório '%1'. "
                                            "Verifique a configuração do diretório de "
                                            "relatórios.")
                                 .arg(directory));
    if (asked.isEmpty())
        return layouts.constFirst().code;
    QStringList offered;
    for (const ntr::LayoutEntry &layout : layouts) {
        if (layout.code.compare(asked, Qt::CaseInsensitive) == 0)
            return layout.code;
        offered << layout.code;
    }
    throw ntr::UserError(QStringLiteral("O relatório %1 não está na lista de relatórios "
                                        "(diretório %2). Disponíveis: %3.")
                             .arg(asked, directory, offered.join(QStringLiteral(", "))));
}

sheet::Command commandOf(BatchRequest::Command command)
{
    switch (command) {
    case BatchRequest::Command::Preview:
        return sheet::Command::Preview;
    case BatchRequest::Command::Print:
        return sheet::Command::Print;
    case BatchRequest::Command::SaveAs:
    case BatchRequest::Command::Verify:
        break;
    }
    return sheet::Command::SaveAs;
}

sheet::OutputKind outputOf(BatchRequest::Command command)
{
    switch (command) {
    case BatchRequest::Command::Preview:
        return sheet::OutputKind::Preview;
    case BatchRequest::Command::Print:
        return sheet::OutputKind::Print;
    case BatchRequest::Command::SaveAs:
    case BatchRequest::Command::Verify:
        break;
    }
    return sheet::OutputKind::SaveAs;
}

/**
 * The criteria as the screen would hold them after a person gave the request's: the branch
 * (the host's own when none is given) and its exit, the patient and its validation, which
 * sets the period to the consultation's day, then the dates given, then the code lists.
 */
sheet::Criteria criteriaOf(const BatchRequest &request, FichEtiqData &data)
{
    sheet::Criteria c;
    c.filial = ntr::FiliProc();
    c.nomeFilial = ntr::NomeFiliProc();
    if (!request.filial.isEmpty() && request.filial != c.filial) {
        if (ntr::ModuFili())
            throw ntr::UserError(QStringLiteral("Esta configuração trabalha só na filial %1; a "
                                                "filial \"%2\" não pode ser usada.")
                                     .arg(c.filial, request.filial));
        c.filial = request.filial;
        sheet::branchChanged(c);
    }
    sheet::branchExit(c);
    c.paciente = request.paciente;
    sheet::patientChanged(c);
    sheet::validatePatient(c, data, false);
    if (!request.de.isEmpty())
        c.de = request.de;
    if (!request.ate.isEmpty())
        c.ate = request.ate;
    const std::pair<sheet::Field, const QString *> lists[] = {
        {sheet::Field::Metodo, &request.metodo},
        {sheet::Field::TipoLaudo, &request.tipoLaudo},
        {sheet::Field::Exame, &request.exame},
    };
    for (const auto &[list, codes] : lists)
        if (!codes->isEmpty())
            sheet::chooseCodes(c, data, list, codes->split(u',', Qt::SkipEmptyParts));
    c.layout = chosenLayout(request.layout);
    c.output = outputOf(request.command);
    c.outputFile = request.outputFile;
    c.printer = request.printer;
    return c;
}

/** The sheet of the request: 0 written, 3 written with the no-data page, whose sentence it
 *  leaves in noDataText. The connection of data opens at the first report. */
int runSheet(const BatchRequest &request,
             BatchHostServices &services,
             FichEtiqData &data,
             QString &noDataText)
{
    if (!data.netFichEtiq.connected())
        data.netFichEtiq.open();
    // The report types as the screen's activation loads them.
    data.GetTipoLaudo();
    sheet::Criteria criteria = criteriaOf(request, data);
    sheet::checkForCommand(criteria, data, commandOf(request.command));

    ntr::ClientDataSet cdsRelat(QStringLiteral("cdsRelat"));
    createReportRecordSet(cdsRelat);
    QString stUltServico;
    sheet::assembleRecords(criteria, data, cdsRelat, stUltServico);
    const sheet::SheetWritten written = sheet::writeSheet(criteria, cdsRelat, request.signing);
    if (!written.signerName.isEmpty())
        services.showInformation(
            QStringLiteral("Relatório assinado digitalmente por %1 e salvo em %2.")
                .arg(written.signerName, QDir::toNativeSeparators(criteria.outputFile)));
    if (!request.outputFile.isEmpty() && !QFileInfo(request.outputFile).isFile())
        throw ntr::Error(QStringLiteral("O arquivo %1 não foi escrito.").arg(request.outputFile));
    noDataText = written.noDataText;
    return noDataText.isEmpty() ? 0 : 3;
}

/** One report of the request on the command line, its outcome on standard output and error. */
int runOnce(const BatchRequest &request, BatchSession &session)
{
    FichEtiqData data;
    QString noDataText;
    session.database().chooseForReport();
    const int code = runSheet(request, session.services(), data, noDataText);
    if (!request.outputFile.isEmpty()) {
        std::printf("%s\n", qPrintable(request.outputFile));
        std::fflush(stdout);
    }
    if (code == 3)
        std::fprintf(stderr, "%s\n", qPrintable(noDataText));
    return code;
}

/** A worker's report: the operator, the criteria by their --criterios keys and the file. */
BatchRequest workerRequest(const QJsonObject &job)
{
    BatchRequest request;
    request.requested = true;
    request.progress = true;
    request.command = BatchRequest::Command::SaveAs;
    const auto text = [&job](const char *key) {
        return job.value(QLatin1String(key)).toString();
    };
    request.filial = text("filial");
    request.paciente = text("paciente");
    request.de = text("de");
    request.ate = text("ate");
    request.tipoLaudo = text("tipo-laudo");
    request.metodo = text("metodo");
    request.exame = text("exame");
    request.layout = text("layout");
    request.outputFile = text("salvar-como");
    if (!QFileInfo(request.outputFile).isAbsolute())
        throw ntr::Error(QStringLiteral("O relatório pedido ao trabalhador não diz onde gravar "
                                        "(salvar-como, um caminho absoluto)."));
    return request;
}

void writeOutcome(int code, const QString &message, const QString &field)
{
    QJsonObject outcome{{QStringLiteral("saida"), code}};
    if (!message.isEmpty())
        outcome.insert(QStringLiteral("mensagem"), message);
    if (!field.isEmpty())
        outcome.insert(QStringLiteral("campo"), field);
    std::printf("%s\n", QJsonDocument(outcome).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

/**
 * The warm worker: one report per line of standard input, a JSON object with "operador", the
 * criteria by their --criterios keys and "salvar-como"; for each, its progress lines and then
 * one line {"saida": 0, 1 or 3, "mensagem": ..., "campo": ...} on standard output. The
 * settings, the database and the server's connection stay open between reports.
 */
int runWorker(BatchSession &session)
{
    BatchHostServices &services = session.services();
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        throw ntr::Error(QStringLiteral("A entrada padrão do trabalhador não pôde ser lida."));
    FichEtiqData data;
    for (QByteArray line = input.readLine(); !line.isEmpty(); line = input.readLine()) {
        try {
            QJsonParseError error{};
            const QJsonDocument job = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !job.isObject())
                throw ntr::Error(QStringLiteral("O pedido ao trabalhador não é um objeto JSON."));
            services.setOperator(job.object().value(QLatin1String("operador")).toString());
            QString noDataText;
            session.database().chooseForReport();
            const int code = runSheet(workerRequest(job.object()), services, data, noDataText);
            writeOutcome(code, noDataText, QString());
        } catch (const sheet::Refusal &refusal) {
            writeOutcome(1, refusal.message(), sheet::fieldId(refusal.field()));
        } catch (const ntr::Error &error) {
            writeOutcome(1, error.message(), QString());
        }
    }
    return 0;
}

QtMessageHandler defaultMessageHandler = nullptr;

/**
 * Standard error carries the user's messages. Qt's own notes and warnings (a missing
 * XDG_RUNTIME_DIR, fonts) are about nothing the user can act on, so they are left out;
 * critical and fatal ones, which mean a broken installation, still show.
 */
void batchMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg)
        return;
    defaultMessageHandler(type, context, text);
}

} // namespace

int runBatch(const CommandLine &line, int argc, char **argv)
{
    if (line.batch.command == BatchRequest::Command::Verify)
        return runVerification(line.batch);
    // No display and no widgets: fonts and pages only.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    defaultMessageHandler = qInstallMessageHandler(batchMessageHandler);
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("ntr-host"));

    std::unique_ptr<BatchSession> session;
    try {
        session = std::make_unique<BatchSession>(line.configPath, line.batch);
        if (line.batch.worker)
            return runWorker(*session);
        return runOnce(line.batch, *session);
    } catch (const sheet::Refusal &refusal) {
        std::fprintf(stderr, "%s\n", qPrintable(refusal.message()));
        std::fflush(stderr);
        // For a program reading the progress: the criterion refused, by its field id.
        if (line.batch.progress) {
            std::printf("Recusado: %s\n", qPrintable(sheet::fieldId(refusal.field())));
            std::fflush(stdout);
        }
        return 1;
    } catch (const ntr::Error &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        std::fflush(stderr);
        return 1;
    }
}

} // namespace ntrhost
