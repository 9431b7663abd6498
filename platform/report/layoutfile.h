#pragma once

#include "platform/core/errors.h"
#include "platform/ntrclient_export.h"
#include "platform/report/reportlayout.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ntr {

// Stored layouts: one JSON file per layout, <code>.json in the layouts directory.
//
// {"format":"ntr-report-layout","version":1,"code":"NTR600","title":"Ficha de Paciente",
//  "page":{"size":"A4","orientation":"portrait",
//          "margins":{"left":15,"top":12,"right":15,"bottom":12}},
//  "queries":[{"name":"qryExames","sql":"SELECT ... WHERE CDPACIENTE = :P_CDPACIENTE"}],
//  "bands":[{"kind":"pageHeader","height":20,"stretch":false,"startNewPage":false,"keepWithNext":false,
//            "printWhen":{"field":"NMPACIENTE","when":"notEmpty"},
//            "elements":[{"kind":"label","x":0,"y":0,"width":100,"height":6,"text":"...",
//                         "font":{"family":"Liberation Sans","size":9,"bold":false,"italic":false},
//                         "hAlign":"left","vAlign":"top","color":"#000000","background":"#e0e0e0",
//                         "frame":{"left":true,"top":true,"right":true,"bottom":true,
//                                  "width":0.2,"color":"#000000"},
//                         "printWhen":{...}}]},
//           {"kind":"subDetail","query":"qryExames","link":"perRecord","headerHeight":6,
//            "headerElements":[...],"emptyText":"Nenhum registro","height":5,"elements":[...]}]}
//
// Band kinds: title, pageHeader, detail, subDetail, pageFooter, summary. Element kinds:
// label (text), field (field, format), memo (field or text), line (lineWidth, color),
// rectangle (lineWidth, color, background), image (image: base64 PNG, or path: relative to
// the layouts directory), system (system: pageNofM, pageNumber, printDate, printDateTime,
// reportTitle; text is a prefix). "when": notEmpty or empty. Optional members take the
// defaults of reportlayout.h; unknown members are ignored, so newer files still load.

/** A chosen layout whose file is not in the layouts directory. */
class LayoutNotFound : public Error
{
public:
    NTRCLIENT_EXPORT LayoutNotFound(QString code, QString directory);
    const QString &code() const { return m_code; }
    const QString &directory() const { return m_directory; }

private:
    QString m_code;
    QString m_directory;
};

/** Reads a layout file. Throws Error naming the file and the place (line:column or JSON path). */
NTRCLIENT_EXPORT ReportLayout loadLayout(const QString &path);

/** Writes a layout file atomically (a crash leaves the old file whole). Throws Error. */
NTRCLIENT_EXPORT void saveLayout(const ReportLayout &layout, const QString &path);

/** The JSON form above; layoutFromJson throws Error naming source and the JSON path. */
NTRCLIENT_EXPORT QJsonObject layoutToJson(const ReportLayout &layout);
NTRCLIENT_EXPORT ReportLayout layoutFromJson(const QJsonObject &json, const QString &source);

/**
 * Path of the layout file for a code: <directory>/<code>.json. Throws Error for a code that
 * is not a plain name (letters, digits, '_' and '-'), so a code can never leave the directory.
 */
NTRCLIENT_EXPORT QString layoutPath(const QString &directory, const QString &code);

/** layoutPath, then loadLayout; throws LayoutNotFound when the file does not exist. */
NTRCLIENT_EXPORT ReportLayout loadLayoutByCode(const QString &directory, const QString &code);

struct LayoutEntry
{
    QString code;
    QString title;
};

/**
 * Layouts of the directory whose code starts with reportCode (case-insensitive), sorted by
 * code. The code is the file's base name; the title comes from the file, or is the code for a
 * file that cannot be read (opening it then reports its fault).
 */
NTRCLIENT_EXPORT QList<LayoutEntry> listLayouts(const QString &directory,
                                                const QString &reportCode);

/**
 * Resolves an image path of a layout against the layouts directory. Throws Error for an
 * absolute path or one that leaves the directory ("..").
 */
NTRCLIENT_EXPORT QString resolveLayoutImagePath(const QString &directory,
                                                const QString &relativePath);

} // namespace ntr
