// The screen's lifecycle: creation, activation and close.

#include "ntr60000/shell/tfrmfichetiq.h"

#include "ntr60000/record/reportrecordlayout.h"
#include "ntr60000/shell/moduleentry.h"
#include "platform/hostapi/hostservices.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/busyoverlay.h"
#include "platform/ui/errorboundary.h"

#include <QLabel>
#include <QLineEdit>

namespace ntr60000 {

TfrmFichEtiq::TfrmFichEtiq()
{
    // The layout comes first because it creates the controls that the connect steps attach their
    // handlers to.
    buildLayout();
    connectCriteriaHandlers();
    connectOutputHandlers();
}

TfrmFichEtiq::~TfrmFichEtiq() = default;

void TfrmFichEtiq::FormCreate(QObject *Sender)
{
    TfrmDadosGerRel::FormCreate(Sender);
    stListaMetodo.clear();
    stListaTipoLaudo.clear();
    stListaExame.clear();
    boPrimVez = true;
    ntr60000::createReportRecordSet(cdsRelat);
    setReportDataSource(&dtsRelat);
    loadReportNames(lblCodRel->text());
}

void TfrmFichEtiq::FormActivate(QObject *Sender)
{
    TfrmDadosGerRel::FormActivate(Sender);
    // Paints at once instead of waiting for the event loop, so the window is drawn before the
    // first activation blocks it.
    repaint();
    if (boPrimVez) {
        // Cleared first: a failed first activation is not repeated by the next one.
        boPrimVez = false;
        firstActivation();
    }
    // Runs at every activation, and after firstActivation so that the connection is already open
    // the first time. If that step throws, this one is skipped.
    GetTipoLaudo();
}

void TfrmFichEtiq::firstActivation()
{
    const ntr::BusyScope busy(ntr::hostServices().mainWindow(), 0);
    netFichEtiq.open();
    FiltroPaci();
    lblFilial->setEnabled(!ntr::ModuFili());
    // Asks for the label's state up to this form: a disabled container in between counts, a
    // disabled form does not.
    const bool branchEditable = lblFilial->isEnabledTo(this);
    medCdFilial->setEnabled(branchEditable);
    btpFilial->setEnabled(branchEditable);
}

void TfrmFichEtiq::FormClose(QObject *Sender, ntr::CloseAction &Action)
{
    // Cleared before the rest, so CriaFichAnam creates a new screen even if a later step of the
    // close throws.
    boStCriado = false;
    TfrmDadosGerRel::FormClose(Sender, Action);
    netFichEtiq.close();
}

void TfrmFichEtiq::showHelpNotInstalled()
{
    ntr::runGuarded([] {
        ntr::hostServices().showInformation(
            QStringLiteral("A ajuda do sistema (%1, tópico %2) não está instalada neste "
                           "computador. Peça ao administrador que a instale.")
                .arg(helpFile())
                .arg(HelpContext));
    });
}

} // namespace ntr60000
