// The four output commands and the report designer's query parameters.
//
// Each command checks the criteria in its own order, rebuilds the report records and only
// then hands over to the framework's command of the same name, with the same Sender. A failed
// check or assembly raises, so the framework never prints records that do not match the
// criteria on the screen.
#include "ntr60000/shell/tfrmfichetiq.h"

#include "platform/hostapi/hostservices.h"
#include "platform/report/params.h"
#include "platform/ui/dateeditplus.h"

#include <QLineEdit>
#include <QRadioButton>

namespace ntr60000 {

namespace {

/** The value of a designer parameter that stands for all codes ("Todos"). */
const QString allCodes = QStringLiteral("T");

void setStringParam(ntr::TParams &params, const QString &name, const QString &value)
{
    // An empty text binds as the empty string, never as SQL null.
    if (ntr::ExistParam(params, name))
        params.ParamByName(name).setAsString(value.isNull() ? QStringLiteral("") : value);
}

void setDateTimeParam(ntr::TParams &params, const QString &name, const QDateTime &value)
{
    if (ntr::ExistParam(params, name))
        params.ParamByName(name).setAsDateTime(value);
}

} // namespace

void TfrmFichEtiq::connectOutputHandlers()
{
    rpddPadrao.BeforeGetQueryParams = [this](ntr::TParams &params, bool &handled) {
        rpddPadraoBeforeGetQueryParams(params, handled);
    };
}

void TfrmFichEtiq::sbtPreviewClick(QObject *Sender)
{
    checkCriteriaForPreview();
    Vd_Relat();
    TfrmDadosGerRel::sbtPreviewClick(Sender);
}

void TfrmFichEtiq::sbtPrintClick(QObject *Sender)
{
    checkCriteriaForPrint();
    Vd_Relat();
    TfrmDadosGerRel::sbtPrintClick(Sender);
}

void TfrmFichEtiq::sbtSalvarComoClick(QObject *Sender)
{
    checkCriteriaForSalvarComo();
    Vd_Relat();
    TfrmDadosGerRel::sbtSalvarComoClick(Sender);
}

void TfrmFichEtiq::sbtReportEditClick(QObject *Sender)
{
    checkCriteriaForReportEdit();
    Vd_Relat();
    TfrmDadosGerRel::sbtReportEditClick(Sender);
}

// The values are read now, when the designer asks: the criteria may have changed since the
// last command.
void TfrmFichEtiq::rpddPadraoBeforeGetQueryParams(ntr::TParams &Params, bool & /*Handled*/)
{
    setStringParam(Params, QStringLiteral("P_CDFILIAL"), medCdFilial->text());
    setStringParam(Params, QStringLiteral("P_CDPACIENTE"), medCdPaciente->text());
    setStringParam(Params, QStringLiteral("P_CDOPERADOR"), ntr::Operador());
    setDateTimeParam(Params, QStringLiteral("P_DTCONSULTA"), depDataConsulta->GetDate());
    setDateTimeParam(Params, QStringLiteral("P_DTCONSFINAL"), depFinConsulta->GetDate());
    const bool reportTypesListed = rbtLista->isChecked();
    setStringParam(Params, QStringLiteral("P_TCDTIPOLAUDO"),
                   reportTypesListed ? QString() : allCodes);
    setStringParam(Params, QStringLiteral("P_CDTIPOLAUDO"),
                   reportTypesListed ? stListaTipoLaudo : QString());
    setStringParam(Params, QStringLiteral("P_CDMETODO"),
                   rbtTodosMet->isChecked() ? allCodes : stListaMetodo);
    setStringParam(Params, QStringLiteral("P_CDEXAME"),
                   rbtListaExame->isChecked() ? stListaExame : allCodes);
}

} // namespace ntr60000
