#pragma once

#include "platform/report/params.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace ntr {

/**
 * The base form's report designer component (rpddPadrao). Holds the screen's answer to the
 * designer's parameter request: before a layout query runs, the report engine calls
 * BeforeGetQueryParams with the query's parameter list; the screen sets the values it knows
 * and may set handled.
 */
class TReportDesignerDialog
{
public:
    std::function<void(TParams &params, bool &handled)> BeforeGetQueryParams;
};

/** The base form's save dialog settings (svdSaveReport): what the Save As dialog offers. */
struct TSaveDialogSettings
{
    QString title = QStringLiteral("Salvar relatório como");
    /** Name filters in QFileDialog form; the first is the default. */
    QStringList filters
        = {QStringLiteral("PDF (*.pdf)"), QStringLiteral("CSV (*.csv)"),
           QStringLiteral("Planilha Excel (*.xlsx)"), QStringLiteral("JSON (*.json)")};
    QString defaultSuffix = QStringLiteral("pdf");
    /** Start directory; empty means the user's documents directory. */
    QString directory;
};

} // namespace ntr
