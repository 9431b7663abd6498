// The checks that every output command runs on the criteria before it assembles the report.
// Each command has its own ordered list; the first failing check focuses its control and
// raises its message, so nothing after it runs.

#include "ntr60000/criteria/patientcoderule.h"
#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/host/hostservices.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/errorboundary.h"

#include <QLineEdit>
#include <QRadioButton>

#include <span>

namespace ntr60000 {

namespace {

using Check = void (*)(TfrmFichEtiq &);

/** Focuses the control concerned, then raises the message: the command ends here. */
void fail(TfrmFichEtiq &screen, QWidget *focus, const QString &key)
{
    ntr::moveFocus(focus);
    ntr::MensErro(screen.msgPadrao.Msg(key), true);
}

void branchGiven(TfrmFichEtiq &s) // B
{
    if (ntr::EmptyString(s.medCdFilial->text()))
        fail(s, s.medCdFilial, QStringLiteral("Fil_Inf"));
}

void patientGiven(TfrmFichEtiq &s) // P
{
    if (ntr::EmptyString(s.medCdPaciente->text()))
        fail(s, s.medCdPaciente, QStringLiteral("Pac_Inf"));
}

void patientCodeForm(TfrmFichEtiq &s) // A
{
    internal::applyPatientCodeRule(s);
}

void patientKnown(TfrmFichEtiq &s) // R: reloads the patient packet, leaving the period alone
{
    s.GetVDPaciente(s.medCdFilial->text(), s.medCdPaciente->text());
    if (s.cdsPaciente.isEmpty())
        fail(s, s.medCdPaciente, QStringLiteral("Pac_Cad"));
}

void datesValid(TfrmFichEtiq &s) // V: the date edit focuses itself when it refuses
{
    s.depDataConsulta->CheckValidDate();
    s.depFinConsulta->CheckValidDate();
}

void startGiven(TfrmFichEtiq &s) // S
{
    if (ntr::EmptyString(s.depDataConsulta->Text()))
        fail(s, s.depDataConsulta, QStringLiteral("DataIni_inf"));
}

void endGiven(TfrmFichEtiq &s) // E
{
    if (ntr::EmptyString(s.depFinConsulta->Text()))
        fail(s, s.depFinConsulta, QStringLiteral("DataFin_inf"));
}

void periodInOrder(TfrmFichEtiq &s) // O: equal dates pass
{
    if (!(s.depFinConsulta->GetDate() >= s.depDataConsulta->GetDate()))
        fail(s, s.depDataConsulta, QStringLiteral("DataIni<DataFin"));
}

void methodList(TfrmFichEtiq &s) // M
{
    if (s.rbtListaMet->isChecked() && ntr::EmptyString(s.listaMetodo()))
        fail(s, s.rbtListaMet, QStringLiteral("Metodo_inf"));
}

void reportTypeList(TfrmFichEtiq &s) // T
{
    if (s.rbtLista->isChecked() && ntr::EmptyString(s.listaTipoLaudo()))
        fail(s, s.rbtLista, QStringLiteral("TipoLaudo_inf"));
}

void examList(TfrmFichEtiq &s) // X
{
    if (s.rbtListaExame->isChecked() && ntr::EmptyString(s.listaExame()))
        fail(s, s.rbtListaExame, QStringLiteral("Exame_inf"));
}

void patientValidated(TfrmFichEtiq &s) // Edit Report: the patient validation, must be given
{
    s.VD_Paciente(true);
}

// Preview tests the method list before the report-type list; Print and Save As the reverse.
constexpr Check previewChecks[]
    = {branchGiven, patientGiven,  patientCodeForm, patientKnown,   datesValid, startGiven,
       endGiven,    periodInOrder, methodList,      reportTypeList, examList};
constexpr Check printChecks[]
    = {branchGiven, patientGiven,  patientCodeForm, patientKnown, datesValid, startGiven,
       endGiven,    periodInOrder, reportTypeList,  methodList,   examList};
constexpr Check reportEditChecks[] = {branchGiven, patientValidated, datesValid};

void run(TfrmFichEtiq &screen, std::span<const Check> checks)
{
    for (const Check check : checks)
        check(screen);
}

} // namespace

void TfrmFichEtiq::checkCriteriaForPreview()
{
    run(*this, previewChecks);
}

void TfrmFichEtiq::checkCriteriaForPrint()
{
    run(*this, printChecks);
}

void TfrmFichEtiq::checkCriteriaForSalvarComo()
{
    run(*this, printChecks);
}

void TfrmFichEtiq::checkCriteriaForReportEdit()
{
    run(*this, reportEditChecks);
}

} // namespace ntr60000
