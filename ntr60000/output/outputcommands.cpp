// The four output commands and the report designer's query parameters.
//
// Each command checks the criteria in its own order, rebuilds the report records and only
// then hands over to the framework's command of the same name, with the same Sender. A failed
// check or assembly raises, so the framework never prints records that do not match the
// criteria on the screen.
#include "ntr60000/sheet/sheetrun.h"
#include "ntr60000/shell/tfrmfichetiq.h"

#include "platform/report/params.h"

namespace ntr60000 {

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
    sheet::bindQueryParams(criteria(), Params);
}

} // namespace ntr60000
