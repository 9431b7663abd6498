#pragma once

#include "platform/report/bandinstance.h"
#include "platform/report/chartlayout.h"
#include "platform/report/fonttable.h"
#include "platform/report/reportlayout.h"
#include "platform/report/rowgrowth.h"
#include "platform/report/shapedtexts.h"
#include "platform/report/spreadsheettext.h"
#include "platform/report/valuescope.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QStringList>

namespace ntr {

struct ReportData;

/** The page being filled, as system data print it. */
struct PageNumbers
{
    int number = 0;
    int total = 0; ///< 0 while unknown
};

/**
 * Lays bands out for the current values: text shaped and wrapped, memos a line a unit,
 * rows of cells grown to their wrapped text, what is below moved down by the growth.
 * Faults that do not stop the report go to warnings, each once.
 */
class BandLayouter
{
public:
    BandLayouter(const ReportLayout &layout,
                 const ReportData &data,
                 ValueScope &scope,
                 const PageNumbers &page,
                 QStringList &warnings);

    /** While counting pages only the extent of what is laid out matters. */
    void setCounting(bool counting);
    /** Reads what every chart plots, from the records before the passes. */
    void readCharts();
    /** Lets go of the texts shaped in this fill. */
    void releaseTexts() { m_shaped.clear(); }

    bool conditionHolds(const PrintCondition &condition);

    /**
     * Lays one band out for the current values. Elements below a memo that grew move down
     * by its growth, so nothing overlaps; side-by-side memos move what is below by the most.
     * A row of cells (elements with the same top) grows to its tallest wrapping cell first,
     * and then moves what is below the same way.
     */
    BandInstance
    layoutBand(const QList<ReportElement> &elements, double height, bool stretch, double left);

    const QList<QFont> &fonts() const { return m_fonts.fonts(); }

private:
    void warn(const QString &text);
    void warnMissingField(const QString &field);
    QVariant fieldValue(const QString &field);
    QVariant fieldValue(FieldRef &field);
    QString systemText(const ReportElement &e) const;
    QImage image(const ReportElement &e);
    QString elementText(const ReportElement &e);
    QString withFieldValues(const QString &text, const QString &format);
    TextRun lineRun(const ReportElement &e,
                    int fontIndex,
                    const ShapedLine &line,
                    double x,
                    double top,
                    double width,
                    double boxHeight) const;
    /** elements sorted by top; a row all of whose elements stay out gives back its room. */
    CollapsedRows collapsedRows(const QList<const ReportElement *> &elements);
    double layoutMemo(const ReportElement &e, const QRectF &box, bool stretch, BandInstance &band);
    Atom layoutElement(const ReportElement &e, const QRectF &box, const QList<ShapedLine> &lines);
    void layoutChartElement(const ReportElement &e, const QRectF &box, Atom &atom);
    void placeBlock(const ReportElement &e,
                    int fontIndex,
                    const QList<ShapedLine> &lines,
                    const QRectF &box,
                    Atom &atom) const;

    const ReportLayout &m_layout;
    const ReportData &m_data;
    ValueScope &m_scope;
    const PageNumbers &m_page;
    QStringList &m_warnings;
    FontTable m_fonts;
    ShapedTexts m_shaped{m_fonts};
    RegionalText m_regional;
    QHash<QString, QImage> m_images;
    QHash<const ReportElement *, ChartData> m_charts;
    /** Each condition's field names, by its text, found where the scope has them. */
    QHash<QString, QList<FieldRef>> m_conditionFields;
    bool m_counting = false;
};

} // namespace ntr
