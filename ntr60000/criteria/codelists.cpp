// The three code-list filters (report types, evaluation methods, exams) and the period.

#include "ntr60000/shell/tfrmfichetiq.h"
#include "platform/hostapi/hostservices.h"
#include "platform/ui/btnpesquisa.h"
#include "platform/ui/busyoverlay.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/pesquisalista.h"

#include <QLineEdit>
#include <QRadioButton>

namespace ntr60000 {

namespace {

/** The list title and the empty-list text, joined as PesquisaLista expects them. */
QString listTitles(const ntr::TMessages &messages, const QString &titleKey, const QString &emptyKey)
{
    return messages.Msg(titleKey) + u'|' + messages.Msg(emptyKey);
}

} // namespace

void TfrmFichEtiq::rbtTodosClick()
{
    btpTipoLaudo->setEnabled(rbtLista->isChecked());
    stListaTipoLaudo.clear();
}

void TfrmFichEtiq::rbtTodosMetClick()
{
    btpMetodo->setEnabled(rbtListaMet->isChecked());
    stListaMetodo.clear();
}

void TfrmFichEtiq::rbtListaMetClick()
{
    btpMetodo->setEnabled(rbtListaMet->isChecked());
}

void TfrmFichEtiq::rbtTodosExameClick()
{
    btpExame->setEnabled(rbtListaExame->isChecked());
    stListaExame.clear();
}

void TfrmFichEtiq::rbtListaExameClick()
{
    btpExame->setEnabled(rbtListaExame->isChecked());
}

void TfrmFichEtiq::btpTipoLaudoClick(QObject *)
{
    // The report types loaded at the last activation; not fetched again here.
    ntr::PesquisaLista(
        &dtsTipoLaudo__, QStringLiteral("CDTIPOLAUDO"),
        listTitles(msgPadrao, QStringLiteral("TipoLaudo"), QStringLiteral("TipoLaudo_nc")), false,
        stListaTipoLaudo);
}

void TfrmFichEtiq::btpMetodoClick(QObject *)
{
    qryMetodo.Close();
    qryMetodo.Open();
    ntr::PesquisaLista(
        &dtsMetodo__, QStringLiteral("CDTBMETOAVAL"),
        listTitles(msgPadrao, QStringLiteral("MetoAval"), QStringLiteral("MetoVal_nc")), false,
        stListaMetodo);
}

void TfrmFichEtiq::btpExameClick(QObject *)
{
    {
        // Only the fetch is covered; the list dialog runs without the busy indicator.
        const ntr::BusyScope busy(ntr::hostServices().mainWindow(), 6);
        GetPesqExame(medCdFilial->text(), medCdPaciente->text(), depDataConsulta->GetDate(),
                     depFinConsulta->GetDate());
    }
    ntr::PesquisaLista(&dtsPesqExame__, QStringLiteral("CDEXAME"),
                       listTitles(msgPadrao, QStringLiteral("Exame"), QStringLiteral("Exame_nc")),
                       false, stListaExame);
}

void TfrmFichEtiq::depDataConsultaExit()
{
    depDataConsulta->CheckValidDate();
}

void TfrmFichEtiq::depFinConsultaExit()
{
    depFinConsulta->CheckValidDate();
}

} // namespace ntr60000
