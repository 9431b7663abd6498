#include "ntr60000/record/reportassembly.h"

#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/record/clinicalsections.h"
#include "ntr60000/record/dietsections.h"
#include "ntr60000/record/recordvalues.h"

#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/hostapi/hostservices.h"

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
    BusyIndicator(const BusyIndicator &) = delete;
    BusyIndicator &operator=(const BusyIndicator &) = delete;
};

} // namespace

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
    BusyIndicator busy(m_inputs.mainWindow());
    checkPatient();
    m_data.GetDados(m_inputs.branchCode(), m_inputs.patientCode(), m_inputs.periodStart(),
                    m_inputs.periodEnd());
    m_data.GetPeriodo(m_inputs.branchCode(), m_inputs.patientCode());
    m_stUltServico.clear();
    m_cdsRelat.emptyDataSet();

    ntr::ClientDataSet &cdsDados = m_data.cdsDados;
    const int total = cdsDados.recordCount();
    int number = 1;
    for (cdsDados.first(); !cdsDados.eof(); cdsDados.next(), ++number) {
        ntr::ShowAviProgress(u"Consulta %1 de %2"_s.arg(number).arg(total));
        m_cdsRelat.insert();
        try {
            buildRecord();
        } catch (...) {
            // A half-built record never reaches the layouts.
            m_cdsRelat.cancel();
            throw;
        }
        m_cdsRelat.post();
    }
}

void ReportAssembly::checkPatient()
{
    if (!ntr::EmptyString(m_inputs.patientCode()))
        return;
    m_inputs.focusPatientField();
    ntr::MensErro(m_inputs.patientRequiredMessage(), true);
}

QDateTime ReportAssembly::consultation() const
{
    return dateTimeOrZero(m_data.cdsDados.fieldByName(u"DTCONSPACI"));
}

void ReportAssembly::buildRecord()
{
    ntr::ClientDataSet &cdsPeriodo = m_data.cdsPeriodo;
    const bool hasPeriod = !cdsPeriodo.isEmpty();
    m_data.GetInquerito(
        m_inputs.branchCode(), m_inputs.patientCode(),
        hasPeriod ? dateTimeOrZero(cdsPeriodo.fieldByName(u"DTINIINQU")) : ntr::zeroDateTime(),
        hasPeriod ? dateTimeOrZero(cdsPeriodo.fieldByName(u"DTFININQU")) : ntr::zeroDateTime());
    writeDietPlan(m_data.cdsInquerito, m_cdsRelat, m_stUltServico);

    m_data.GetFrequencia(m_inputs.branchCode(), m_inputs.patientCode());
    writeFoodFrequency(m_data.cdsFrequencia, m_cdsRelat);

    m_data.GetDescFreq(m_inputs.branchCode(), m_inputs.patientCode());
    writeFrequencyDescriptions(m_data.cdsDescFreq, m_cdsRelat);

    if (m_inputs.examListSelected())
        m_data.GetExamRealByRef(m_inputs.branchCode(), m_inputs.patientCode(), consultation(),
                                m_inputs.examList());
    else
        m_data.GetExamReal(m_inputs.branchCode(), m_inputs.patientCode(), consultation(), u"T"_s);
    writeExams(m_data.cdsExamReal, m_cdsRelat);

    m_data.GetDiagPaciAna(m_inputs.branchCode(), m_inputs.patientCode(), consultation());
    writeDiagnoses(m_data.cdsDiagPaciAnamnese, m_cdsRelat);

    m_data.GetDadosRel(m_inputs.branchCode(), textValue(m_data.cdsDados.fieldByName(u"CDPACIENTE")),
                       consultation());
    writeReportTexts(m_data.cdsLaudo, m_cdsRelat);
    writeEvaluationResults(m_data.cdsResuAval, m_cdsRelat);
    writeProfessional(m_data.cdsNutricio, m_cdsRelat);
    writeHabitsAndIntolerances(m_data.cdsHabito, m_data.cdsInto, m_cdsRelat);
    writeIdentityAndAnthropometry(m_data.cdsDados, m_cdsRelat);
}

} // namespace ntr60000
