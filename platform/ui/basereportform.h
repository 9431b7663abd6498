#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/ui/messages.h"
#include "platform/ui/reportdesignerdialog.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

QT_BEGIN_NAMESPACE
class QAbstractButton;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QRadioButton;
class QToolButton;
QT_END_NAMESPACE

namespace ntr {

class DataSource;

/**
 * The font family of the report screens: MS Sans Serif, else its metric-compatible stand-ins.
 * The host gives it to the whole application, so the dialogs speak in the screens' family.
 */
NTRPLATFORM_EXPORT QStringList reportScreenFontFamilies();

/** A caption as it reads: "Salvar &Como" is "Salvar Como", "&&" an ampersand. */
NTRPLATFORM_EXPORT QString withoutMnemonic(const QString &caption);

/** What happens to the window after its close handler ran. */
enum CloseAction { caNone, caHide, caFree, caMinimize };

/**
 * The base report form: the widget of a fixed-size child window (QMdiSubWindow) of the host's
 * MDI area, with the framework's components and their events: create, activate, close, the
 * four commands and each control's exit.
 *
 * Lifecycle (every handler runs inside the error boundary, runGuarded):
 * - create<T>(area) constructs the screen, puts it into a new child window of area (not shown
 *   yet) and then calls FormCreate(this) once, after the derived class is fully constructed.
 *   An exception from FormCreate deletes the window and goes on to the caller.
 * - FormActivate(this) runs each time the child window becomes the active child of the area,
 *   the first showing included. Activation with no child (null) is ignored, so returning from a
 *   message box, dialog or popup over the same child is no new activation.
 * - FormClose(this, Action) runs when the child window is asked to close, with Action caHide;
 *   the base handler sets caFree. Then caNone keeps the window, caHide hides it, caMinimize
 *   minimizes it and caFree closes and deletes it (deleteLater). The action the handlers left is
 *   honoured even when a handler raised after setting it, so a screen that already marked
 *   itself as gone is really freed.
 * - The four commands of panMenu call sbtPreviewClick, sbtPrintClick, sbtSalvarComoClick and
 *   sbtReportEditClick with the button as Sender. The commands take no focus (Qt::NoFocus), so
 *   clicking them runs no exit handler. Shortcuts, active while the focus is in any control of
 *   this form, before the control's own use of the key (a line edit's Ctrl+E): F9 Visualizar,
 *   Ctrl+P Imprimir, Ctrl+Shift+S Salvar Como, Ctrl+E Editar Relatório; and their mnemonics
 *   Alt+V, Alt+M, Alt+C, Alt+R. An Alt+letter that no mnemonic answers is dropped, so it never
 *   reaches a control as a typed letter.
 *
 * A derived screen overrides the handlers and calls the base handler of the same name: first
 * in FormCreate and FormActivate, after clearing its own state in FormClose, last in the four
 * commands.
 */
class NTRPLATFORM_EXPORT TfrmDadosGerRel : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmDadosGerRel(QWidget *parent = nullptr);
    ~TfrmDadosGerRel() override;

    /** Creates a T (derived from this class) as a child window of area and runs FormCreate. */
    template<class T>
    static T *create(QMdiArea *area)
    {
        T *form = new T();
        static_cast<TfrmDadosGerRel *>(form)->attachTo(area);
        static_cast<TfrmDadosGerRel *>(form)->runCreate();
        return form;
    }

    /** The child window that holds this form; null before create attached it. */
    QMdiSubWindow *subWindow() const;
    /** Restores a minimized or maximized child window to normal size, shows and activates it. */
    void showNormal();
    /** Fixed client size (470 x 223 for the patient sheet); the window is not resizable. */
    void setClientSize(int width, int height);

    // Lifecycle and command handlers, replaced by the screen.
    virtual void FormCreate(QObject *Sender);
    virtual void FormActivate(QObject *Sender);
    virtual void FormClose(QObject *Sender, CloseAction &Action);
    /** The four output commands; defined by the report framework (reportcommands.cpp). */
    virtual void sbtPreviewClick(QObject *Sender);
    virtual void sbtPrintClick(QObject *Sender);
    virtual void sbtSalvarComoClick(QObject *Sender);
    virtual void sbtReportEditClick(QObject *Sender);

