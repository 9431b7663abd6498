#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/pageprimitives.h"
#include "platform/report/reportlayout.h"

#include <QString>

class QPrintDialog;
class QPrinter;
class QWidget;

namespace ntr {

/**
 * Printing filled pages, as the Imprimir command and the preview do:
 * - with no printer (none installed, or the print service not answering) nothing is written
 *   anywhere: once the dialog is accepted, a UserError says so;
 * - the dialog offers the pages there are (1 to the page count), no print to a file, and
 *   starts on the printer, copies and range of the last print, on the layout's paper;
 * - the range, the copies and a paper chosen in the dialog are honoured: a page drawn for
 *   another paper is scaled to fit the chosen one, centred;
 * - a paused printer keeps the job: the user is told it is held in the queue.
 * The last choice is kept per user in the host's window settings, in memory without them.
 */
class NTRPLATFORM_EXPORT PagePrinting
{
public:
    /** pages are read, not copied: they must outlive this object. */
    PagePrinting(const FilledPages &pages, const PageSetup &setup, const QString &documentName);

    /** The dialog, then the printer; false when the user cancels. Throws UserError. */
    bool printInteractively(QWidget *parent) const;
    /** Puts the document, its page count and the last choice into printer and dialog. */
    void prepare(QPrinter &printer, QPrintDialog &dialog) const;
    /**
     * Sends the pages the printer's range asks for, limited to the pages there are, in as many
     * copies as it asks when the printer cannot make them itself; keeps the choice for the
     * next print. Throws Error when the printer refuses the job.
     */
    void print(QPrinter &printer) const;

private:
    const FilledPages &m_pages;
    PageSetup m_setup;
    QString m_documentName;
};

} // namespace ntr
