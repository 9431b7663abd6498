// Registers the criteria handlers with the form's event model; each runs inside its error
// boundary.

#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/dateeditplus.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace ntr60000 {

void TfrmFichEtiq::connectCriteriaHandlers()
{
    // FiltroPaci also calls medCdFilialExit directly after filling the field, so this handler can
    // run without the field ever having had the focus.
    onExit(medCdFilial, [this] { medCdFilialExit(); });
    onKeyPress(medCdFilial, [this](QKeyEvent &key) { medCdFilialKeyPress(key); });
    // go is taken by reference: with a copy, nothing written to it during btpFilialBeforePesq
    // could reach the search button.
    btpFilial->OnBeforePesq = [this](QObject *sender, bool &go) {
        btpFilialBeforePesq(sender, go);
    };
    btpFilial->OnAfterPesq = [this](QObject *sender) {
        btpFilialAfterPesq(sender);
    };

    onExit(medCdPaciente, [this] { medCdPacienteExit(); });
    onKeyPress(medCdPaciente, [this](QKeyEvent &key) { medCdPacienteKeyPress(key); });
    onChange(medCdPaciente, [this] { medCdPacienteChange(); });
    btpPaciente->OnClick = [this](QObject *sender) {
        btpPacienteClick(sender);
    };

    onExit(cbbReportNames, [this] { cbbReportNamesExit(); });

    onRadioClick(rbtTodos, [this] { rbtTodosClick(); });
    // Both report-type buttons run rbtTodosClick, so a change to that handler affects either
    // choice; the method and exam pairs have one handler per button.
    onRadioClick(rbtLista, [this] { rbtTodosClick(); });
    onRadioClick(rbtTodosMet, [this] { rbtTodosMetClick(); });
    onRadioClick(rbtListaMet, [this] { rbtListaMetClick(); });
    onRadioClick(rbtTodosExame, [this] { rbtTodosExameClick(); });
    onRadioClick(rbtListaExame, [this] { rbtListaExameClick(); });
    btpTipoLaudo->OnClick = [this](QObject *sender) {
        btpTipoLaudoClick(sender);
    };
    btpMetodo->OnClick = [this](QObject *sender) {
        btpMetodoClick(sender);
    };
    btpExame->OnClick = [this](QObject *sender) {
        btpExameClick(sender);
    };

    // These exits are not the last check of the period: the output commands call CheckValidDate on
    // both edits again before they assemble a report.
    onExit(depDataConsulta, [this] { depDataConsultaExit(); });
    onExit(depFinConsulta, [this] { depFinConsultaExit(); });
}

} // namespace ntr60000
