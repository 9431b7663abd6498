#pragma once

#include "platform/ntrclient_export.h"
#include "platform/report/chartspec.h"

#include <QColor>
#include <QList>
#include <QPageSize>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace ntr {

// The layout model: what a stored report layout holds. Plain values, no behaviour beyond
// small queries; the filler reads it, the designer edits it, layoutfile.h stores it.
// Every length is in millimetres, every font size in points.

enum class PaperSize { A4, Letter };
enum class PageOrientation { Portrait, Landscape };

struct NTRCLIENT_EXPORT PageSetup
{
    PaperSize paper = PaperSize::A4;
    PageOrientation orientation = PageOrientation::Portrait;
    double marginLeft = 15;
    double marginTop = 12;
    double marginRight = 15;
    double marginBottom = 12;

    /** The paper, untouched by the orientation. */
    QPageSize pageSize() const;
    /** Paper size in mm, turned for landscape. */
    QSizeF pageSizeMm() const;
    /** The printable area inside the margins, in page coordinates (mm). */
    QRectF contentRectMm() const;

    bool operator==(const PageSetup &) const = default;
};

struct FontSpec
{
    QString family = QStringLiteral("Liberation Sans");
    double pointSize = 9;
    bool bold = false;
    bool italic = false;

    bool operator==(const FontSpec &) const = default;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

/** Lines drawn on the sides of an element's box. */
struct Frame
{
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    double width = 0.2;
    QColor color = Qt::black;

    bool any() const { return left || top || right || bottom; }
    bool operator==(const Frame &) const = default;
};

/**
 * Prints an element or a band only when a field of the current record (or query row) is not
 * empty, or only when it is empty ("Nenhum registro" labels). An empty field name: always.
 * Empty means null, or text that is blank once trimmed. field may name several fields joined
 * by ',': the group is empty when every one of them is.
 */
struct PrintCondition
{
    enum class When { NotEmpty, Empty };
    QString field;
    When when = When::NotEmpty;

    bool isAlways() const { return field.isEmpty(); }
    bool operator==(const PrintCondition &) const = default;
};

enum class ElementKind { Label, DataField, Memo, Line, Rectangle, Image, SystemData, Chart };

enum class SystemDataKind { PageNofM, PageNumber, PrintDate, PrintDateTime, ReportTitle };

/**
 * One element of a band. Which members matter depends on the kind:
 * - Label: text, in which a field name in braces ("{NMPACIENTE}") stands for that field's
 *   value, printed with format. DataField: field, format (single line, elided when too
 *   wide unless wrap); text is an optional prefix printed before a value that is not empty
 *   ("CRN ").
 * - Memo: field, or text (with fields in braces, as a label's) when field is empty;
 *   word-wrapped, grows downwards and continues on the next page line by line when the band
 *   stretches.
 * - Line: from the top-left to the bottom-right corner of geometry (a zero height is a
 *   horizontal line), lineWidth, color.
 * - Rectangle: lineWidth (0: no outline), color, background.
 * - Image: imageData (base64 PNG) or imagePath (relative to the layouts directory).
 * - SystemData: system; text is an optional prefix ("Emitido em ").
 * - Chart: chart, over every record of the report; its texts use font.
 * Text kinds use font, hAlign, vAlign, color, background and frame.
 */
struct ReportElement
{
    ElementKind kind = ElementKind::Label;
    QRectF geometry; ///< mm, relative to the band's top-left corner
    QString text;
    QString field;
    /** "#,##0.0"-style number patterns, or date patterns such as "dd/MM/yyyy". */
    QString format;
    SystemDataKind system = SystemDataKind::PageNofM;
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    QColor color = Qt::black;
    QColor background; ///< invalid: transparent
    Frame frame;
    double lineWidth = 0.2;
    QString imageData;
    QString imagePath;
    PrintCondition printWhen;
    /**
     * Label and DataField: a text too wide for the box wraps inside it instead of being
     * elided. The elements of its row (those with the same top) grow to the tallest cell, what
     * lies below moves down, and the band grows with them, stretch or not; so a table row
     * never cuts a value. A page footer keeps its designed height.
     */
    bool wrap = false;
    ChartSpec chart;

    bool operator==(const ReportElement &) const = default;
};

enum class BandKind { Title, PageHeader, Detail, SubDetail, PageFooter, Summary, NoData };

/**
 * How a sub-detail's query runs: once per detail record (rows printed after each detail
 * band) or once for the report (rows printed after the last detail record, before the
 * summary).
 */
enum class QueryLink { PerRecord, Once };

/**
 * What a detail band is to the section it stands in. A heading starts a section: the bands
 * after it, up to the next heading or closing band. When a section continues on a new page,
 * its heading prints again at the top of that page, its labels followed by " (continuação)".
 * A closing band (a signature) belongs to no section.
 */
enum class SectionRole { Content, Heading, Closing };

/**
 * A band. Title prints once at the start, Summary once at the end, PageHeader at the top
 * and PageFooter at the bottom of every page, Detail once per record, SubDetail once per row
 * of its query. NoData prints once in place of the detail and sub-detail bands when the
 * report records are empty; when it names a query, that query's first row gives the values
 * of every band of that report (page header included), since there is no record to give them.
 * Bands of a kind print in list order.
 */
struct ReportBand
{
    BandKind kind = BandKind::Detail;
    double height = 10;
    /** Grows to fit memos (and may then continue on the next page); otherwise fixed height. */
    bool stretch = false;
    /** Starts on a new page unless the page has nothing but its header yet. */
    bool startNewPage = false;
    /** Goes to the next page rather than end a page without the band after it (a heading). */
    bool keepWithNext = false;
    SectionRole section = SectionRole::Content;
    PrintCondition printWhen;
    QList<ReportElement> elements;

    // Sub-detail, no-data and page header only.
    /**
     * Name of one of the layout's queries. A page header's query runs once and its first row
     * gives the header's values before the record (the period of the criteria).
     */
    QString query;

    // Sub-detail only.
    QueryLink link = QueryLink::PerRecord;
    /** Column headings printed before the first row (and again after a page break). */
    double headerHeight = 0;
    QList<ReportElement> headerElements;
    /** Printed, in the band's first text font, when the query returns no rows; empty: nothing. */
    QString emptyText;

    bool operator==(const ReportBand &) const = default;
};

/** A layout query: SQL on the host's database with named parameters (":P_CDFILIAL"). */
struct NTRCLIENT_EXPORT ReportQuery
{
    QString name;
    QString sql;

    /**
     * Parameter names in the order the statement first names them, each once, upper-cased
     * as written; placeholders inside quoted literals and comments are ignored.
     */
    QStringList parameterNames() const;

    bool operator==(const ReportQuery &) const = default;
};

struct ReportLayout
{
    QString code;  ///< "NTR600", "NTR600A"; also the file's base name
    QString title; ///< shown in the layouts combo and as the PDF document title
    PageSetup page;
    QList<ReportBand> bands;
    QList<ReportQuery> queries;

    /** nullptr when the layout has no query of that name (compared case-insensitively). */
    NTRCLIENT_EXPORT const ReportQuery *findQuery(const QString &name) const;
    bool operator==(const ReportLayout &) const = default;
};

/** Names of ":NAME" placeholders in sql, first occurrence order, outside literals/comments. */
QStringList sqlParameterNames(const QString &sql);

} // namespace ntr
