/*
 * Shows the modal editor for one report layout and reports to the caller what was saved. Canvas,
 * property editor and query panel work on the same m_document; its signals, with those of the
 * canvas, keep the title, warnings, status line and enabled actions up to date. Menu commands run
 * inside guarded, which turns an Error into a message of the host. The order is construct,
 * openLayout, execute, then read the result, as runReportDesigner does. Commands that replace the
 * document and both ways of closing first pass through confirmDiscard or save the content
 * elsewhere.
 */
#include "platform/report/designer/reportdesigner.h"

#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/hostapi/hostservices.h"
#include "platform/core/regional.h"
#include "platform/report/windowsize.h"
#include "platform/report/designer/designercanvas.h"
#include "platform/report/designer/fieldlist.h"
#include "platform/report/designer/propertyeditor.h"
#include "platform/report/designer/querypanel.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportfiller.h"
#include "platform/report/reportpreview.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDockWidget>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace ntr {

namespace {

const QString kWindowTitle = QStringLiteral("Editor de relatórios");

// One kind of element the user can place. The name becomes the action's object name, which
// action() searches for; the text is the menu caption, read as UTF-8 because of its accents, with
// "&" marking the mnemonic.
struct PaletteEntry
{
    ElementKind kind;
    const char *name;
    const char *text;
};

// The order here is the order in the Inserir menu and on the palette.
constexpr PaletteEntry kPalette[] = {
    {ElementKind::Label, "actTexto", "&Texto"},
    {ElementKind::DataField, "actCampo", "&Campo"},
    {ElementKind::Memo, "actMemorando", "&Memorando"},
    {ElementKind::Line, "actLinha", "&Linha"},
    {ElementKind::Rectangle, "actRetangulo", "&Retângulo"},
    {ElementKind::Image, "actImagem", "&Imagem"},
    {ElementKind::SystemData, "actSistema", "Dado do &sistema"},
    {ElementKind::Chart, "actGrafico", "&Gráfico"},
};

// Gives an empty list when there is no source or no data set. updateWarnings reads that as "fields
// not known" and then checks nothing.
FieldDefs recordFields(const DataSource *records)
{
    return records && records->dataSet() ? records->dataSet()->fieldDefs() : FieldDefs{};
}

} // namespace

ReportDesigner::ReportDesigner(const DesignerRequest &request)
    : QDialog(request.parent)
    , m_request(request)
{
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    // Sizes and dates in the host's regional format, whatever the machine's locale.
    setLocale(regionalLocale());
    fitAndRememberSize(this, QStringLiteral("designer"), QSize(1280, 860));

    // A main window inside the dialog gives menus, tool bars and docks to a modal window.
    auto *window = new QMainWindow(this);
    window->setWindowFlags(Qt::Widget); // QMainWindow makes itself a window; here it is a child
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(window);

    // The canvas has to exist before buildDocks and buildActions run: the property editor receives
    // its pointer, and the actions connect to it and read its grid settings.
    m_canvas = new DesignerCanvas(&m_document);
    m_canvas->setFields(recordFields(request.records));
    window->setCentralWidget(m_canvas);
    buildDocks(window);
    buildActions(window);

    m_statusLabel = new QLabel;
    window->statusBar()->addWidget(m_statusLabel, 1);
    m_zoomLabel = new QLabel;
    window->statusBar()->addPermanentWidget(m_zoomLabel);

    // Connected after the actions and labels are made, since updateActions uses the actions it
    // finds by name and updateWarnings writes to the status label.
    connect(&m_document, &LayoutDocument::changed, this, [this] {
        updateWarnings();
        updateActions();
    });
    connect(&m_document, &LayoutDocument::dirtyChanged, this, &ReportDesigner::updateTitle);
    connect(m_canvas, &DesignerCanvas::selectionChanged, this, &ReportDesigner::updateActions);
    connect(m_canvas, &DesignerCanvas::zoomChanged, this, [this](double zoom) {
        m_zoomLabel->setText(QStringLiteral("Zoom: %1%").arg(qRound(zoom * 100)));
    });
    // zoomChanged reports later changes, so the first text is set by hand. The handler turns a
    // factor into a percentage: 1.25 becomes 125%.
    m_zoomLabel->setText(QStringLiteral("Zoom: 100%"));
    updateActions();
}