    // Event model. Every handler runs inside runGuarded.

    /**
     * handler runs when the form's active control changes from control to another non-null
     * control of this form. Focus moving to a message box, dialog, popup or another window, and
     * back, is no exit. While handler runs, activeControl() is the control receiving the focus.
     * A focus move made while any handler runs (an exit putting the focus back, a failed check
     * focusing its control) is the program's and runs no exit handler. When the handler puts
     * the focus back, the mouse click that moved it is dropped, and the window coming back after
     * its message, with the focus on any control, runs that exit no second time.
     */
    void onExit(QWidget *control, std::function<void()> handler);
    /**
     * handler runs for every key press that reaches edit, before edit handles it, so also for
     * a key that the mask or the length limit then refuses. Pure modifier keys and Tab/Backtab
     * (focus moves) are not key presses of the field, nor is a key that stands for a shortcut of
     * this form or of edit (Ctrl+E, F2): the shortcut runs instead. handler may accept the event
     * (handled: the field never sees the key) or leave it to the field.
     */
    void onKeyPress(QWidget *edit, std::function<void(QKeyEvent &)> handler);
    /** handler runs for every change of edit's text, by the user or by the program. */
    void onChange(QLineEdit *edit, std::function<void()> handler);
    /** handler runs when button becomes selected (not when it is already selected). */
    void onRadioClick(QRadioButton *button, std::function<void()> handler);
    void onClick(QAbstractButton *button, std::function<void()> handler);

    /** The control of this form that has or last had the focus; null before any. */
    QWidget *activeControl() const;

    // Report layouts of cbbReportNames.

    /**
     * Fills cbbReportNames with the titles of the layouts in
     * hostServices().hostContext().reportsDirectory whose code starts with reportCode, in code
     * order; the first is selected.
     */
    void loadReportNames(const QString &reportCode);
    /** Fills cbbReportNames with (code, title) pairs, in the given order; the first selected. */
    void setReportNames(const QList<QPair<QString, QString>> &codesAndTitles);
    /** Code of the layout chosen in cbbReportNames; empty when there is none. */
    QString selectedReportCode() const;
    /** The name, without extension, that saving a report offers; the layout's code here. */
    virtual QString suggestedReportFileName() const { return selectedReportCode(); }

    /** The report records the commands print (the screen's dtsRelat); not owned. */
    void setReportDataSource(DataSource *source);
    DataSource *reportDataSource() const;

    // Framework components (parented to this form), named as the screens know them.
    QLabel *lblCodTela;
    QGroupBox *grbDadosRel;
    QFrame *bvlSeparator;
    QFrame *panRelat;
    QComboBox *cbbReportNames;
    QFrame *panMenu;
    QToolButton *sbtPreview;
    QToolButton *sbtPrint;
    QToolButton *sbtSalvarComo;
    QToolButton *sbtReportEdit;
    QLabel *lblCodRel;
    TMessages msgPadrao;
    TMessages msgMensagens;
    QMenu *ppmEditReport;
    QMenu *ppmSalvarRelatorio;
    TReportDesignerDialog rpddPadrao;
    TSaveDialogSettings svdSaveReport;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void attachTo(QMdiArea *area);
    void runCreate();
    void buildComponents();
    void connectCommand(QToolButton *button, void (TfrmDadosGerRel::*handler)(QObject *));
    void focusChanged(QWidget *old, QWidget *now);
    void subWindowActivated(QMdiSubWindow *window);
    QWidget *controlFor(QWidget *widget) const;
    /** Whether key stands for an enabled shortcut of this form or of control. */
    bool isShortcut(const QKeyEvent &key, QObject *control) const;

    /** A QObject pointer: the form may go while the area is half destroyed. */
    QPointer<QObject> m_area;
    QPointer<QMdiSubWindow> m_subWindow;
    QPointer<QWidget> m_activeControl;
    /** The control whose exit last kept the focus, until the user moves inside the form. */
    QPointer<QWidget> m_refusedExit;
    QHash<QWidget *, std::function<void()>> m_exitHandlers;
    QHash<QObject *, std::function<void(QKeyEvent &)>> m_keyHandlers;
    DataSource *m_reportDataSource = nullptr;
    bool m_active = false;
};

} // namespace ntr
