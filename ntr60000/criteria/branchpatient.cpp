// Branch and patient: field exits, key presses, the two searches, the report-list exit and
// the patient validation.

#include "ntr60000/criteria/patientcoderule.h"
#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/db/validafilial.h"
#include "platform/hostapi/hostservices.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/maskedit.h"
#include "platform/ui/pesquisarserv.h"

#include <QLineEdit>

namespace ntr60000 {

namespace {

/** Runs work; when it fails, focuses field first (only if enabled, when asked) and rethrows. */
template<class Work>
void focusOnFailure(QWidget *field, bool onlyIfEnabled, Work &&work)
{
    try {
        work();
    } catch (...) {
        if (!onlyIfEnabled || field->isEnabled())
            ntr::putFocus(field);
        throw;
    }
}

} // namespace

void TfrmFichEtiq::medCdFilialExit()
{
    focusOnFailure(medCdFilial, true, [this] {
        medCdFilial->setText(ntr::Ajusta(medCdFilial->text(), 4));
        edtNmFilial->setText(ntr::ValidaFilial(medCdFilial->text(), ntr::Operador(), true));
    });
}

void TfrmFichEtiq::medCdFilialKeyPress(QKeyEvent &)
{
    medCdPaciente->clear();
    edtNmFilial->clear();
    edtNmPac->clear();
}

void TfrmFichEtiq::btpFilialBeforePesq(QObject *, bool &)
{
    // Re-read at each search, so branches added meanwhile are listed.
    qryFilial.Close();
    qryFilial.Open();
}

void TfrmFichEtiq::btpFilialAfterPesq(QObject *)
{
    medCdFilial->setText(qryFilial.FieldByName(QStringLiteral("CDFILIAL")).asString());
    edtNmFilial->setText(qryFilial.FieldByName(QStringLiteral("NMFILIAL")).asString());
}

void TfrmFichEtiq::medCdPacienteExit()
{
    VD_Paciente(false);
}

void TfrmFichEtiq::medCdPacienteKeyPress(QKeyEvent &)
{
    edtNmPac->clear();
}

void TfrmFichEtiq::medCdPacienteChange()
{
    edtNmPac->clear();
}

void TfrmFichEtiq::btpPacienteClick(QObject *)
{
    const QString params = ntr::SQLParams({QStringLiteral("P_CDFILIAL"), medCdFilial->text()});
    if (!ntr::Pesquisar_Serv(&dtsPaciente, msgPadrao.Msg(QStringLiteral("Paciente")),
                             qryPesqPaci.SQL, params, true, btpPaciente->emptyError()))
        return;
    // The code first: its change handler clears the name before the new name is shown.
    medCdPaciente->setText(cdsPaciente.fieldByName(u"CDPACIENTE").asString());
    edtNmPac->setText(cdsPaciente.fieldByName(u"NMPACIENTE").asString());
}

void TfrmFichEtiq::cbbReportNamesExit()
{
    const QWidget *receiving = activeControl();
    if (receiving != medCdFilial && receiving != medCdPaciente)
        medCdPacienteExit();
}

void TfrmFichEtiq::VD_Paciente(bool mustBeGiven)
{
    focusOnFailure(medCdPaciente, false, [this, mustBeGiven] {
        if (ntr::EmptyString(medCdPaciente->text())) {
            if (mustBeGiven)
                ntr::MensErro(msgPadrao.Msg(QStringLiteral("Pac_Inf")), true);
            return;
        }
        internal::applyPatientCodeRule(*this);

        GetPaciente(medCdFilial->text(), medCdPaciente->text());
        if (cdsVdPaciente.isEmpty())
            ntr::MensErro(msgPadrao.Msg(QStringLiteral("Pac_Cad")), true);
        GetVDPaciente(medCdFilial->text(), medCdPaciente->text());
        if (cdsPaciente.isEmpty())
            ntr::MensErro(msgPadrao.Msg(QStringLiteral("Pac_Sem_Cons")), true);

        edtNmPac->setText(cdsPaciente.fieldByName(u"NMPACIENTE").asString());
        const QDateTime consulta = cdsPaciente.fieldByName(u"DTCONSPACI").asDateTime();
        depDataConsulta->SetDate(consulta);
        depFinConsulta->SetDate(consulta);
    });
}

} // namespace ntr60000
