/*
 * Turns each consultation row of cdsDados into one record of cdsRelat. run() loads the
 * consultation and period packets, empties the record set, then takes the answers either one call
 * at a time or for several consultations at once. Both ways meet in forEachConsultation, which
 * opens and posts the records, and in buildRecord, which loads each answer into the shared packets
 * of m_data just before the sections that read it. Only the server calls are spread over
 * connections; packets and records are handled in row order by the thread that called run().
 */
#include "ntr60000/record/reportassembly.h"

#include "ntr60000/record/clinicalsections.h"
#include "ntr60000/record/dietsections.h"
#include "ntr60000/record/recordvalues.h"

#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/hostapi/hostservices.h"
#include "platform/net/parallelcalls.h"

#include <memory>
#include <vector>

namespace ntr60000 {

using namespace Qt::StringLiterals;

namespace {

/** Kind of the busy indicator while report data is fetched. */
constexpr int busyKindReportData = 6;

/** Shows the busy indicator for its lifetime, so every path out hides it again. */
class BusyIndicator
{
public:
    explicit BusyIndicator(QWidget *window) { ntr::ActiveShowAvi(window, busyKindReportData); }
    ~BusyIndicator() { ntr::DeactiveShowAvi(); }
    // A copy would hide the indicator a second time when it is destroyed.
    BusyIndicator(const BusyIndicator &) = delete;
    BusyIndicator &operator=(const BusyIndicator &) = delete;
};

} // namespace

// Keeps references only, so all four arguments must outlive the assembly.
ReportAssembly::ReportAssembly(AssemblyInputs &inputs,
                               FichEtiqData &data,
                               ntr::ClientDataSet &cdsRelat,
                               QString &stUltServico)
    : m_inputs(inputs)
    , m_data(data)
    , m_cdsRelat(cdsRelat)
    , m_stUltServico(stUltServico)
{}

void ReportAssembly::run()
{
    // Stands before the first check, so that a refusal also passes through its destructor.
    BusyIndicator busy(m_inputs.mainWindow());
    checkPatient();
    m_data.GetDados(m_inputs.branchCode(), m_inputs.patientCode(), m_inputs.periodStart(),
                    m_inputs.periodEnd());
    m_data.GetPeriodo(m_inputs.branchCode(), m_inputs.patientCode());
    // Cleared here as well because writeDietPlan, which clears it for each record, is not reached
    // when there is no consultation row.
    m_stUltServico.clear();
    m_cdsRelat.emptyDataSet();

    const int connections = connectionCount();
    if (connections > 1)
        buildRecordsAtOnce(connections);
    else
        buildRecordsOneByOne();
}

void ReportAssembly::checkPatient()
{
    if (!ntr::EmptyString(m_inputs.patientCode()))
        return;
    // The focus has to move first, since MensErro ends the run by throwing.
    m_inputs.focusPatientField();
    ntr::MensErro(m_inputs.patientRequiredMessage(), true);
}

int ReportAssembly::connectionCount() const
{
    if (m_inputs.examListSelected() || !ntr::hasHostServices())
        return 1;
    const int records = m_data.cdsDados.recordCount();
    // The inner max keeps the upper bound at 1 or more, as std::clamp is undefined when it lies
    // below the lower one. A setting of 8 with 3 consultations gives 3; with no consultation it
    // gives 1.
    return std::clamp(ntr::hostServices().hostContext().serverConnections, 1, std::max(records, 1));
}

// The cursor of cdsDados is shared with build, which reads the current row and must leave the
// cursor there for next(). The row number counts from 0 and matches the request and answer lists
// of buildRecordsAtOnce.
void ReportAssembly::forEachConsultation(const std::function<void(int row)> &build)
{
    ntr::ClientDataSet &cdsDados = m_data.cdsDados;
    const int total = cdsDados.recordCount();
    int row = 0;
    for (cdsDados.first(); !cdsDados.eof(); cdsDados.next(), ++row) {
        ntr::ShowAviProgress(u"Consulta %1 de %2"_s.arg(row + 1).arg(total));
        m_cdsRelat.insert();
        try {
            build(row);
        } catch (...) {
            // A half-built record never reaches the layouts.
            m_cdsRelat.cancel();
            throw;
        }
        m_cdsRelat.post();
    }
}

// Requests are made when their row is reached, so an exam list replaced during one consultation
// goes into the requests of the next. Each call goes out only when buildRecord asks for its
// answer; an error while loading one therefore stops the calls after it.
void ReportAssembly::buildRecordsOneByOne()
{
    ntr::TNetConnection &connection = m_data.netFichEtiq;
    forEachConsultation([&](int) {
        buildRecord(consultationRequests(),
                    [&connection](int, const FichEtiqData::Request &request) {
                        return connection.call(QString(request.method), request.args);
                    });
    });
}

void ReportAssembly::buildRecordsAtOnce(int connections)
{
    // Every request is made here, from the rows, before any goes out.
    ntr::ClientDataSet &cdsDados = m_data.cdsDados;
    // This walk moves the cursor of cdsDados and is over before the second walk in
    // forEachConsultation starts. Afterwards the list is only read, so the connections can share
    // it.
    QList<QList<FichEtiqData::Request>> requests;
    for (cdsDados.first(); !cdsDados.eof(); cdsDados.next())
        requests.append(consultationRequests());

    // Like netFichEtiq, with host and port from its before-connect event.
    std::vector<std::unique_ptr<ntr::TNetConnection>> others;
    // The first lane belongs to m_data and the rest to others. Both lists are declared before
    // calls, so the connections still exist while calls is destroyed, even when a record's build
    // throws.
    std::vector<ntr::TNetConnection *> lanes{&m_data.netFichEtiq};
    for (int i = 1; i < connections; ++i) {
        auto connection = std::make_unique<ntr::TNetConnection>();
        connection->setServerName(m_data.netFichEtiq.serverName());
        connection->setThrowException(m_data.netFichEtiq.throwException());
        // Has to be set before open(), because this event supplies host and port.
        connection->beforeConnect = m_data.netFichEtiq.beforeConnect;
        connection->open();
        lanes.push_back(connection.get());
        others.push_back(std::move(connection));
    }

    // One slot per consultation, all created beforehand: no slot moves while calls are running,
    // and each row writes to its own.
    std::vector<QList<ntr::ServerResult>> answers(size_t(requests.size()));
    ntr::ParallelCalls calls(lanes, int(requests.size()),
                             [&requests, &answers](ntr::TNetConnection &connection, int row) {
                                 // A refused call ends the consultation's calls, as its
                                 // loading will end the assembly there.
                                 QList<ntr::ServerResult> &rowAnswers = answers[size_t(row)];
                                 for (const FichEtiqData::Request &request : requests.at(row)) {
                                     rowAnswers.append(
                                         connection.call(QString(request.method), request.args));
                                     if (rowAnswers.last().failed)
                                         return false;
                                 }
                                 return true;
                             });
    forEachConsultation([&](int row) {
        // Until this returns, the row's slot may still be written to, so the answers are taken out
        // only afterwards. Taking them out also frees them once the record is built.
        calls.wait(row);
        QList<ntr::ServerResult> rowAnswers = std::exchange(answers[size_t(row)], {});
        buildRecord(requests.at(row), [&rowAnswers](int call, const FichEtiqData::Request &) {
            // The list is shorter than the requests after a refused call. The index stays in range
            // because the refused answer is the last one, and loading it throws before the next is
            // asked for.
            return rowAnswers.at(call);
        });
    });
}

// The position of a request is the number buildRecord passes to load(), so a change of order here
// must be made there too. The first five send the patient code from the screen, the last one the
// code in the consultation row.
QList<FichEtiqData::Request> ReportAssembly::consultationRequests()
{
    ntr::ClientDataSet &cdsPeriodo = m_data.cdsPeriodo;
    // Without a period row both limits of the first request are the zero date-time.
    const bool hasPeriod = !cdsPeriodo.isEmpty();
    const QString branch = m_inputs.branchCode();
    const QString patient = m_inputs.patientCode();
    const QDateTime consultation = dateTimeOrZero(m_data.cdsDados.fieldByName(u"DTCONSPACI"));
    return {
        FichEtiqData::GetInqueritoRequest(
            branch, patient,
            hasPeriod ? dateTimeOrZero(cdsPeriodo.fieldByName(u"DTINIINQU")) : ntr::zeroDateTime(),
            hasPeriod ? dateTimeOrZero(cdsPeriodo.fieldByName(u"DTFININQU")) : ntr::zeroDateTime()),
        FichEtiqData::GetFrequenciaRequest(branch, patient),
        FichEtiqData::GetDescFreqRequest(branch, patient),
        m_inputs.examListSelected()
            ? FichEtiqData::GetExamRealByRefRequest(branch, patient, consultation,
                                                    m_inputs.examList())
            : FichEtiqData::GetExamRealRequest(branch, patient, consultation, u"T"_s),
        FichEtiqData::GetDiagPaciAnaRequest(branch, patient, consultation),
        FichEtiqData::GetDadosRelRequest(
            branch, textValue(m_data.cdsDados.fieldByName(u"CDPACIENTE")), consultation),
    };
}

void ReportAssembly::buildRecord(const QList<FichEtiqData::Request> &requests, const Answer &answer)
{
    const auto load = [&](int call) {
        m_data.loadAnswer(requests.at(call).method, answer(call, requests.at(call)));
    };
    load(0);
    writeDietPlan(m_data.cdsInquerito, m_cdsRelat, m_stUltServico);
    load(1);
    writeFoodFrequency(m_data.cdsFrequencia, m_cdsRelat);
    load(2);
    writeFrequencyDescriptions(m_data.cdsDescFreq, m_cdsRelat);
    load(3);
    writeExams(m_data.cdsExamReal, m_cdsRelat);
    load(4);
    writeDiagnoses(m_data.cdsDiagPaciAnamnese, m_cdsRelat);
    // No further call follows this one. The last section reads cdsDados, still on the row
    // forEachConsultation has reached.
    load(5);
    writeReportTexts(m_data.cdsLaudo, m_cdsRelat);
    writeEvaluationResults(m_data.cdsResuAval, m_cdsRelat);
    writeProfessional(m_data.cdsNutricio, m_cdsRelat);
    writeHabitsAndIntolerances(m_data.cdsHabito, m_data.cdsInto, m_cdsRelat);
    writeIdentityAndAnthropometry(m_data.cdsDados, m_cdsRelat);
}

} // namespace ntr60000
