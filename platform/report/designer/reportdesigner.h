#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/designer/layoutdocument.h"
#include "platform/report/layoutquery.h"

#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QMainWindow;

namespace ntr {

class DataSource;
class DesignerCanvas;
class FieldList;
class PropertyEditor;
class QueryPanel;

/** What the framework's Edit Report hands the designer. */
struct DesignerRequest
{
    /** The layouts directory (HostServices::reportsDirectory()). */
    QString layoutsDirectory;
    /** The screen's report code ("NTR600"): new layouts are named NTR600B, NTR600C, ... */
    QString reportCode;
    /** The layout chosen in cbbReportNames, opened for editing. */
    QString layoutCode;
    /** dtsRelat: the freshly assembled records, for the field list and the preview. */
    DataSource *records = nullptr;
    /** rpddPadrao.BeforeGetQueryParams: binds the screen's criteria before a query runs. */
    BeforeGetQueryParams beforeGetQueryParams;
    /** The host's database, for the layout's queries. */
    QSqlDatabase database;
    /** msgPadrao's "NovoCaption" and "NovoPrompt": the new layout's title request. */
    QString novoCaption;
    QString novoPrompt;
    QWidget *parent = nullptr;
};

struct DesignerResult
{
    /** A layout file was written or created: the caller reloads cbbReportNames. */
    bool layoutsChanged = false;
    /** The layout open when the designer closed (a new one after "Salvar como novo"). */
    QString layoutCode;
};

/**
 * Opens the designer on request.layoutCode and returns when the user closes it (modal,
 * through hostServices().execDialog). Throws LayoutNotFound when the layout's file is missing
 * and Error when it cannot be read, before any window opens; inside, every failure is shown
 * to the user and editing goes on.
 */
NTRPLATFORM_EXPORT DesignerResult runReportDesigner(const DesignerRequest &request);

/**
 * The run-time report designer window: the page (DesignerCanvas), a palette of elements,
 * the field list, the property editor, the layout's queries and the warnings of the layout;
 * undo and redo, preview with the current records, save, new layout and save as new layout.
 * Closing with unsaved changes asks "Salvar alterações?" first.
 */
class NTRPLATFORM_EXPORT ReportDesigner : public QDialog
{
    Q_OBJECT

public:
    explicit ReportDesigner(const DesignerRequest &request);
    ~ReportDesigner() override;

    /** Opens a layout of the directory; throws LayoutNotFound or Error. */
    void openLayout(const QString &code);

    LayoutDocument *document() { return &m_document; }
    DesignerCanvas *canvas() const { return m_canvas; }
    FieldList *fieldList() const { return m_fieldList; }
    QueryPanel *queryPanel() const { return m_queryPanel; }
    QListWidget *warningList() const { return m_warnings; }
    /** The action with that object name ("actSalvar", "actDesfazer", "actTexto", ...). */
    QAction *action(const QString &name) const;
    const DesignerResult &result() const { return m_result; }

    /** The user's commands; each shows its own failures. */
    bool save();
    bool saveAsNewLayout();
    bool newLayoutCommand();
    void preview();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QAction *makeAction(QMenu *menu,
                        const QString &name,
                        const QString &text,
                        const QKeySequence &shortcut,
                        const std::function<void()> &run);
    void buildActions(QMainWindow *window);
    void buildDocks(QMainWindow *window);
    void updateTitle();
    void updateWarnings();
    void updateActions();
    /** Asks "Salvar alterações?"; false when the user cancels (or saving failed). */
    bool confirmDiscard();
    std::optional<QString> askTitle();
    bool createLayout(ReportLayout layout);
    void copySelection();
    void pasteClipboard();
    void deleteSelection();
    void addBand(BandKind kind);
    void removeCurrentBand();
    void guarded(const std::function<void()> &command);

    DesignerRequest m_request;
    LayoutDocument m_document;
    DesignerResult m_result;
    bool m_closing = false;

    DesignerCanvas *m_canvas;
    FieldList *m_fieldList = nullptr;
    PropertyEditor *m_properties = nullptr;
    QueryPanel *m_queryPanel = nullptr;
    QListWidget *m_warnings = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
};

} // namespace ntr
