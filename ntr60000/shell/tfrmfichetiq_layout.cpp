// The screen's fixed layout: controls, captions, positions, tab order, colours and fonts.

#include "ntr60000/sheet/messages.h"
#include "ntr60000/shell/tfrmfichetiq.h"

#include "platform/ui/btnpesquisa.h"
#include "platform/ui/dateeditplus.h"
#include "platform/ui/maskedit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QShortcut>

namespace ntr60000 {

namespace {

/** MS Sans Serif 8, with metric-compatible fallbacks where it is not installed. */
QFont screenFont(bool bold)
{
    QFont font;
    font.setFamilies(ntr::reportScreenFontFamilies());
    font.setPointSize(8);
    font.setBold(bold);
    return font;
}

/** Paints the field's background in every colour group, so disabled fields keep it too. */
void setFieldColour(QWidget *field, QPalette::ColorRole systemColour)
{
    // Changes a copy of the field's palette and sets it back, so the roles other than Base stay as
    // they were. The colour is read from the application palette at this moment; a later change of
    // the system colours does not reach the field by itself.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(systemColour));
    field->setPalette(palette);
}

/** clInfoBk, the system's tooltip colour, of the fields the user types into. */
void styleInputField(QWidget *field)
{
    setFieldColour(field, QPalette::ToolTipBase);
}

/** clBtnFace, the button colour, of the disabled fields that only show a name. */
void styleNameField(QLineEdit *field)
{
    setFieldColour(field, QPalette::Button);
    field->setEnabled(false);
}

// Returns the widget with its own type, so a control can be created, named, positioned and
// assigned in one expression. left and top count from the parent's corner, not from the form's.
template<class W>
W *place(W *widget, const QString &name, int left, int top, int width, int height)
{
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

/**
 * Keeps a caption control at least as wide as its caption needs in the font it really gets:
 * the fallbacks for MS Sans Serif run a pixel or two wider. Its layout width stays the least
 * width, so with MS Sans Serif's metrics nothing moves.
 */
class CaptionWidth : public QObject
{
public:
    // The control becomes the parent and deletes this object with itself, which is why the callers
    // keep no pointer. The control's width at this moment becomes its least width, so its geometry
    // must be set first: fixedLabel and radio call place before they create this.
    explicit CaptionWidth(QWidget *control)
        : QObject(control)
        , m_layoutWidth(control->width())
    {
        control->installEventFilter(this);
        fit();
    }

protected:
    // The queued call is bound to this object, so it is dropped if the control is destroyed before
    // the event loop gets to it.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Once the control has taken the change in: its size hint is only renewed then.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            QMetaObject::invokeMethod(this, &CaptionWidth::fit, Qt::QueuedConnection);
        // False passes the event on: the filter only listens, and the control must still handle
        // the change itself.
        return false;
    }

private:
    void fit()
    {
        // The constructor accepts nothing but a QWidget as parent, so the cast holds.
        auto *control = static_cast<QWidget *>(parent());
        // Compares with the layout width and not with the current one, so a caption that grew can
        // shrink back. With a layout width of 61, a hint of 64 gives 64, and a later hint of 55
        // gives 61 again.
        control->resize(qMax(m_layoutWidth, control->sizeHint().width()), control->height());
    }

    int m_layoutWidth;
};

// The caption is first measured in the font inherited from the parent. A caller that sets another
// font afterwards needs no further step, because the font change makes CaptionWidth measure again.
QLabel *fixedLabel(QWidget *parent, const QString &name, const QString &caption, QRect geometry)
{
    auto *label = new QLabel(caption, parent);
    place(label, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    new CaptionWidth(label);
    return label;
}

QGroupBox *groupBox(QWidget *parent, const QString &name, const QString &caption, QRect geometry)
{
    auto *box = new QGroupBox(caption, parent);
    place(box, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    // Children of the box inherit this bold font unless they set their own, so the radio buttons
    // and the "de" and "até" labels come out bold too.
    box->setFont(screenFont(true));
    return box;
}

QRadioButton *radio(QWidget *parent, const QString &name, const QString &caption, QRect geometry)
{
    auto *button = new QRadioButton(caption, parent);
    place(button, name, geometry.x(), geometry.y(), geometry.width(), geometry.height());
    new CaptionWidth(button);
    return button;
}

/** spokenName: what a screen reader calls the button, "Pesquisar filial". */
ntr::TBtnPesquisa *
searchButton(QWidget *parent, const QString &name, QPoint position, const QString &spokenName)
{
    auto *button = new ntr::TBtnPesquisa(parent);
    place(button, name, position.x(), position.y(), 21, 21);
    button->setHint(QStringLiteral("Pesquisar"));
    button->setAccessibleName(spokenName);
    return button;
}

/** A name field shows a long name from its beginning. */
void showFromStart(QLineEdit *field)
{
    QObject::connect(field, &QLineEdit::textChanged, field, [field] { field->home(false); });
}

ntr::TDateEditPlus *dateEdit(QWidget *parent,
                             const QString &name,
                             QPoint position,
                             const QString &spokenName,
                             const QString &calendarName)
{
    auto *edit = new ntr::TDateEditPlus(parent);
    place(edit, name, position.x(), position.y(), 100, 21);
    edit->setAccessibleName(spokenName);
    edit->setCalendarName(calendarName);
    edit->setFont(screenFont(false));
    edit->setValidDateColor(Qt::blue);
    edit->setNomeSemana({QStringLiteral("Domingo"), QStringLiteral("Segunda"),
                         QStringLiteral("Terça"), QStringLiteral("Quarta"),
                         QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                         QStringLiteral("Sábado")});
    edit->setSaveTime(false);
    styleInputField(edit);
    return edit;
}

} // namespace

void TfrmFichEtiq::buildLayout()
{
    buildFormSettings();
    buildCriteriaControls();
    setTabOrders();
    msgPadrao.setLines(sheet::messageLines());
}

void TfrmFichEtiq::buildFormSettings()
{
    setObjectName(QStringLiteral("frmFichEtiq"));
    setWindowTitle(QStringLiteral("Ficha de Paciente"));
    setProperty("HelpFile", helpFile());
    setProperty("HelpContext", HelpContext);
    // Controls created later without a font of their own inherit this one, so it is set before the
    // criteria controls are built.
    setFont(screenFont(false));
    // The widths below go with these 470 pixels: the group box and the menu panel take all of
    // them, the separator and the report panel 466. Change them together.
    setClientSize(470, 223);

    lblCodTela->setText(QStringLiteral("NTR60000"));
    // Only the width is fixed here; the height stays as the base form set it, as with the other
    // resize calls below.
    lblCodTela->resize(49, lblCodTela->height());
    lblCodRel->setText(QStringLiteral("NTR600"));
    lblCodRel->setGeometry(355, lblCodRel->y(), 37, lblCodRel->height());
    grbDadosRel->resize(470, 196);
    bvlSeparator->resize(466, bvlSeparator->height());
    panRelat->resize(466, panRelat->height());
    cbbReportNames->resize(389, cbbReportNames->height());
    panMenu->resize(470, panMenu->height());

    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    // The key is answered only while the focus is in this form or one of its children, so other
    // windows of the host keep their own help key.
    help->setContext(Qt::WidgetWithChildrenShortcut);
    connect(help, &QShortcut::activated, this, &TfrmFichEtiq::showHelpNotInstalled);
}

void TfrmFichEtiq::buildCriteriaControls()
{
    QWidget *criteria = grbDadosRel;

    // Mnemonics: one letter each over the whole window, the command bar's included (V, M, C,
    // R). Alt+letter moves to the label's buddy, or selects the radio button; the buddy is
    // also what names the field to a screen reader.
    lblFilial = fixedLabel(criteria, QStringLiteral("lblFilial"), QStringLiteral("&Filial"),
                           {4, 55, 61, 13});
    lblFilial->setFont(screenFont(true));
    medCdFilial
        = place(new ntr::TMaskEdit(criteria), QStringLiteral("medCdFilial"), 70, 52, 56, 21);
    // Up to four letters or digits, upper-cased; text() is "" while nothing is typed.
    medCdFilial->setInputMask(QStringLiteral(">nnnn"));
    medCdFilial->setMaxLength(4);
    styleInputField(medCdFilial);
    lblFilial->setBuddy(medCdFilial);
    btpFilial = searchButton(criteria, QStringLiteral("btpFilial"), {128, 52},
                             QStringLiteral("Pesquisar filial"));
    btpFilial->setAssociate(medCdFilial);
    btpFilial->setTitle(QStringLiteral("Filial"));
    btpFilial->setDataSource(&dtsFilial);
    btpFilial->setEmptyError(QStringLiteral("Não há filial cadastrada."));
    edtNmFilial = place(new QLineEdit(criteria), QStringLiteral("edtNmFilial"), 152, 52, 301, 21);
    edtNmFilial->setReadOnly(true);
    edtNmFilial->setFocusPolicy(Qt::NoFocus);
    edtNmFilial->setAccessibleName(QStringLiteral("Nome da filial"));
    styleNameField(edtNmFilial);
    showFromStart(edtNmFilial);

    Label1 = fixedLabel(criteria, QStringLiteral("Label1"), QStringLiteral("&Paciente"),
                        {4, 86, 64, 13});
    Label1->setFont(screenFont(true));
    medCdPaciente
        = place(new ntr::TMaskEdit(criteria), QStringLiteral("medCdPaciente"), 70, 84, 100, 21);
    medCdPaciente->setMaxLength(12);
    styleInputField(medCdPaciente);
    Label1->setBuddy(medCdPaciente);
    btpPaciente = searchButton(criteria, QStringLiteral("btpPaciente"), {175, 84},
                               QStringLiteral("Pesquisar paciente"));
    btpPaciente->setAssociate(medCdPaciente);
    btpPaciente->setTitle(QStringLiteral("Paciente (Consulta)"));
    btpPaciente->setDataSource(&dtsPaciente);
    btpPaciente->setEmptyError(QStringLiteral("Não há paciente cadastrado."));
    edtNmPac = place(new QLineEdit(criteria), QStringLiteral("edtNmPac"), 201, 84, 265, 21);
    edtNmPac->setAccessibleName(QStringLiteral("Nome do paciente"));
    styleNameField(edtNmPac);
    showFromStart(edtNmPac);

    gpbConsulta = groupBox(criteria, QStringLiteral("gpbConsulta"), QStringLiteral("Consulta"),
                           {4, 114, 144, 77});
    lblIniCons = fixedLabel(gpbConsulta, QStringLiteral("lblIniCons"), QStringLiteral("d&e"),
                            {5, 23, 15, 13});
    depDataConsulta = dateEdit(gpbConsulta, QStringLiteral("depDataConsulta"), {41, 20},
                               QStringLiteral("Data inicial da consulta"),
                               QStringLiteral("Escolher data inicial"));
    lblIniCons->setBuddy(depDataConsulta);
    lblFinCons = fixedLabel(gpbConsulta, QStringLiteral("lblFinCons"), QStringLiteral("&até"),
                            {5, 51, 19, 13});
    depFinConsulta
        = dateEdit(gpbConsulta, QStringLiteral("depFinConsulta"), {41, 48},
                   QStringLiteral("Data final da consulta"), QStringLiteral("Escolher data final"));
    lblFinCons->setBuddy(depFinConsulta);

    GroupBox2 = groupBox(criteria, QStringLiteral("GroupBox2"), QStringLiteral("Método"),
                         {150, 114, 104, 77});
    rbtTodosMet = radio(GroupBox2, QStringLiteral("rbtTodosMet"), QStringLiteral("&Todos"),
                        {14, 23, 60, 13});
    rbtTodosMet->setAccessibleName(QStringLiteral("Todos os métodos"));
    rbtListaMet = radio(GroupBox2, QStringLiteral("rbtListaMet"), QStringLiteral("&Lista"),
                        {14, 51, 59, 13});
    rbtListaMet->setAccessibleName(QStringLiteral("Lista de métodos"));
    btpMetodo = searchButton(GroupBox2, QStringLiteral("btpMetodo"), {76, 48},
                             QStringLiteral("Pesquisar métodos"));
    btpMetodo->setAssociate(rbtListaMet);
    btpMetodo->setDataSource(&dtsMetodo__);

    GroupBox1 = groupBox(criteria, QStringLiteral("GroupBox1"), QStringLiteral("Tipo de Laudo"),
                         {256, 114, 104, 77});
    rbtTodos
        = radio(GroupBox1, QStringLiteral("rbtTodos"), QStringLiteral("T&odos"), {14, 23, 60, 13});
    rbtTodos->setAccessibleName(QStringLiteral("Todos os tipos de laudo"));
    rbtLista
        = radio(GroupBox1, QStringLiteral("rbtLista"), QStringLiteral("L&ista"), {14, 51, 63, 13});
    rbtLista->setAccessibleName(QStringLiteral("Lista de tipos de laudo"));
    btpTipoLaudo = searchButton(GroupBox1, QStringLiteral("btpTipoLaudo"), {76, 48},
                                QStringLiteral("Pesquisar tipos de laudo"));
    btpTipoLaudo->setAssociate(rbtLista);
    btpTipoLaudo->setTitle(QStringLiteral("Tipo de Laudo"));
    btpTipoLaudo->setDataSource(&dtsTipoLaudo__);

    grpExame = groupBox(criteria, QStringLiteral("grpExame"), QStringLiteral("Exame"),
                        {362, 114, 104, 77});
    rbtTodosExame = radio(grpExame, QStringLiteral("rbtTodosExame"), QStringLiteral("To&dos"),
                          {14, 23, 60, 13});
    rbtTodosExame->setAccessibleName(QStringLiteral("Todos os exames"));
    rbtListaExame = radio(grpExame, QStringLiteral("rbtListaExame"), QStringLiteral("Li&sta"),
                          {14, 51, 59, 13});
    rbtListaExame->setAccessibleName(QStringLiteral("Lista de exames"));
    btpExame = searchButton(grpExame, QStringLiteral("btpExame"), {76, 48},
                            QStringLiteral("Pesquisar exames"));
    btpExame->setAssociate(rbtListaExame);
    btpExame->setDataSource(&dtsPesqExame__);

    // "Todos" is chosen at start, so the list searches start disabled.
    for (QRadioButton *todos : {rbtTodosMet, rbtTodos, rbtTodosExame})
        todos->setChecked(true);
    for (ntr::TBtnPesquisa *list : {btpMetodo, btpTipoLaudo, btpExame})
        list->setEnabled(false);
}

// Focus order: each parent's controls by their tab order, a group box's controls in its
// place. The name fields are disabled and take no focus.
void TfrmFichEtiq::setTabOrders()
{
    // The search buttons are not part of the chain. cbbReportNames comes from the base form and is
    // linked in after the last criteria box.
    const QList<QWidget *> chain{medCdFilial,   medCdPaciente, depDataConsulta, depFinConsulta,
                                 rbtTodosMet,   rbtListaMet,   rbtTodos,        rbtLista,
                                 rbtTodosExame, rbtListaExame, cbbReportNames,  edtNmPac};
    // Each call puts the second widget directly behind the first, so the pairs must be linked from
    // front to back: medCdFilial with medCdPaciente, then medCdPaciente with depDataConsulta, and
    // so on, 11 calls for 12 widgets.
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
}

} // namespace ntr60000
