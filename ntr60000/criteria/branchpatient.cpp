// Branch and patient: the criteria read from and shown in the controls, the field exits, the
// changes of text, the two searches, the report-list exit and the patient validation.

#include "ntr60000/sheet/refusal.h"
#include "ntr60000/sheet/rules.h"
#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/hostapi/hostservices.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/maskedit.h"
#include "platform/ui/pesquisarserv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace ntr60000 {

namespace {

void showText(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

/** A date field takes a new date as a date, or is emptied. */
void showDate(ntr::TDateEditPlus *edit, const QString &typed)
{
    if (edit->displayText() == typed)
        return;
    if (sheet::dateGiven(typed))
        edit->SetDate(sheet::periodDate(typed));
    else
        edit->SetDate(QDateTime());
}

} // namespace

sheet::Criteria TfrmFichEtiq::criteria() const
{
    sheet::Criteria c;
    c.filial = medCdFilial->text();
    c.nomeFilial = edtNmFilial->text();
    c.paciente = medCdPaciente->text();
    c.nomePaciente = edtNmPac->text();
    // As shown, so that a refusal quotes what the user sees ("12/__/2024").
    c.de = depDataConsulta->displayText();
    c.ate = depFinConsulta->displayText();
    c.tipoLaudo = {rbtLista->isChecked(), stListaTipoLaudo};
    c.metodo = {rbtListaMet->isChecked(), stListaMetodo};
    c.exame = {rbtListaExame->isChecked(), stListaExame};
    c.layout = selectedReportCode();
    return c;
}

QWidget *TfrmFichEtiq::controlOf(sheet::Field field) const
{
    switch (field) {
    case sheet::Field::Filial:
        return medCdFilial;
    case sheet::Field::Paciente:
        return medCdPaciente;
    case sheet::Field::DataInicial:
        return depDataConsulta;
    case sheet::Field::DataFinal:
        return depFinConsulta;
    case sheet::Field::Metodo:
        return rbtListaMet;
    case sheet::Field::TipoLaudo:
        return rbtLista;
    case sheet::Field::Exame:
        return rbtListaExame;
    case sheet::Field::Modelo:
        break;
    }
    return cbbReportNames;
}

void TfrmFichEtiq::showCriteria(const sheet::Criteria &c)
{
    showText(medCdFilial, c.filial);
    showText(edtNmFilial, c.nomeFilial);
    // The code first: its change handler clears the name before the new name is shown.
    showText(medCdPaciente, c.paciente);
    showText(edtNmPac, c.nomePaciente);
    showDate(depDataConsulta, c.de);
    showDate(depFinConsulta, c.ate);
    stListaExame = c.exame.codes;
}

void TfrmFichEtiq::applyToCriteria(const std::function<void(sheet::Criteria &)> &rule)
{
    sheet::Criteria c = criteria();
    try {
        rule(c);
    } catch (const sheet::Refusal &refusal) {
        showCriteria(c);
        ntr::putFocus(controlOf(refusal.field()));
        throw;
    } catch (...) {
        showCriteria(c);
        throw;
    }
    showCriteria(c);
}

void TfrmFichEtiq::medCdFilialExit()
{
    try {
        applyToCriteria(sheet::branchExit);
    } catch (...) {
        // Every failure of the exit, the database's too, leaves the user in the field.
        if (medCdFilial->isEnabled())
            ntr::putFocus(medCdFilial);
        throw;
    }
}

void TfrmFichEtiq::medCdFilialChange()
{
    applyToCriteria(sheet::branchChanged);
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

void TfrmFichEtiq::medCdPacienteChange()
{
    applyToCriteria(sheet::patientChanged);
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
    try {
        applyToCriteria([this, mustBeGiven](sheet::Criteria &c) {
            sheet::validatePatient(c, *this, mustBeGiven);
        });
    } catch (...) {
        // Any failure, the server's too, leaves the user in the patient field.
        ntr::putFocus(medCdPaciente);
        throw;
    }
}

} // namespace ntr60000
