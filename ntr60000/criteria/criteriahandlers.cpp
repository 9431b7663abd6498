// Registers the criteria handlers with the form's event model; each runs inside its error
// boundary.

#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/errorboundary.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace ntr60000 {

void TfrmFichEtiq::connectCriteriaHandlers()
{
    onExit(medCdFilial, [this] { medCdFilialExit(); });
    // Only the user's own change of the text: a key that changes nothing (the masked field
    // reports even a refused key as an edit), or the program writing the branch (its search,
    // the filter file, the exit's stored form), keeps the patient.
    onKeyPress(medCdFilial, [this](QKeyEvent &) { m_filialBeforeEdit = medCdFilial->text(); });
    connect(medCdFilial, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text == m_filialBeforeEdit)
            return;
        m_filialBeforeEdit = text;
        ntr::runGuarded([this] { medCdFilialChange(); });
    });
    btpFilial->OnBeforePesq = [this](QObject *sender, bool &go) {
        btpFilialBeforePesq(sender, go);
    };
    btpFilial->OnAfterPesq = [this](QObject *sender) {
        btpFilialAfterPesq(sender);
    };

    onExit(medCdPaciente, [this] { medCdPacienteExit(); });
    onChange(medCdPaciente, [this] { medCdPacienteChange(); });
    btpPaciente->OnClick = [this](QObject *sender) {
        btpPacienteClick(sender);
    };

    onExit(cbbReportNames, [this] { cbbReportNamesExit(); });

    onRadioClick(rbtTodos, [this] { rbtTodosClick(); });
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

    onExit(depDataConsulta, [this] { depDataConsultaExit(); });
    onExit(depFinConsulta, [this] { depFinConsultaExit(); });
}

} // namespace ntr60000
