#pragma once

#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/sheet/criteria.h"
#include "platform/ui/basereportform.h"

#include <QPoint>
#include <QString>

#include <functional>

QT_BEGIN_NAMESPACE
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
QT_END_NAMESPACE

namespace ntr {
class TBtnPesquisa;
class TDateEditPlus;
} // namespace ntr

namespace ntr60000 {

/**
 * The patient record sheet screen "Ficha de Paciente" (screen NTR60000, report NTR600): the
 * base report form with the criteria controls and the data components of FichEtiqData.
 *
 * Construction only builds the layout (shell/tfrmfichetiq_layout.cpp). The lifecycle runs in
 * the base form's handlers: FormCreate once, FormActivate at every activation (the first one
 * connects), FormClose when the window closes. Each subsystem folder defines the handlers it
 * owns and registers them from its own connect step, called by the constructor.
 */
class TfrmFichEtiq : public ntr::TfrmDadosGerRel, public FichEtiqData
{
    Q_OBJECT

public:
    static constexpr int HelpContext = 11160000;
    static QString helpFile() { return QStringLiteral("ntrhelp.hlp"); }
    /** Where the child window first appears in the host's MDI area. */
    static QPoint initialPosition() { return {501, 296}; }

    TfrmFichEtiq();
    ~TfrmFichEtiq() override;

    void FormCreate(QObject *Sender) override;
    void FormActivate(QObject *Sender) override;
    void FormClose(QObject *Sender, ntr::CloseAction &Action) override;

    // Controls of grbDadosRel, from top left to bottom right.
    QLabel *lblFilial;
    QLineEdit *medCdFilial;
    ntr::TBtnPesquisa *btpFilial;
    QLineEdit *edtNmFilial;
    QLabel *Label1;
    QLineEdit *medCdPaciente;
    ntr::TBtnPesquisa *btpPaciente;
    QLineEdit *edtNmPac;
    QGroupBox *gpbConsulta;
    QLabel *lblIniCons;
    ntr::TDateEditPlus *depDataConsulta;
    QLabel *lblFinCons;
    ntr::TDateEditPlus *depFinConsulta;
    QGroupBox *GroupBox2;
    QRadioButton *rbtTodosMet;
    QRadioButton *rbtListaMet;
    ntr::TBtnPesquisa *btpMetodo;
    QGroupBox *GroupBox1;
    QRadioButton *rbtTodos;
    QRadioButton *rbtLista;
    ntr::TBtnPesquisa *btpTipoLaudo;
    QGroupBox *grpExame;
    QRadioButton *rbtTodosExame;
    QRadioButton *rbtListaExame;
    ntr::TBtnPesquisa *btpExame;

    /** The criteria as the controls show them now. */
    sheet::Criteria criteria() const;
    /** The control in which the user gives field. */
    QWidget *controlOf(sheet::Field field) const;

    // Read-only views of the code lists, for the host side and tests.
    const QString &listaTipoLaudo() const { return stListaTipoLaudo; }
    const QString &listaMetodo() const { return stListaMetodo; }
    const QString &listaExame() const { return stListaExame; }

    // Selection criteria (criteria/)
    void medCdFilialExit();
    /** The user changed the branch's text: the patient and both names no longer hold. */
    void medCdFilialChange();
    void btpFilialBeforePesq(QObject *Sender, bool &Continua);
    void btpFilialAfterPesq(QObject *Sender);
    void medCdPacienteExit();
    void medCdPacienteChange();
    void btpPacienteClick(QObject *Sender);
    /** Validates the patient again unless the focus goes to the branch or patient field. */
    void cbbReportNamesExit();
    void rbtTodosClick();
    void rbtTodosMetClick();
    void rbtListaMetClick();
    void rbtTodosExameClick();
    void rbtListaExameClick();
    void btpTipoLaudoClick(QObject *Sender);
    void btpMetodoClick(QObject *Sender);
    void btpExameClick(QObject *Sender);
    void depDataConsultaExit();
    void depFinConsultaExit();
    /** Patient validation; with mustBeGiven an empty patient code is an error. */
    void VD_Paciente(bool mustBeGiven);
    /** Fills the branch, and the patient from the host's filter file for modules 10 and 11. */
    void FiltroPaci();
    // The output commands' precondition sequences: each returns normally when every check
    // passes, otherwise it focuses the control concerned and raises its message.
    void checkCriteriaForPreview();
    void checkCriteriaForPrint();
    void checkCriteriaForSalvarComo();
    void checkCriteriaForReportEdit();

    // Report output (output/)
    /** Rebuilds cdsRelat from the application server for the criteria now on the screen. */
    void Vd_Relat();
    void sbtPreviewClick(QObject *Sender) override;
    void sbtPrintClick(QObject *Sender) override;
    void sbtSalvarComoClick(QObject *Sender) override;
    void sbtReportEditClick(QObject *Sender) override;
    /** Binds the nine known query parameters from the criteria; Handled is left as it came. */
    void rpddPadraoBeforeGetQueryParams(ntr::TParams &Params, bool &Handled);
    ntr::ClientDataSet cdsRelat{QStringLiteral("cdsRelat")};
    ntr::DataSource dtsRelat{&cdsRelat};

    /** The name the saved sheet is offered under: layout, patient code and day. */
    QString suggestedReportFileName() const override;

private:
    /**
     * Runs rule on the criteria the controls show and shows what it changed, also when it
     * refuses; a refusal then focuses the control it names and goes on.
     */
    void applyToCriteria(const std::function<void(sheet::Criteria &)> &rule);
    /** Writes into the controls what differs from criteria, the code before its name. */
    void showCriteria(const sheet::Criteria &criteria);

    void connectOutputHandlers(); // Report output (output/)
    void buildLayout();
    void connectCriteriaHandlers();
    void buildFormSettings();
    void buildCriteriaControls();
    void setTabOrders();
    /** Connection, branch controls; the busy indicator covers it and is hidden on every path. */
    void firstActivation();
    void showHelpNotInstalled();

    QString stListaTipoLaudo;
    QString stListaMetodo;
    QString stListaExame;
    QString stUltServico;
    /** The branch's text before the user's last key in it. */
    QString m_filialBeforeEdit;
};

} // namespace ntr60000
