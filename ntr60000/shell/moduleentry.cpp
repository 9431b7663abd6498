#include "ntr60000/shell/moduleentry.h"

#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

QPointer<ntr60000::TfrmFichEtiq> frmFichEtiq;
bool boStCriado = false;
bool boPrimVez = false;
QString stPath;

namespace {

/** The host's "application object" that owns the screens: the MDI area of its main window. */
QMdiArea *hostMdiArea()
{
    QWidget *window = ntr::hostServices().mainWindow();
    QMdiArea *area = nullptr;
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window))
        area = qobject_cast<QMdiArea *>(mainWindow->centralWidget());
    if (!area && window)
        area = window->findChild<QMdiArea *>();
    if (!area)
        throw ntr::Error(QStringLiteral("O aplicativo principal não tem uma área de janelas para "
                                        "abrir a tela \"Ficha de Paciente\"."));
    return area;
}

} // namespace

void IniProc()
{
    CriaFichAnam();
}

void CriaFichAnam()
{
    // A window freed without passing through its close handler (its owner went away) must not
    // be reused: the pointer then reads null even though boStCriado was never cleared.
    if (!boStCriado || !frmFichEtiq) {
        frmFichEtiq = ntr::TfrmDadosGerRel::create<ntr60000::TfrmFichEtiq>(hostMdiArea());
        frmFichEtiq->subWindow()->move(ntr60000::TfrmFichEtiq::initialPosition());
        boStCriado = true;
    }
    frmFichEtiq->showNormal();
    frmFichEtiq->show();
}
