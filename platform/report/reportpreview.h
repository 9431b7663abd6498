#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/pageprimitives.h"
#include "platform/report/reportlayout.h"
#include "platform/report/reportoutputs.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;

namespace ntr {

/**
 * The preview window: one page at a time, zoom in and out, fit to width, page navigation,
 * text search with highlight, print (print dialog) and save as PDF (save dialog).
 * Keys: PgUp/PgDown, Ctrl+Home/Ctrl+End, Ctrl++ / Ctrl+-, Ctrl+0 (fit width), Ctrl+F,
 * F3 (next match), Ctrl+P, Ctrl+S, Esc. To a screen reader every button has its name in words
 * and the page shown is "Página N de M", its text, line by line, as its description.
 */
class NTRPLATFORM_EXPORT ReportPreview : public QDialog
{
    Q_OBJECT

public:
    explicit ReportPreview(QWidget *parent = nullptr);
    ~ReportPreview() override;

    void setDocument(FilledPages pages, const PageSetup &setup, const PdfDocumentInfo &info);

    int pageCount() const;
    /** 1-based; 0 with no pages. */
    int currentPage() const;
    void showPage(int number);
    double zoom() const;
    void setZoom(double zoom);
    void zoomIn();
    void zoomOut();
    void fitWidth();

    /**
     * Finds the next text run holding text (case-insensitive) after the current match, from
     * the current page on, wrapping round; shows its page with the run highlighted. False
     * when no run holds it.
     */
    bool findNext(const QString &text);

    /** Writes the pages as they are shown; throws Error naming the file. */
    void saveAsPdf(const QString &path);
    /**
     * The save command: the one set with setSaveCommand, else a save dialog for a PDF and
     * saveAsPdf, errors shown in a message box.
     */
    void saveAsPdfInteractive();
    /** What the save button and Ctrl+S run instead of the plain save, such as a signing one. */
    void setSaveCommand(std::function<void()> command) { m_saveCommand = std::move(command); }
    const FilledPages &pages() const { return m_pages; }
    const PageSetup &pageSetup() const { return m_setup; }
    const PdfDocumentInfo &documentInfo() const { return m_info; }
    /** The print dialog, then the printer; errors shown in a message box. */
    void printInteractive();

private:
    void render();
    void updateControls();

    std::function<void()> m_saveCommand;
    FilledPages m_pages;
    PageSetup m_setup;
    PdfDocumentInfo m_info;
    int m_page = 0; // 0-based
    double m_zoom = 1.0;
    int m_matchPage = -1;
    int m_matchRun = -1;

    QScrollArea *m_scroll;
    QLabel *m_view;
    QSpinBox *m_pageBox;
    QLabel *m_pageTotal;
    QLineEdit *m_search;
    QLabel *m_zoomLabel;
};

} // namespace ntr