ReportDesigner::~ReportDesigner()
{
    // Hidden while the document still lives: a property field losing the focus commits its
    // value, which QDialog's own destructor would otherwise do after the document is gone.
    hide();
}

// Creates a command, puts it in the menu and on the dialog, and returns it so the caller can add
// it to a tool bar or make it checkable. The dialog is its parent, which is what lets action()
// find it by name.
QAction *ReportDesigner::makeAction(QMenu *menu,
                                    const QString &name,
                                    const QString &text,
                                    const QKeySequence &shortcut,
                                    const std::function<void()> &run)
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // The tooltip drops the mnemonic mark and adds the key: "&Salvar" with Ctrl+S becomes
        // "Salvar (Ctrl+S)".
        action->setToolTip(QStringLiteral("%1 (%2)").arg(
            QString(text).remove(QLatin1Char('&')), shortcut.toString(QKeySequence::NativeText)));
    }
    // The function is captured by copy because it runs long after this call has returned.
    connect(action, &QAction::triggered, this, [this, run] { guarded(run); });
    menu->addAction(action);
    // Puts the shortcut on the dialog as a whole. buildActions takes this back for the editing
    // commands that belong to the canvas.
    QWidget::addAction(action);
    return action;
}

// Returns null for a name no child action has. updateActions uses the result unchecked, so its
// names must match those given in buildActions.
QAction *ReportDesigner::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

