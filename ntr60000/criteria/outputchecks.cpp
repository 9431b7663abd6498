// The checks that every output command runs on the criteria before it assembles the report.
// Each command has its own ordered list; the first failing check focuses its control and
// raises its message, so nothing after it runs.

#include "ntr60000/criteria/patientcoderule.h"
#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/hostapi/hostservices.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/maskedit.h"

#include <QLineEdit>
#include <QRadioButton>

#include <span>

namespace ntr60000 {

namespace {

using Check = void (*)(TfrmFichEtiq &);

/** Focuses the control concerned, then raises the message: the command ends here. */
void fail(TfrmFichEtiq &screen, QWidget *focus, const QString &key)
{
    ntr::putFocus(focus);
    ntr::MensErro(screen.msgPadrao.Msg(key), true);
}

void branchGiven(TfrmFichEtiq &s)
{
    if (ntr::EmptyString(s.medCdFilial->text()))
        fail(s, s.medCdFilial, QStringLiteral("Fil_Inf"));
}

void patientGiven(TfrmFichEtiq &s)
{
    if (ntr::EmptyString(s.medCdPaciente->text()))
        fail(s, s.medCdPaciente, QStringLiteral("Pac_Inf"));
}

void patientCodeForm(TfrmFichEtiq &s)
{
    internal::applyPatientCodeRule(s);
}

/** Reloads the patient packet; the period stays as typed. */
void patientKnown(TfrmFichEtiq &s)
{
    s.GetVDPaciente(s.medCdFilial->text(), s.medCdPaciente->text());
    if (s.cdsPaciente.isEmpty())
        fail(s, s.medCdPaciente, QStringLiteral("Pac_Cad"));
}

/** Each date edit focuses itself when it refuses its text. */
void datesValid(TfrmFichEtiq &s)
{
    s.depDataConsulta->CheckValidDate();
    s.depFinConsulta->CheckValidDate();
}

void startGiven(TfrmFichEtiq &s)
{
    if (ntr::EmptyString(s.depDataConsulta->Text()))
        fail(s, s.depDataConsulta, QStringLiteral("DataIni_inf"));
}

void endGiven(TfrmFichEtiq &s)
{
    if (ntr::EmptyString(s.depFinConsulta->Text()))
        fail(s, s.depFinConsulta, QStringLiteral("DataFin_inf"));
}

/** Equal dates pass. */
void periodInOrder(TfrmFichEtiq &s)
{
    if (!(s.depFinConsulta->GetDate() >= s.depDataConsulta->GetDate()))
        fail(s, s.depDataConsulta, QStringLiteral("DataIni<DataFin"));
}

void methodList(TfrmFichEtiq &s)
{
    if (s.rbtListaMet->isChecked() && ntr::EmptyString(s.listaMetodo()))
        fail(s, s.rbtListaMet, QStringLiteral("Metodo_inf"));
}

void reportTypeList(TfrmFichEtiq &s)
{
    if (s.rbtLista->isChecked() && ntr::EmptyString(s.listaTipoLaudo()))
        fail(s, s.rbtLista, QStringLiteral("TipoLaudo_inf"));
}

void examList(TfrmFichEtiq &s)
{
    if (s.rbtListaExame->isChecked() && ntr::EmptyString(s.listaExame()))
        fail(s, s.rbtListaExame, QStringLiteral("Exame_inf"));
}

/** Edit Report's patient check: the full validation, with an empty patient an error. */
void patientValidated(TfrmFichEtiq &s)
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