void ReportDesigner::buildActions(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    QToolBar *tools = window->addToolBar(QStringLiteral("Comandos"));
    tools->setObjectName(QStringLiteral("tbrComandos"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);

    QMenu *file = bar->addMenu(QStringLiteral("&Arquivo"));
    tools->addAction(makeAction(file, QStringLiteral("actNovo"), QStringLiteral("&Novo relatório"),
                                QKeySequence::New, [this] { newLayoutCommand(); }));
    tools->addAction(makeAction(file, QStringLiteral("actSalvar"), QStringLiteral("&Salvar"),
                                QKeySequence::Save, [this] { save(); }));
    tools->addAction(makeAction(
        file, QStringLiteral("actSalvarNovo"), QStringLiteral("Salvar como &novo relatório"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), [this] { saveAsNewLayout(); }));
    file->addSeparator();
    tools->addAction(makeAction(file, QStringLiteral("actVisualizar"),
                                QStringLiteral("&Visualizar"), QKeySequence(Qt::Key_F9),
                                [this] { preview(); }));
    file->addSeparator();
    makeAction(file, QStringLiteral("actFechar"), QStringLiteral("&Fechar"), QKeySequence::Close,
               [this] { close(); });
    tools->addSeparator();

    QMenu *edit = bar->addMenu(QStringLiteral("&Editar"));
    QAction *undo = makeAction(edit, QStringLiteral("actDesfazer"), QStringLiteral("&Desfazer"),
                               QKeySequence(Qt::CTRL | Qt::Key_Z),
                               [this] { m_document.undoStack()->undo(); });
    QAction *redo = makeAction(edit, QStringLiteral("actRefazer"), QStringLiteral("&Refazer"),
                               QKeySequence(Qt::CTRL | Qt::Key_Y),
                               [this] { m_document.undoStack()->redo(); });
    connect(m_document.undoStack(), &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(m_document.undoStack(), &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    connect(m_document.undoStack(), &QUndoStack::undoTextChanged, undo,
            [undo](const QString &text) {
                undo->setStatusTip(QStringLiteral("Desfazer: %1").arg(text));
            });
    edit->addSeparator();
    QAction *cut = makeAction(edit, QStringLiteral("actRecortar"), QStringLiteral("Recor&tar"),
                              QKeySequence::Cut, [this] {
                                  // The copy comes first, because the elements can no longer be
                                  // read from the document once they are deleted.
                                  copySelection();
                                  deleteSelection();
                              });
    QAction *copy = makeAction(edit, QStringLiteral("actCopiar"), QStringLiteral("&Copiar"),
                               QKeySequence::Copy, [this] { copySelection(); });
    QAction *paste = makeAction(edit, QStringLiteral("actColar"), QStringLiteral("C&olar"),
                                QKeySequence::Paste, [this] { pasteClipboard(); });
    QAction *remove = makeAction(edit, QStringLiteral("actExcluir"), QStringLiteral("&Excluir"),
                                 QKeySequence::Delete, [this] { deleteSelection(); });
    edit->addSeparator();
    makeAction(edit, QStringLiteral("actSelecionarTudo"), QStringLiteral("Selecionar &tudo"),
               QKeySequence::SelectAll, [this] { m_canvas->selectAll(); });
    for (QAction *a : {undo, redo, cut, copy, paste, remove}) {
        // With this context a shortcut depends on the focus being in a widget that holds the
        // action, or in one of its children. That makes the choice of widget below matter; undo
        // and redo stay on the dialog.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        tools->addAction(a);
    }
    // Editing keys go to the page; in a text box they keep their usual meaning.
    for (QAction *a : {cut, copy, paste, remove}) {
        // Reverses the addAction done by makeAction, while the menu entry stays. Left on the
        // dialog, Delete or Ctrl+C would compete with the same key in a property field or in the
        // SQL editor.
        QWidget::removeAction(a);
        m_canvas->addAction(a);
    }
    tools->addSeparator();

    QMenu *align = bar->addMenu(QStringLiteral("A&linhar"));
    QToolBar *alignTools = window->addToolBar(QStringLiteral("Alinhar"));
    alignTools->setObjectName(QStringLiteral("tbrAlinhar"));
    alignTools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The outer lambda captures by reference because it is called only within this function. The
    // inner one copies the edge, since it runs at each click, and reads the selection at that
    // moment.
    const auto alignAction = [&](const char *name, const char *text, AlignEdge edge) {
        alignTools->addAction(
            makeAction(align, QString::fromLatin1(name), QString::fromUtf8(text), QKeySequence(),
                       [this, edge] { m_document.alignElements(m_canvas->selection(), edge); }));
    };
    alignAction("actAlinharEsquerda", "À &esquerda", AlignEdge::Left);
    alignAction("actAlinharDireita", "À &direita", AlignEdge::Right);
    alignAction("actAlinharTopo", "Ao &topo", AlignEdge::Top);
    alignAction("actAlinharBase", "À &base", AlignEdge::Bottom);
    align->addSeparator();
    alignTools->addSeparator();
    alignTools->addAction(makeAction(
        align, QStringLiteral("actMesmaLargura"), QStringLiteral("Mesma &largura"), QKeySequence(),
        [this] { m_document.makeSameSize(m_canvas->selection(), SizeDimension::Width); }));
    alignTools->addAction(makeAction(
        align, QStringLiteral("actMesmaAltura"), QStringLiteral("Mesma &altura"), QKeySequence(),
        [this] { m_document.makeSameSize(m_canvas->selection(), SizeDimension::Height); }));

    QMenu *view = bar->addMenu(QStringLiteral("E&xibir"));
    // The two zoom commands use inverse factors: 1.0 * 1.25 is 1.25, and 1.25 / 1.25 is 1.0 again.
    tools->addAction(makeAction(view, QStringLiteral("actZoomMenos"), QStringLiteral("Zoom &-"),
                                QKeySequence::ZoomOut,
                                [this] { m_canvas->setZoom(m_canvas->zoom() / 1.25); }));
    tools->addAction(makeAction(view, QStringLiteral("actZoomMais"), QStringLiteral("Zoom &+"),
                                QKeySequence(Qt::CTRL | Qt::Key_Plus),
                                [this] { m_canvas->setZoom(m_canvas->zoom() * 1.25); }));
    makeAction(view, QStringLiteral("actZoom100"), QStringLiteral("Tamanho &real"),
               QKeySequence(Qt::CTRL | Qt::Key_0), [this] { m_canvas->setZoom(1.0); });
    view->addSeparator();
    // The command itself does nothing: the toggled signal carries the new state to the canvas. The
    // state is set before that signal is connected, so taking over the canvas's current setting
    // does not call back into it.
    QAction *grid = makeAction(view, QStringLiteral("actGrade"), QStringLiteral("&Grade"),
                               QKeySequence(Qt::CTRL | Qt::Key_G), [] {});
    grid->setCheckable(true);
    grid->setChecked(m_canvas->gridVisible());
    connect(grid, &QAction::toggled, m_canvas, &DesignerCanvas::setGridVisible);
    QAction *snap
        = makeAction(view, QStringLiteral("actAjustarGrade"), QStringLiteral("&Ajustar à grade"),
                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G), [] {});
    snap->setCheckable(true);
    snap->setChecked(m_canvas->snapToGrid());
    connect(snap, &QAction::toggled, m_canvas, &DesignerCanvas::setSnapToGrid);
    tools->addAction(grid);
    tools->addAction(snap);

    // The palette: the chosen kind is placed by the next click on a band.
    window->addToolBarBreak();
    QMenu *insert = bar->addMenu(QStringLiteral("&Inserir"));
    QToolBar *palette = window->addToolBar(QStringLiteral("Elementos"));
    palette->setObjectName(QStringLiteral("tbrElementos"));
    palette->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The group is exclusive, so checking one kind unchecks the previous one. The selection
    // pointer belongs to it too, which makes "place nothing" one of the choices.
    auto *group = new QActionGroup(this);
    QAction *pointer
        = makeAction(insert, QStringLiteral("actSelecionar"), QStringLiteral("Se&leção"),
                     QKeySequence(), [this] { m_canvas->setPlacement(std::nullopt); });
    pointer->setCheckable(true);
    pointer->setChecked(true);
    group->addAction(pointer);
    palette->addAction(pointer);
    insert->addSeparator();
    for (const PaletteEntry &entry : kPalette) {
        const ElementKind kind = entry.kind;
        QAction *a
            = makeAction(insert, QString::fromLatin1(entry.name), QString::fromUtf8(entry.text),
                         QKeySequence(), [this, kind] { m_canvas->setPlacement(kind); });
        a->setCheckable(true);
        a->setStatusTip(QStringLiteral("Clique numa faixa para inserir o elemento"));
        group->addAction(a);
        palette->addAction(a);
    }
    // setChecked does not raise triggered, so the pointer's command is not run and setPlacement is
    // not called again. This just moves the mark back, and the group unchecks the kind that was
    // placed.
    connect(m_canvas, &DesignerCanvas::placementFinished, pointer,
            [pointer] { pointer->setChecked(true); });
    palette->addSeparator();

    QMenu *bands = bar->addMenu(QStringLiteral("&Faixas"));
    QMenu *addBand = bands->addMenu(QStringLiteral("&Inserir faixa"));
    for (const BandKind kind :
         {BandKind::Title, BandKind::PageHeader, BandKind::Detail, BandKind::SubDetail,
          BandKind::PageFooter, BandKind::Summary, BandKind::NoData}) {
        QAction *a = addBand->addAction(bandKindTitle(kind));
        // These actions bypass makeAction, so they call guarded themselves. The method needs
        // "this->" because the local menu variable addBand hides its name.
        connect(a, &QAction::triggered, this,
                [this, kind] { guarded([this, kind] { this->addBand(kind); }); });
    }
    addBand->menuAction()->setObjectName(QStringLiteral("actInserirFaixa"));
    palette->addAction(addBand->menuAction());
    palette->addAction(makeAction(bands, QStringLiteral("actExcluirFaixa"),
                                  QStringLiteral("E&xcluir faixa"), QKeySequence(),
                                  [this] { removeCurrentBand(); }));
}

// Builds the field list on the left, the properties on the right, and queries and warnings at the
// bottom. It needs m_canvas, which the property editor receives.
void ReportDesigner::buildDocks(QMainWindow *window)
{
    const auto dock = [&](const QString &name, const QString &title, QWidget *content,
                          Qt::DockWidgetArea area) {
        auto *d = new QDockWidget(title, window);
        d->setObjectName(name);
        // The closable feature is left out: a dock can be moved or floated but not closed, and the
        // menus have no command to bring one back.
        d->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        d->setWidget(content);
        window->addDockWidget(area, d);
        return d;
    };

    auto *fields = new QWidget;
    auto *fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(4, 4, 4, 4);
    auto *filter = new QLineEdit;
    filter->setPlaceholderText(QStringLiteral("Filtrar campos"));
    filter->setClearButtonEnabled(true);
    m_fieldList = new FieldList;
    m_fieldList->setFields(recordFields(m_request.records));
    connect(filter, &QLineEdit::textChanged, m_fieldList, &FieldList::setFilterText);
    fieldsLayout->addWidget(filter);
    fieldsLayout->addWidget(m_fieldList);
    auto *hint = new QLabel(QStringLiteral("Arraste um campo para uma faixa."));
    hint->setWordWrap(true);
    fieldsLayout->addWidget(hint);
    dock(QStringLiteral("dckCampos"), QStringLiteral("Campos do relatório"), fields,
         Qt::LeftDockWidgetArea)
        ->setMinimumWidth(260);

    m_properties = new PropertyEditor(&m_document, m_canvas);
    m_properties->setFields(recordFields(m_request.records));
    dock(QStringLiteral("dckPropriedades"), QStringLiteral("Propriedades"), m_properties,
         Qt::RightDockWidgetArea)
        ->setMinimumWidth(300);

    m_queryPanel = new QueryPanel(&m_document, m_request.database, m_request.beforeGetQueryParams);
    QDockWidget *queries = dock(QStringLiteral("dckConsultas"), QStringLiteral("Consultas"),
                                m_queryPanel, Qt::BottomDockWidgetArea);
    m_warnings = new QListWidget;
    m_warnings->setAccessibleName(QStringLiteral("Avisos do relatório"));
    QDockWidget *warnings = dock(QStringLiteral("dckAvisos"), QStringLiteral("Avisos"), m_warnings,
                                 Qt::BottomDockWidgetArea);
    // Both docks share the bottom area as tabs, with the queries raised to the front.
    window->tabifyDockWidget(queries, warnings);
    queries->raise();
    window->resizeDocks({queries}, {220}, Qt::Vertical);
    // Reads back the position updateWarnings stored in the item. A negative index means the
    // warning concerns the band and not an element, so the band is made current instead of
    // selecting something in it.
    connect(m_warnings, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const ElementRef ref{item->data(Qt::UserRole).toInt(), item->data(Qt::UserRole + 1).toInt(),
                             false};
        if (ref.index >= 0)
            m_canvas->setSelection({ref});
        else
            m_canvas->setCurrentBand(ref.band);
        m_canvas->setFocus();
    });
}

// Nothing is caught here: if loading throws, the exception passes through runReportDesigner to its
// caller before the dialog has been shown, and the layout code in the result is not set.
void ReportDesigner::openLayout(const QString &code)
{
    m_document.reset(loadLayoutByCode(m_request.layoutsDirectory, code),
                     layoutPath(m_request.layoutsDirectory, code));
    m_result.layoutCode = code;
    // A selection is made of band and element positions, which mean nothing in a newly loaded
    // layout.
    m_canvas->setSelection({});
    // Called directly because the title is otherwise renewed only by dirtyChanged, and a layout
    // can be replaced without a change of that state.
    updateTitle();
}

void ReportDesigner::updateTitle()
{
    const ReportLayout &layout = m_document.layout();
    // Qt shows "[*]" as an asterisk while the window is marked as modified and hides it otherwise.
    // The three texts are filled in by one arg call, so a "%1" inside a report title is not
    // replaced.
    setWindowTitle(QStringLiteral("%1 - %2: %3[*]").arg(kWindowTitle, layout.code, layout.title));
    setWindowModified(m_document.isDirty());
}

void ReportDesigner::updateWarnings()
{
    const FieldDefs fields = recordFields(m_request.records);
    m_warnings->clear();
    // Without known fields each use of a field would count as unknown, so the check is skipped and
    // the list stays empty.
    if (fields.isEmpty())
        return;
    for (const UnknownFieldUse &use : unknownFieldUses(m_document.layout(), fields)) {
        auto *item = new QListWidgetItem(use.message, m_warnings);
        // The two roles carry the position for the itemActivated handler in buildDocks; both
        // places must use the same ones.
        item->setData(Qt::UserRole, use.ref.band);
        item->setData(Qt::UserRole + 1, use.ref.index);
        item->setForeground(QColor(0xc6, 0x28, 0x28));
    }
    // The label is shared with preview, so its message about pages lasts until the next document
    // change with known fields rewrites it.
    m_statusLabel->setText(
        m_warnings->count() == 0
            ? QString()
            : QStringLiteral("%1 aviso(s): campos que os dados do relatório não têm.")
                  .arg(m_warnings->count()));
}

// Runs after each change of the document or the selection. With one element selected, copy, cut
// and delete are enabled, while alignment and equal size stay disabled because they need a second
// element to compare with.
void ReportDesigner::updateActions()
{
    const int selected = int(m_canvas->selection().size());
    for (const char *name : {"actCopiar", "actRecortar", "actExcluir"})
        action(QString::fromLatin1(name))->setEnabled(selected > 0);
    for (const char *name : {"actAlinharEsquerda", "actAlinharDireita", "actAlinharTopo",
                             "actAlinharBase", "actMesmaLargura", "actMesmaAltura"})
        action(QString::fromLatin1(name))->setEnabled(selected > 1);
    action(QStringLiteral("actExcluirFaixa"))->setEnabled(m_canvas->currentBand() >= 0);
    action(QStringLiteral("actDesfazer"))->setEnabled(m_document.undoStack()->canUndo());
    action(QStringLiteral("actRefazer"))->setEnabled(m_document.undoStack()->canRedo());
}

// Stops an Error inside the slot, since Qt does not support exceptions leaving one. Exceptions of
// other types still pass through.
void ReportDesigner::guarded(const std::function<void()> &command)
{
    try {
        command();
    } catch (const Error &error) {
        hostServices().showError(error.message());
    }
}

// Returns whether the layout was written. confirmDiscard passes that on, so a failed save keeps
// the editor open. Once set, layoutsChanged stays true for the rest of the session.
bool ReportDesigner::save()
{
    try {
        m_document.save();
        m_result.layoutsChanged = true;
        return true;
    } catch (const Error &error) {
        hostServices().showError(error.message());
        return false;
    }
}

// Gives no title both when the user cancels and when the text is blank after trimming; a blank one
// also shows an error. The question is not repeated, so the caller just gives up.
std::optional<QString> ReportDesigner::askTitle()
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("dlgTituloRelatorio"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(m_request.novoCaption);
    dialog.setLabelText(m_request.novoPrompt);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancelar"));
    if (hostServices().execDialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    const QString title = dialog.textValue().trimmed();
    if (title.isEmpty()) {
        hostServices().showError(QStringLiteral("Informe um título para o novo relatório."));
        return std::nullopt;
    }
    return title;
}

// Takes the layout by value, so code and title can be changed while the document still holds the
// original. The file is written before the document is reset: if the code, path or save fails, the
// editor stays on the current layout with its edits.
bool ReportDesigner::createLayout(ReportLayout layout)
{
    const std::optional<QString> title = askTitle();
    if (!title)
        return false;
    try {
        layout.code = nextLayoutCode(m_request.layoutsDirectory, m_request.reportCode);
        layout.title = *title;
        const QString path = layoutPath(m_request.layoutsDirectory, layout.code);
        saveLayout(layout, path);
        m_result.layoutsChanged = true;
        m_result.layoutCode = layout.code;
        // The document receives the new path together with the content, so it no longer stands for
        // the layout it was opened from.
        m_document.reset(layout, path);
        m_canvas->setSelection({});
        updateTitle();
        return true;
    } catch (const Error &error) {
        hostServices().showError(error.message());
        return false;
    }
}

// Asks nothing about unsaved changes, because they go into the new layout; this method does not
// write to the file of the current one.
bool ReportDesigner::saveAsNewLayout()
{
    return createLayout(m_document.layout());
}

bool ReportDesigner::newLayoutCommand()
{
    // Asked first because createLayout will replace the document. Answering "Não" discards nothing
    // yet: if the title is then cancelled, the edits are still in the editor.
    if (!confirmDiscard())
        return false;
    ReportLayout layout = newLayout(QString(), QString());
    // The new layout starts with the paper settings of the one being edited.
    layout.page = m_document.layout().page;
    return createLayout(layout);
}

// Fills the report from the layout in memory, so unsaved edits are included. An Error is left to
// guarded, through which the menu action calls this.
void ReportDesigner::preview()
{
    ReportData data;
    data.records = m_request.records ? m_request.records->dataSet() : nullptr;
    data.database = m_request.database;
    data.layoutsDirectory = m_request.layoutsDirectory;
    data.beforeGetQueryParams = m_request.beforeGetQueryParams;
    FillResult fill;
    FilledPages pages = fillReport(m_document.layout(), data, &fill);
    m_statusLabel->setText(fill.warnings.isEmpty()
                               ? QStringLiteral("Visualização: %1 página(s).").arg(fill.pageCount)
                               : fill.warnings.join(QStringLiteral("  ")));
    ReportPreview window(this);
    PdfDocumentInfo info;
    info.title = m_document.layout().title;
    info.author = hostServices().hostContext().operador;
    // The pages are moved into the window, so they must not be used below; the status text above
    // takes its count from the fill result.
    window.setDocument(std::move(pages), m_document.layout().page, info);
    hostServices().execDialog(window);
}

// Returns true when the caller may drop the document: nothing was changed, the user answered
// "Não", or "Sim" was followed by a successful save. Cancelling, or a save that fails, returns
// false.
bool ReportDesigner::confirmDiscard()
{
    if (!m_document.isDirty())
        return true;
    QMessageBox box(QMessageBox::Question, kWindowTitle, QStringLiteral("Salvar alterações?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("dlgSalvarAlteracoes"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancelar"));
    box.setDefaultButton(QMessageBox::Yes);
    // Makes Escape count as Cancelar, which leaves the document and the dialog as they are.
    box.setEscapeButton(QMessageBox::Cancel);
    const int code = hostServices().execDialog(box);
    // No button is recorded when the box ends without a click; the code returned by execDialog is
    // then taken as the answer.
    const QMessageBox::StandardButton answer = box.clickedButton()
                                                   ? box.standardButton(box.clickedButton())
                                                   : QMessageBox::StandardButton(code);
    if (answer == QMessageBox::Yes)
        return save();
    return answer == QMessageBox::No;
}

// Reached by Escape, and also from QDialog::closeEvent, which calls reject on a visible dialog.
// m_closing records that the question has been answered, so it is not asked again on that second
// way in.
void ReportDesigner::reject()
{
    if (m_closing || confirmDiscard()) {
        m_closing = true;
        QDialog::reject();
    }
}

void ReportDesigner::closeEvent(QCloseEvent *event)
{
    if (m_closing || confirmDiscard()) {
        // Has to be set before the base class call, which enters reject above.
        m_closing = true;
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

// An empty selection leaves the clipboard as it was. The elements are stored under their own MIME
// type, which pasteClipboard looks for.
void ReportDesigner::copySelection()
{
    if (m_canvas->selection().isEmpty())
        return;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kElementsMimeType),
                  m_document.copyElements(m_canvas->selection()));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void ReportDesigner::pasteClipboard()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(QString::fromLatin1(kElementsMimeType)))
        return;
    // The target is the current band, or the first one when none is current. A layout without
    // bands has nowhere to paste, and the method returns.
    int band = m_canvas->currentBand();
    if (band < 0 && !m_document.layout().bands.isEmpty())
        band = 0;
    if (band < 0)
        return;
    // The first selected element decides whether the paste goes to the header part of the band.
    const bool header = !m_canvas->selection().isEmpty() && m_canvas->selection().first().header;
    // The pasted elements become the selection, so the next command applies to them.
    m_canvas->setSelection(
        m_document.pasteElements(data->data(QString::fromLatin1(kElementsMimeType)), band, header));
}

void ReportDesigner::deleteSelection()
{
    if (!m_canvas->selection().isEmpty())
        m_document.removeElements(m_canvas->selection());
}

void ReportDesigner::addBand(BandKind kind)
{
    ReportBand band;
    band.kind = kind;
    // A new sub-detail band starts with the first query of the layout, if there is one, and the
    // user can choose another in its properties.
    if (kind == BandKind::SubDetail && !m_document.layout().queries.isEmpty())
        band.query = m_document.layout().queries.first().name;
    // Inserts after the current band, or at the end when none is current: with four bands and band
    // 1 current the position is 2, without a current band it is 4.
    const int at = m_canvas->currentBand() >= 0 ? m_canvas->currentBand() + 1
                                                : int(m_document.layout().bands.size());
    m_document.addBand(band, at);
    // Taken from the size after the insertion, so the upper limit keeps the index within the list.
    m_canvas->setCurrentBand(std::min(at, int(m_document.layout().bands.size()) - 1));
}

void ReportDesigner::removeCurrentBand()
{
    if (m_canvas->currentBand() >= 0)
        m_document.removeBand(m_canvas->currentBand());
    // Clears the current band, because its old index would now mean the band that moved up into
    // the gap, or lie past the end.
    m_canvas->setCurrentBand(-1);
}

// Runs the editor to its end and returns what save and createLayout recorded. The code from
// execDialog is ignored, since a layout may have been saved however the dialog was closed.
DesignerResult runReportDesigner(const DesignerRequest &request)
{
    ReportDesigner designer(request);
    designer.openLayout(request.layoutCode);
    hostServices().execDialog(designer);
    return designer.result();
}

} // namespace ntr
