/*
 * Turns a report layout and its data into filled pages and hands them one by one to a sink. Each
 * band is first laid out for the current values as atoms with positions relative to the band, then
 * placed at a cursor that moves down the page and breaks between atoms. When the layout prints
 * "page N of M", the same pass runs twice: once only to count pages, once to build them, so both
 * must reach the same break decisions. Shaped texts, query rows and chart data are kept between
 * the passes. Values come from a query row if one is set, else from the current record, so the row
 * and the record cursor must be right before a band is laid out.
 */
#include "platform/report/reportfiller.h"

#include "platform/core/errors.h"
#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/data/clientdataset.h"
#include "platform/report/chartlayout.h"
#include "platform/report/layoutfile.h"
#include "platform/report/textshaper.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace ntr {

namespace {

// Tolerance in mm for comparing positions. Heights are sums of font metrics in floating point, so
// two edges meant to touch can differ slightly; without it a band that fits exactly could be
// pushed to the next page.
constexpr double kEpsilon = 0.01;

// Decides print conditions. Text of spaces alone counts as blank, but a number does not, so a
// field holding 0 is still a value.
bool isBlank(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().trimmed().isEmpty();
    if (value.typeId() == QMetaType::QString)
        return value.toString().trimmed().isEmpty();
    return false;
}

// Tells a number pattern from a date pattern by its digit placeholders: "#,##0.00" is one,
// "dd/MM/yyyy" is not. valueText() relies on this to choose how a text value is read.
bool isNumberPattern(const QString &format)
{
    return format.contains(u'#') || format.contains(u'0');
}

// Picks the printed form by the type held in the variant. A format that does not suit the type is
// ignored rather than applied: a double with a date pattern prints through floatToText(), as if it
// had no format.
QString valueText(const QVariant &value, const QString &format)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (isZeroDateTime(dt))
            return QString();
        return format.isEmpty() ? dateTimeToText(dt) : regionalLocale().toString(dt, format);
    }
    case QMetaType::QDate:
        return regionalLocale().toString(value.toDate(),
                                         format.isEmpty() ? QStringLiteral("dd/MM/yyyy") : format);
    case QMetaType::Double:
    case QMetaType::Float:
        return isNumberPattern(format) ? formatFloat(format, value.toDouble())
                                       : floatToText(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return isNumberPattern(format) ? formatFloat(format, value.toDouble()) : value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        break;
    }
    const QString text = value.toString();
    if (isNumberPattern(format)) {
        // The record keeps numbers as text; print them with the pattern when they read as one.
        bool ok = false;
        double number = regionalLocale().toDouble(text.trimmed(), &ok);
        if (!ok)
            number = text.trimmed().toDouble(&ok);
        if (ok)
            return formatFloat(format, number);
    } else if (!format.isEmpty()) {
        // SQLite hands date-times back as ISO text.
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (dt.isValid())
            return regionalLocale().toString(dt, format);
    }
    // Text that reads neither as a number nor as an ISO date-time is printed unchanged, whatever
    // the format.
    return text;
}

/** The fonts of a report, shared by index, with their metrics in mm. */
class FontTable
{
public:
    struct Entry
    {
        FontSpec spec;
        QFont font;
        QFontMetricsF metrics; ///< in glyph dots
        double ascent;
        double descent;
        double lineHeight;
    };

    // Finds the font or adds it at the end. Entries are not removed or reordered, so an index
    // stored in a text run or in a shaped text's key stays right for the life of the table.
    int indexOf(const FontSpec &spec)
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries.at(i).spec == spec)
                return int(i);
        }
        QFont font(spec.family);
        font.setPointSizeF(spec.pointSize);
        font.setBold(spec.bold);
        font.setItalic(spec.italic);
        // Shaped at a high resolution and drawn scaled, so hinting would only distort.
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setKerning(false);
        const QFontMetricsF metrics = m_shaper.metrics(font);
        // The metrics object stays in glyph dots because eliding needs that unit; ascent, descent
        // and line height are converted once here, since band layout works in mm.
        m_entries.append({spec, font, metrics, metrics.ascent() * kMmPerGlyphDot,
                          metrics.descent() * kMmPerGlyphDot,
                          metrics.lineSpacing() * kMmPerGlyphDot});
        // This list runs parallel to m_entries and is what a page receives, so both must grow
        // together for a run's fontIndex to find its font.
        m_fonts.append(font);
        return int(m_entries.size() - 1);
    }

    // The reference points into a list that indexOf() may enlarge, so it should not be held across
    // a call that could add a font.
    const Entry &at(int index) const { return m_entries.at(index); }
    const QList<QFont> &fonts() const { return m_fonts; }
    const TextShaper &shaper() const { return m_shaper; }

private:
    TextShaper m_shaper;
    QList<Entry> m_entries;
    QList<QFont> m_fonts;
};

/**
 * The texts shaped in one fill, so that the pass that counts pages and the pass that builds
 * them shape each text once, and a text repeated on every page is shaped once in all. What
 * the counting pass shaped is let go once the second pass has asked for it as often; beyond a
 * budget of memory texts are shaped again instead of kept.
 */
class ShapedTexts
{
public:
    explicit ShapedTexts(const FontTable &fonts)
        : m_fonts(fonts)
    {}

    /** While counting, what is asked for is asked for again by the next pass. */
    void setCounting(bool counting) { m_counting = counting; }

    // Empties the store between fills. The byte count has to be reset with it, or the budget would
    // seem used up while nothing is kept.
    void clear()
    {
        m_entries.clear();
        m_bytes = 0;
    }

    ShapedLine line(int fontIndex, const QString &text)
    {
        // The width of -1 keeps a one-line text apart from the same text wrapped in a cell, which
        // is a different entry.
        return get({fontIndex, -1, text},
                   [&] {
                       return QList<ShapedLine>{
                           m_fonts.shaper().line(m_fonts.at(fontIndex).font, text)};
                   })
            .constFirst();
    }

    QList<ShapedLine> wrap(int fontIndex, const QString &text, double width)
    {
        return get({fontIndex, width, text},
                   [&] { return m_fonts.shaper().wrap(m_fonts.at(fontIndex).font, text, width); });
    }

private:
    /** What the shaped texts of a long report may hold at most. */
    static constexpr qsizetype kBudgetBytes = 64 << 20;

    struct Key
    {
        int fontIndex;
        double width; ///< mm; -1: on one line
        QString text;
        bool operator==(const Key &) const = default;
        friend size_t qHash(const Key &key, size_t seed)
        {
            return qHashMulti(seed, key.fontIndex, key.width, key.text);
        }
    };

    struct Entry
    {
        QList<ShapedLine> lines;
        qsizetype bytes = 0;
        int owed = 0; ///< times the counting pass asked that the next has not yet
    };

    // Returns the stored lines or shapes them by calling shape. The count in owed decides when an
    // entry goes: a text asked for three times while counting ends with owed at 3, and the third
    // request of the building pass brings it to 0 and frees it. A text first met in the building
    // pass has owed 0 and stays until clear(), which suits texts repeated on each page.
    template<typename Shape>
    QList<ShapedLine> get(const Key &key, Shape shape)
    {
        const auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            // Taken before the entry may be erased below, since erasing destroys the list that it
            // refers to.
            const QList<ShapedLine> lines = it->lines;
            if (m_counting) {
                ++it->owed;
            } else if (it->owed > 0 && --it->owed == 0) {
                m_bytes -= it->bytes;
                m_entries.erase(it);
            }
            return lines;
        }
        QList<ShapedLine> lines = shape();
        const qsizetype bytes = size(key, lines);
        if (m_bytes + bytes <= kBudgetBytes) {
            // The request that creates the entry counts as well, so it starts at 1 while counting.
            m_entries.insert(key, {lines, bytes, m_counting ? 1 : 0});
            m_bytes += bytes;
        }
        return lines;
    }

    /** About what an entry takes in memory. */
    static qsizetype size(const Key &key, const QList<ShapedLine> &lines)
    {
        // A hash node, and the private data and list headers of a glyph run.
        constexpr qsizetype kEntryOverhead = 64 + sizeof(Key) + sizeof(Entry);
        constexpr qsizetype kGlyphRunOverhead = 128;
        qsizetype bytes = kEntryOverhead + key.text.size() * qsizetype(sizeof(QChar));
        for (const ShapedLine &line : lines) {
            bytes += sizeof(ShapedLine) + line.text.size() * qsizetype(sizeof(QChar));
            for (const QGlyphRun &run : line.glyphs)
                bytes += kGlyphRunOverhead
                         + run.glyphIndexes().size() * qsizetype(sizeof(quint32) + sizeof(QPointF));
        }
        return bytes;
    }

    const FontTable &m_fonts;
    QHash<Key, Entry> m_entries;
    qsizetype m_bytes = 0;
    bool m_counting = false;
};

/** One unit of a band that a page break never splits: a memo line, or a whole element. */
struct Atom
{
    double top = 0;
    double bottom = 0;
    QList<TextRun> texts;
    QList<LinePrimitive> lines;
    QList<RectPrimitive> rects;
    QList<ImagePrimitive> images;
    // Marks a line of a memo. Page breaking uses it to keep a heading together with at least the
    // first line of its text.
    bool memoLine = false;
};

/** A band laid out for one record, in band coordinates (y from the band's top, x on page). */
struct BandInstance
{
    // May reach below the last atom: blank space at the foot of a band takes room on the page too.
    double height = 0;
    QList<Atom> atoms;
};

/** Where element values come from: a query row first, then the current report record. */
class ValueScope
{
public:
    // Keeps a reference to the caller's cache and the bare pointer to the records, so both have to
    // outlive the scope.
    ValueScope(ClientDataSet *records, QHash<QString, int> &indexCache)
        : m_records(records)
        , m_indexCache(indexCache)
    {}

    // The rows are not copied. The caller keeps them in place while they are set, and passes
    // nullptr to go back to the record alone.
    void setRow(const QueryRows *rows, int row)
    {
        m_rows = rows;
        m_row = row;
    }

    /** nullopt when neither the row nor the record has the field. */
    std::optional<QVariant> value(const QString &field) const
    {
        // A row hides a field of the same name in the record; a field the row lacks falls through
        // to the record, so a sub-detail can mix both.
        if (m_rows) {
            const int column = m_rows->columnIndex(field);
            if (column >= 0)
                return m_rows->rows.at(m_row).at(column);
        }
        if (!m_records)
            return std::nullopt;
        // The column number is looked up once per field name and kept, including a negative one
        // for a field that does not exist.
        auto it = m_indexCache.find(field);
        if (it == m_indexCache.end())
            it = m_indexCache.insert(field, m_records->fieldIndex(field));
        if (*it < 0)
            return std::nullopt;
        // Past the last record the cursor stays on it (eof), so pages of what follows the
        // records still show it.
        return !m_records->active() || m_records->isEmpty() ? QVariant() : m_records->value(*it);
    }

private:
    ClientDataSet *m_records;
    QHash<QString, int> &m_indexCache;
    const QueryRows *m_rows = nullptr;
    int m_row = 0;
};

/** How much each row of a band (the elements that share a top) grows for its wrapped cells. */
class RowGrowth
{
public:
    // Keeps the largest growth per row, not the sum: two cells at top 10 that need 4 and 7 mm more
    // make the row 7 mm taller. Growth within the tolerance is dropped, so any() stays false when
    // the cells fit.
    void grow(double top, double by)
    {
        if (by <= kEpsilon)
            return;
        for (auto &[rowTop, grown] : m_rows) {
            if (std::abs(rowTop - top) <= kEpsilon) {
                grown = std::max(grown, by);
                return;
            }
        }
        m_rows.append({top, by});
    }

    double at(double top) const
    {
        for (const auto &[rowTop, grown] : m_rows) {
            if (std::abs(rowTop - top) <= kEpsilon)
                return grown;
        }
        return 0;
    }

    bool any() const { return !m_rows.isEmpty(); }

private:
    QList<QPair<double, double>> m_rows; // row top, growth
};

struct PageState
{
    int number = 0;
    // It is filled in after the counting pass. Until then systemText() prints the current number
    // in its place.
    int total = 0; ///< 0 while unknown
};

/** A band laid out ahead, for a keep-with-next check, and the page it was laid out on. */
struct PreparedBand
{
    // nullptr when nothing is laid out ahead. It is compared by address, so it must point into the
    // layout's own band list.
    const ReportBand *band = nullptr;
    int pageNumber = 0;
    BandInstance instance;
};

} // namespace

struct ReportFiller::Private
{
    // Held by reference, and its elements and bands serve by address as keys and for finding
    // positions, so the layout must stay alive and unchanged while the filler is in use.
    const ReportLayout &layout;
    ReportData data;
    FontTable fonts;
    // Members are built in the order they are declared: this one needs fonts, and scope further
    // down needs data and indexCache, so they have to stay in this order.
    ShapedTexts shaped{fonts};
    QHash<QString, int> indexCache;
    QHash<QString, QImage> images;
    QStringList warnings;
    /** Query rows by (band position, record number), kept between the two passes. */
    QHash<QPair<int, int>, QueryRows> queryCache;
    /** What each chart element plots, read from the records before the passes. */
    QHash<const ReportElement *, ChartData> charts;

    // Pass state.
    bool countOnly = false;
    PageSink *sink = nullptr;
    PageState page;
    // Empty between pages. ensurePage() and finishPage() test it, and it is set in the counting
    // pass too so that both passes follow the same path.
    std::optional<FilledPage> current;
    double cursorY = 0;
    /** Where the body of the current page starts, below its page headers (which may grow). */
    double bodyTop = 0;
    // Says whether a body band was placed on this page. It stops a band marked to start a new page
    // from leaving an empty page before it.
    bool pageHasBody = false;
    /** What the no-data band printed, when the records were empty. */
    QString noDataText;
    // Counts records within a pass from 0. As it restarts with each pass, the second pass finds
    // the query rows of the first under the same number.
    int recordNumber = 0;
    ValueScope scope;
    PreparedBand prepared;

    Private(const ReportLayout &l, ReportData d)
        : layout(l)
        , data(std::move(d))
        , scope(data.records, indexCache)
    {}

    // Each text is kept once, in order of first appearance. Both passes and every record can raise
    // the same warning, so without the check the list would fill with repeats.
    void warn(const QString &text)
    {
        if (!warnings.contains(text))
            warnings.append(text);
    }

    void warnMissingField(const QString &field)
    {
        warn(QStringLiteral("O campo '%1' não existe nos dados do relatório e foi impresso "
                            "em branco.")
                 .arg(field));
    }

    // Walks the body and header elements of the bands and stores the data under the address of the
    // chart element. This happens before the passes because a chart plots the records as a whole,
    // while a pass moves through them one at a time.
    void readCharts()
    {
        charts.clear();
        ClientDataSet empty;
        ClientDataSet &records = data.records ? *data.records : empty;
        for (const ReportBand &band : layout.bands) {
            for (const QList<ReportElement> *elements : {&band.elements, &band.headerElements}) {
                for (const ReportElement &e : *elements) {
                    if (e.kind != ElementKind::Chart)
                        continue;
                    QStringList missing;
                    charts.insert(&e, readChartData(e.chart, records, &missing));
                    for (const QString &field : missing)
                        warnMissingField(field);
                }
            }
        }
    }

    void layoutChartElement(const ReportElement &e, const QRectF &box, Atom &atom)
    {
        const int fontIndex = fonts.indexOf(e.font);
        const FontTable::Entry &font = fonts.at(fontIndex);
        ChartTextMetrics metrics;
        // Widths come from the same shaping that later draws the text, so the room the chart
        // layout reserves for a label matches what is printed.
        metrics.width = [this, fontIndex](const QString &text) {
            return shaped.line(fontIndex, text).width;
        };
        metrics.lineHeight = font.lineHeight;
        ChartDrawing drawing = layoutChart(e.chart, charts.value(&e), box, metrics);
        atom.rects.append(drawing.rects);
        atom.lines.append(drawing.lines);
        for (const ChartText &text : drawing.texts) {
            const ShapedLine line = shaped.line(fontIndex, text.text);
            TextRun run;
            // The chart places text by its top left corner, while glyphs are drawn from the
            // baseline, which lies one ascent lower.
            run.baseline = text.topLeft + QPointF(0, font.ascent);
            run.box = QRectF(text.topLeft, QSizeF(line.width, font.lineHeight));
            run.fontIndex = fontIndex;
            run.text = line.text;
            run.glyphs = line.glyphs;
            run.color = text.color;
            atom.texts.append(run);
        }
    }

    QRectF content() const { return layout.page.contentRectMm(); }

    // Sums the declared heights of the page footers whether or not their condition holds. The
    // body's lower limit is therefore the same on each page and known before a footer is laid out.
    double footerHeight() const
    {
        double height = 0;
        for (const ReportBand &band : layout.bands) {
            if (band.kind == BandKind::PageFooter)
                height += band.height;
        }
        return height;
    }

    double bodyBottom() const { return content().bottom() - footerHeight(); }

    // Values ---------------------------------------------------------------------------

    QVariant fieldValue(const QString &field)
    {
        const std::optional<QVariant> value = scope.value(field);
        if (!value) {
            warnMissingField(field);
            return QVariant();
        }
        return *value;
    }

    // The condition can name several fields separated by commas and treats them as one: "Empty"
    // holds when all are blank, the opposite case when at least one is not. With fields "A,B", A
    // blank and B filled, a band printed when not empty is printed.
    bool conditionHolds(const PrintCondition &condition)
    {
        if (condition.isAlways())
            return true;
        const QStringList fields = condition.field.split(u',', Qt::SkipEmptyParts);
        const bool blank = std::all_of(fields.begin(), fields.end(), [this](const QString &f) {
            return isBlank(fieldValue(f.trimmed()));
        });
        return condition.when == PrintCondition::When::Empty ? blank : !blank;
    }

    QString systemText(const ReportElement &e) const
    {
        switch (e.system) {
        case SystemDataKind::PageNofM:
            return e.text
                   + QStringLiteral("Página %1 de %2")
                         .arg(page.number)
                         .arg(page.total > 0 ? page.total : page.number);
        case SystemDataKind::PageNumber:
            return e.text + QStringLiteral("Página %1").arg(page.number);
        case SystemDataKind::PrintDate:
            return e.text + regionalLocale().toString(data.printTime.date(), QLocale::ShortFormat);
        case SystemDataKind::PrintDateTime:
            return e.text + dateTimeToText(data.printTime);
        case SystemDataKind::ReportTitle:
            return e.text + layout.title;
        }
        return e.text;
    }

    QImage image(const ReportElement &e)
    {
        // The "@" is not a base64 character, so a path can't be mistaken for embedded image data
        // in the cache.
        const QString key = e.imagePath.isEmpty() ? e.imageData : u'@' + e.imagePath;
        auto it = images.find(key);
        if (it != images.end())
            return *it;
        QImage img;
        if (!e.imageData.isEmpty())
            img.loadFromData(QByteArray::fromBase64(e.imageData.toLatin1()));
        else
            img.load(resolveLayoutImagePath(data.layoutsDirectory, e.imagePath));
        if (img.isNull())
            warn(
                QStringLiteral("Uma imagem do relatório '%1' não pôde ser lida.").arg(layout.code));
        // A null image is stored as well, so a picture that can't be read is tried once and not
        // again for each record.
        return *images.insert(key, img);
    }

    // Band layout ----------------------------------------------------------------------

    /** A single line of text placed in its box by the element's alignment. */
    TextRun lineRun(const ReportElement &e,
                    int fontIndex,
                    const ShapedLine &line,
                    double x,
                    double top,
                    double width,
                    double boxHeight) const
    {
        // Free space is put before the text: in a box 50 mm wide, a 20 mm text starts 15 mm in
        // when centred and 30 mm in when right-aligned. Callers that already aligned a block of
        // lines pass the line height as boxHeight, which makes the vertical shift zero so that the
        // alignment is not applied twice.
        const FontTable::Entry &font = fonts.at(fontIndex);
        const double textWidth = line.width;
        double left = x;
        if (e.hAlign == HAlign::Right)
            left = x + width - textWidth;
        else if (e.hAlign == HAlign::Center)
            left = x + (width - textWidth) / 2;
        double lineTop = top;
        if (e.vAlign == VAlign::Middle)
            lineTop = top + (boxHeight - font.lineHeight) / 2;
        else if (e.vAlign == VAlign::Bottom)
            lineTop = top + boxHeight - font.lineHeight;
        TextRun run;
        run.baseline = QPointF(left, lineTop + font.ascent);
        run.box = QRectF(left, lineTop, textWidth, font.lineHeight);
        run.fontIndex = fontIndex;
        run.text = line.text;
        run.glyphs = line.glyphs;
        run.color = e.color;
        return run;
    }

    /** Background and frame of an element's box, into an atom. */
    static void
    decorate(const ReportElement &e, const QRectF &box, Atom &atom, bool topSide, bool bottomSide)
    {
        if (e.background.isValid())
            atom.rects.append({box, 0, e.color, e.background});
        const Frame &f = e.frame;
        auto side = [&](bool on, QPointF a, QPointF b) {
            if (on)
                atom.lines.append({QLineF(a, b), f.width, f.color});
        };
        side(f.left, box.topLeft(), box.bottomLeft());
        side(f.right, box.topRight(), box.bottomRight());
        side(f.top && topSide, box.topLeft(), box.topRight());
        side(f.bottom && bottomSide, box.bottomLeft(), box.bottomRight());
    }

    /** Whether the element draws text that wraps in its cell instead of being elided. */
    static bool wrapsInCell(const ReportElement &e)
    {
        return e.wrap && (e.kind == ElementKind::Label || e.kind == ElementKind::DataField);
    }

    /** Text elements with a frame or background keep their text off the box's edges. */
    static double textInset(const ReportElement &e)
    {
        // The 0.8 mm applies to each side, so callers take it off twice from a width and add it
        // twice to a height.
        return e.frame.any() || e.background.isValid() ? 0.8 : 0;
    }

    /** The text an element prints for the current values, on one line. */
    QString elementText(const ReportElement &e)
    {
        QString text;
        switch (e.kind) {
        case ElementKind::Label:
            text = withFieldValues(e.text, e.format);
            break;
        case ElementKind::SystemData:
            text = systemText(e);
            break;
        case ElementKind::DataField:
            text = valueText(fieldValue(e.field), e.format);
            // The element's fixed text is a prefix that prints only with a value, so an empty
            // field does not leave a lone caption behind.
            if (!text.isEmpty())
                text.prepend(e.text);
            break;
        default:
            break;
        }
        // This text is shaped as one line or wrapped by width alone, so stored line breaks become
        // spaces here. Memos do not come through this method and hand their breaks to the
        // wrapping.
        return text.replace(u'\n', u' ');
    }

    /** text with every "{FIELD}" replaced by that field's value, printed with format. */
    QString withFieldValues(const QString &text, const QString &format)
    {
        if (!text.contains(u'{'))
            return text;
        static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
        QString result;
        qsizetype last = 0;
        for (const QRegularExpressionMatch &match : placeholder.globalMatch(text)) {
            result += text.mid(last, match.capturedStart() - last);
            result += valueText(fieldValue(match.captured(1)), format);
            last = match.capturedEnd();
        }
        return result + text.mid(last);
    }

    /**
     * Lays one band out for the current values. Elements below a memo that grew move down
     * by its growth, so nothing overlaps; side-by-side memos move what is below by the most.
     * A row of cells (elements with the same top) grows to its tallest wrapping cell first,
     * and then moves what is below the same way.
     */
    BandInstance
    layoutBand(const QList<ReportElement> &elements, double height, bool stretch, double left)
    {
        // Pointers are sorted instead of the elements, because the charts are found by the address
        // of the element in the layout.
        QList<const ReportElement *> placed;
        for (const ReportElement &e : elements)
            placed.append(&e);
        // Going from top to bottom ensures that whatever ends above an element was handled, and
        // its growth recorded, before that element is positioned. The stable order keeps elements
        // of one row in layout order.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const ReportElement *a, const ReportElement *b) {
                             return a->geometry.top() < b->geometry.top();
                         });

        // Wrapped lines of each wrapping cell, and how much each row grows for them.
        QHash<const ReportElement *, QList<ShapedLine>> wrapped;
        // Row heights are settled in a loop of their own: the tallest cell may come last in its
        // row, yet the first cell's frame already needs the final height.
        RowGrowth rowGrowth;
        for (const ReportElement *e : placed) {
            if (!wrapsInCell(*e) || !conditionHolds(e->printWhen))
                continue;
            const int fontIndex = fonts.indexOf(e->font);
            const double inset = textInset(*e);
            const QList<ShapedLine> lines
                = shaped.wrap(fontIndex, elementText(*e), e->geometry.width() - 2 * inset);
            wrapped.insert(e, lines);
            // Three lines of 4 mm in a framed cell need 12 + 1.6 = 13.6 mm; if the cell is 5 mm
            // high, its row grows by 8.6 mm.
            const double needed = lines.size() * fonts.at(fontIndex).lineHeight + 2 * inset;
            rowGrowth.grow(e->geometry.top(), needed - e->geometry.height());
        }

        BandInstance band;
        double growth = 0;
        QList<QPair<double, double>> memoGrowth; // original bottom, growth of its bottom
        for (const ReportElement *element : placed) {
            const ReportElement &e = *element;
            double shift = 0;
            for (const auto &[bottom, grown] : memoGrowth) {
                // Compares positions as designed, not as moved. The largest growth is taken rather
                // than the sum, since each recorded growth already contains the shift of the
                // element it came from.
                if (bottom <= e.geometry.top() + kEpsilon)
                    shift = std::max(shift, grown);
            }
            if (!conditionHolds(e.printWhen))
                continue;
            // A horizontal line on the row keeps its height; every other element of the row
            // (cells, their frames, vertical rules) takes the row's height.
            const bool horizontalLine = e.kind == ElementKind::Line && e.geometry.height() == 0;
            const double rowGrown = horizontalLine ? 0 : rowGrowth.at(e.geometry.top());
            const QRectF box(left + e.geometry.left(), e.geometry.top() + shift, e.geometry.width(),
                             e.geometry.height() + rowGrown);
            if (e.kind == ElementKind::Memo) {
                const double grownBottom = layoutMemo(e, box, stretch, band);
                // The difference covers shift and growth together. A memo designed from 10 to 15
                // mm, moved down by 7 and needing 12 mm, ends at 29, so it records 14, and an
                // element designed at 15 lands at 29.
                memoGrowth.append({e.geometry.bottom(), grownBottom - e.geometry.bottom()});
                growth = std::max(growth, grownBottom - e.geometry.bottom());
            } else {
                if (rowGrown > 0)
                    memoGrowth.append({e.geometry.bottom(), shift + rowGrown});
                growth = std::max(growth, shift + rowGrown);
                // A cell's wrapped lines are passed on from the first loop; for other elements
                // value() gives an empty list.
                band.atoms.append(layoutElement(e, box, wrapped.value(&e)));
            }
        }
        // The band grows by the largest growth inside it, so blank space designed below the last
        // element is kept.
        band.height = height + (stretch || rowGrowth.any() ? growth : 0);
        // Moved elements can end up in another order than the designed one, so the atoms are
        // sorted again by where they really start.
        std::stable_sort(band.atoms.begin(), band.atoms.end(),
                         [](const Atom &a, const Atom &b) { return a.top < b.top; });
        return band;
    }

    /** A memo as one atom per line; returns the bottom of its (grown) box. */
    double layoutMemo(const ReportElement &e, const QRectF &box, bool stretch, BandInstance &band)
    {
        const int fontIndex = fonts.indexOf(e.font);
        const double lineHeight = fonts.at(fontIndex).lineHeight;
        const QString text = e.field.isEmpty() ? withFieldValues(e.text, e.format)
                                               : valueText(fieldValue(e.field), e.format);
        QList<ShapedLine> lines = shaped.wrap(fontIndex, text, box.width());
        // Whole lines that fit: a 12 mm box with 4 mm lines holds 3. The tolerance keeps a tiny
        // rounding loss from turning that into 2.
        const int fitting = std::max(0, int((box.height() + kEpsilon) / lineHeight));
        if (!stretch && lines.size() > fitting) {
            warn(QStringLiteral("Um texto longo do campo '%1' não coube na sua faixa e foi "
                                "cortado; marque a faixa para esticar.")
                     .arg(e.field));
            lines = lines.mid(0, fitting);
        }
        const double grownHeight = std::max(box.height(), lines.size() * lineHeight);
        const double vOffset
            = lines.size() * lineHeight < box.height() && e.vAlign != VAlign::Top
                  ? (e.vAlign == VAlign::Middle ? (box.height() - lines.size() * lineHeight) / 2
                                                : box.height() - lines.size() * lineHeight)
                  : 0;
        // A memo without text still yields an atom with the box's extent, so its frame and
        // background are printed and its space takes part in page breaking.
        if (lines.isEmpty()) {
            Atom atom{box.top(), box.bottom(), {}, {}, {}, {}};
            if (!countOnly)
                decorate(e, box, atom, true, true);
            band.atoms.append(atom);
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const double top = box.top() + vOffset + i * lineHeight;
            Atom atom{top, top + lineHeight, {}, {}, {}, {}};
            atom.memoLine = true;
            if (!countOnly) {
                const bool first = i == 0;
                const bool last = i == lines.size() - 1;
                // The pieces together cover the whole box with no gap. With two 4 mm lines centred
                // in 12 mm, the lines start at 2 and 6: the first piece runs from 0 to 6 and
                // includes the space above, the last from 6 to 12 and includes the space below.
                const QRectF lineBox(box.left(), first ? box.top() : top, box.width(),
                                     last ? box.top() + grownHeight - (first ? box.top() : top)
                                          : top + lineHeight - (first ? box.top() : top));
                decorate(e, lineBox, atom, first, last);
                atom.texts.append(
                    lineRun(e, fontIndex, lines.at(i), box.left(), top, box.width(), lineHeight));
            }
            band.atoms.append(atom);
        }
        return box.top() + grownHeight;
    }

    /**
     * The element as one atom; while counting pages only its extent matters. lines: the
     * wrapped lines of a wrapping cell, laid out as one block in its (grown) box.
     */
    Atom layoutElement(const ReportElement &e, const QRectF &box, const QList<ShapedLine> &lines)
    {
        Atom atom{box.top(), box.bottom(), {}, {}, {}, {}};
        // A horizontal line has a box of zero height. Counting its thickness stops the breaker
        // from leaving it half below the body's end.
        if (e.kind == ElementKind::Line)
            atom.bottom = std::max(box.bottom(), box.top() + e.lineWidth);
        // The extent is complete at this point and equal to the one the building pass computes,
        // which is what keeps the page count true. Shaping and image loading are skipped.
        if (countOnly)
            return atom;
        switch (e.kind) {
        case ElementKind::Line:
            atom.lines.append({QLineF(box.topLeft(), box.bottomRight()), e.lineWidth, e.color});
            break;
        case ElementKind::Rectangle:
            atom.rects.append({box, e.lineWidth, e.color, e.background});
            break;
        case ElementKind::Image:
            atom.images.append({box, image(e)});
            break;
        case ElementKind::Chart:
            decorate(e, box, atom, true, true);
            layoutChartElement(e, box, atom);
            break;
        case ElementKind::Label:
        case ElementKind::DataField:
        case ElementKind::SystemData:
        case ElementKind::Memo: {
            decorate(e, box, atom, true, true);
            const int fontIndex = fonts.indexOf(e.font);
            const double inset = textInset(e);
            const double width = box.width() - 2 * inset;
            if (wrapsInCell(e)) {
                placeBlock(e, fontIndex, lines, box.adjusted(inset, inset, -inset, -inset), atom);
                break;
            }
            ShapedLine line = shaped.line(fontIndex, elementText(e));
            // A text too long for its box is cut with an ellipsis and shaped again. The width goes
            // to elidedText() in glyph dots, the unit of the metrics, hence the division.
            if (line.width > width + kEpsilon)
                line = shaped.line(fontIndex,
                                   fonts.at(fontIndex).metrics.elidedText(line.text, Qt::ElideRight,
                                                                          width / kMmPerGlyphDot));
            if (!line.text.isEmpty())
                atom.texts.append(lineRun(e, fontIndex, line, box.left() + inset, box.top(), width,
                                          box.height()));
            break;
        }
        }
        return atom;
    }

    /** Lines as one block aligned in box by the element's alignment. */
    void placeBlock(const ReportElement &e,
                    int fontIndex,
                    const QList<ShapedLine> &lines,
                    const QRectF &box,
                    Atom &atom) const
    {
        // Aligns the lines as a whole and then stacks them. Each gets a box of exactly one line
        // height, so lineRun() only aligns it sideways.
        const double lineHeight = fonts.at(fontIndex).lineHeight;
        const double blockHeight = lines.size() * lineHeight;
        double top = box.top();
        if (e.vAlign == VAlign::Middle)
            top += (box.height() - blockHeight) / 2;
        else if (e.vAlign == VAlign::Bottom)
            top += box.height() - blockHeight;
        for (const ShapedLine &line : lines) {
            atom.texts.append(
                lineRun(e, fontIndex, line, box.left(), top, box.width(), lineHeight));
            top += lineHeight;
        }
    }

    // Pages ----------------------------------------------------------------------------

    void emitAtoms(const QList<Atom> &atoms, double dy)
    {
        if (countOnly)
            return;
        FilledPage &p = *current;
        for (const Atom &atom : atoms) {
            for (TextRun run : atom.texts) {
                run.baseline.ry() += dy;
                run.box.translate(0, dy);
                p.texts.append(run);
            }
            for (LinePrimitive line : atom.lines) {
                line.line.translate(0, dy);
                p.lines.append(line);
            }
            for (RectPrimitive rect : atom.rects) {
                rect.rect.translate(0, dy);
                p.rects.append(rect);
            }
            for (ImagePrimitive img : atom.images) {
                img.rect.translate(0, dy);
                p.images.append(img);
            }
        }
    }

    void startPage()
    {
        // The number goes up before the headers are laid out, because they may print it.
        ++page.number;
        current.emplace();
        current->number = page.number;
        current->sizeMm = layout.page.pageSizeMm();
        cursorY = content().top();
        pageHasBody = false;
        for (const ReportBand &band : layout.bands) {
            if (band.kind != BandKind::PageHeader || !conditionHolds(band.printWhen))
                continue;
            const BandInstance b = layoutBand(band.elements, band.height, false, content().left());
            // Headers stack below one another, and each moves the cursor by its height after
            // layout, which can exceed the designed one when a cell wrapped.
            emitAtoms(b.atoms, cursorY);
            cursorY += b.height;
        }
        bodyTop = cursorY;
    }

    void finishPage()
    {
        if (!current)
            return;
        // Footers start where the body ends, not at the cursor, so they sit at the same height on
        // a page that is only partly filled.
        double y = bodyBottom();
        for (const ReportBand &band : layout.bands) {
            if (band.kind != BandKind::PageFooter)
                continue;
            if (conditionHolds(band.printWhen)) {
                const BandInstance b
                    = layoutBand(band.elements, band.height, false, content().left());
                emitAtoms(b.atoms, y);
            }
            // A footer whose condition fails still takes its space, in step with footerHeight().
            y += band.height;
        }
        if (!countOnly) {
            // Set when the page closes, because any band laid out for it, the footer included, may
            // have added a font that its runs refer to.
            current->fonts = fonts.fonts();
            sink->addPage(*current);
        }
        current.reset();
    }

    void ensurePage()
    {
        if (!current)
            startPage();
    }

    // Closes the page with its footer before the next header is laid out. The caller's query row
    // stays set, so both can print values from it.
    void newPage()
    {
        finishPage();
        startPage();
    }

    /** Places a band at the cursor, breaking between its atoms when it does not fit. */
    void place(const BandInstance &band, bool startNewPage)
    {
        ensurePage();
        if (startNewPage && pageHasBody)
            newPage();
        pageHasBody = true;
        double offset = 0; // band y that lands on the cursor
        QList<Atom> remaining = band.atoms;
        // Each round ends the band, moves offset forward or starts a new page. newPage() puts the
        // cursor at bodyTop, and there neither of the two branches that only change the page can
        // be taken again, so the loop ends.
        while (true) {
            const double available = bodyBottom() - cursorY;
            if (band.height - offset <= available + kEpsilon) {
                emitAtoms(remaining, cursorY - offset);
                cursorY += band.height - offset;
                return;
            }
            // The cut is the top of the highest atom that would cross the page's end. With 12 mm
            // left and lines of 5 mm, the line from 10 to 15 is the first that does not fit, so
            // the cut is at 10, two lines stay, and the next round starts with offset 10.
            double cut = band.height;
            for (const Atom &atom : remaining) {
                if (atom.bottom - offset > available + kEpsilon)
                    cut = std::min(cut, atom.top);
            }
            const bool atPageTop = cursorY <= bodyTop + kEpsilon;
            // Nothing fits above the cut. Moving the band to a fresh page helps unless it is
            // already at the top of one.
            if (cut <= offset + kEpsilon) {
                if (atPageTop) {
                    // Taller than a whole page and not divisible: print it where it lands.
                    emitAtoms(remaining, cursorY - offset);
                    cursorY += band.height - offset;
                    return;
                }
                newPage();
                // startPage() cleared the flag, but the rest of this band is about to be placed
                // here.
                pageHasBody = true;
                continue;
            }
            QList<Atom> later;
            QList<Atom> now;
            // Side-by-side atoms are divided by their top, so one that would have fitted but
            // starts at or below the cut moves on as well and the order down the page is kept.
            for (const Atom &atom : remaining)
                (atom.top < cut - kEpsilon ? now : later).append(atom);
            // A heading whose text would all go to the next page goes there with it.
            const auto isMemoLine = [](const Atom &atom) {
                return atom.memoLine;
            };
            // Applies only when the part that stays has no memo line and the part that moves has
            // one. At the top of a page it is skipped, because moving on would gain no room.
            if (!atPageTop && std::none_of(now.cbegin(), now.cend(), isMemoLine)
                && std::any_of(later.cbegin(), later.cend(), isMemoLine)) {
                newPage();
                pageHasBody = true;
                continue;
            }
            // Subtracting offset makes the first remaining part land on the cursor instead of
            // below the height already printed on earlier pages.
            emitAtoms(now, cursorY - offset);
            remaining = later;
            offset = cut;
            newPage();
            pageHasBody = true;
        }
    }

    // Only bands printed per record are given a next band, so keepWithNext has an effect for those
    // alone. The room is secured before place() runs, since place() looks at one band only.
    void printBand(const ReportBand &band, const ReportBand *next = nullptr)
    {
        if (!conditionHolds(band.printWhen))
            return;
        const BandInstance instance = instanceOf(band);
        if (band.keepWithNext && next) {
            // Kept under the page number valid now. If keepRoomFor() or place() then starts a
            // page, the number no longer matches and the next band is laid out again, with the new
            // page's number in its texts.
            prepared = {next, page.number, instanceOf(*next)};
            keepRoomFor(instance.height + firstUnitHeight(prepared.instance), band.startNewPage);
        }
        place(instance, band.startNewPage);
    }

    /**
     * The band laid out for the current record; the one laid out already for a keep-with-next
     * check is taken as it is while it is still on the page it was laid out for.
     */
    BandInstance instanceOf(const ReportBand &band)
    {
        if (prepared.band == &band && prepared.pageNumber == page.number) {
            // Cleared so that the layout is used once; the instance is moved out and must not be
            // taken a second time for another record.
            prepared.band = nullptr;
            return std::move(prepared.instance);
        }
        return layoutBand(band.elements, band.height, band.stretch, content().left());
    }

    /**
     * The height of the top of a band that a page break never separates: up to its first memo
     * line when it has memos (a heading never stays without its text), else its first unit.
     */
    static double firstUnitHeight(const BandInstance &instance)
    {
        // The largest double means "none found", so std::min() can be applied without a separate
        // first case. Atoms ending at 6, 11 and 16 give 6, but 11 if the last two are memo lines;
        // a band without atoms gives its full height.
        constexpr double none = std::numeric_limits<double>::max();
        double firstLine = none;
        double firstAtom = none;
        for (const Atom &atom : instance.atoms) {
            firstAtom = std::min(firstAtom, atom.bottom);
            if (atom.memoLine)
                firstLine = std::min(firstLine, atom.bottom);
        }
        if (firstLine != none)
            return firstLine;
        return firstAtom != none ? firstAtom : instance.height;
    }

    void keepRoomFor(double height, bool startNewPage)
    {
        ensurePage();
        if (startNewPage && pageHasBody)
            return; // place() starts the new page itself
        const bool atPageTop = cursorY <= bodyTop + kEpsilon;
        // At the top of a page a break would bring no more room and only leave a page without
        // body, so the bands are then placed as they come.
        if (!atPageTop && height > bodyBottom() - cursorY + kEpsilon)
            newPage();
    }

    /** The band printed after bands[index] for the current record, if any. */
    const ReportBand *nextPrintedBand(int index)
    {
        for (int i = index + 1; i < layout.bands.size(); ++i) {
            const ReportBand &band = layout.bands.at(i);
            if (band.kind != BandKind::Detail && band.kind != BandKind::SubDetail)
                continue;
            if (band.kind == BandKind::Detail && !conditionHolds(band.printWhen))
                continue;
            return band.kind == BandKind::Detail ? &band : nullptr;
        }
        return nullptr;
    }

    // Runs the band's query the first time and serves the stored rows afterwards, so both passes
    // see the same data. Rows linked per record are stored by record number, a query run once
    // under -1, which no record has. The reference points into the hash, so it should not be held
    // across a call that may insert other rows. Throws Error when the layout lacks the query.
    const QueryRows &rowsFor(int bandIndex, const ReportBand &band)
    {
        const QPair<int, int> key(bandIndex, band.link == QueryLink::Once ? -1 : recordNumber);
        auto it = queryCache.find(key);
        if (it == queryCache.end()) {
            const ReportQuery *query = layout.findQuery(band.query);
            if (!query)
                throw Error(QStringLiteral("A consulta '%1' não existe no relatório '%2'.")
                                .arg(band.query, layout.code));
            it = queryCache.insert(
                key, runLayoutQuery(data.database, *query, data.beforeGetQueryParams, warnings));
        }
        return *it;
    }

    void printSubDetail(int bandIndex, const ReportBand &band)
    {
        if (!conditionHolds(band.printWhen))
            return;
        const QueryRows &rows = rowsFor(bandIndex, band);
        const double left = content().left();
        // Laid out anew at each call because the values can change in between: on a page started
        // for a later row, that row is already set.
        auto printHeader = [&] {
            if (band.headerHeight > 0 || !band.headerElements.isEmpty())
                place(layoutBand(band.headerElements, band.headerHeight, false, left), false);
        };
        printHeader();
        if (rows.rows.isEmpty()) {
            if (!band.emptyText.isEmpty())
                place(layoutBand({emptyLabel(band)}, band.height, false, left), false);
            // The header has been printed by now, so a query without rows shows its header and, if
            // the layout has one, the text for this case.
            return;
        }
        for (int row = 0; row < rows.rows.size(); ++row) {
            // Set before the layout so that fields are looked up in this row first, and still set
            // while a page is started for it.
            scope.setRow(&rows, row);
            BandInstance instance = layoutBand(band.elements, band.height, band.stretch, left);
            // A row that does not fit as a whole moves to a new page under a repeated header. Row
            // 0 is left out because its header was printed just before it; place() then decides
            // where it goes.
            if (instance.height > bodyBottom() - cursorY + kEpsilon && row > 0) {
                newPage();
                printHeader();
            }
            place(instance, false);
            // Without this the bands that follow would still read this row's fields ahead of the
            // record's.
            scope.setRow(nullptr, 0);
        }
    }

    // Builds a label on the fly that borrows font and left edge from the band's first label or
    // data field, so the text lines up with where rows would be. With neither, it starts at the
    // left in the default font, in italics.
    ReportElement emptyLabel(const ReportBand &band) const
    {
        ReportElement label;
        label.kind = ElementKind::Label;
        label.text = band.emptyText;
        label.geometry = QRectF(0, 0, content().width(), band.height);
        label.font.italic = true;
        for (const ReportElement &e : band.elements) {
            if (e.kind == ElementKind::Label || e.kind == ElementKind::DataField) {
                label.font = e.font;
                label.font.italic = true;
                label.geometry.moveLeft(e.geometry.left());
                break;
            }
        }
        label.vAlign = VAlign::Middle;
        return label;
    }

    void printKind(BandKind kind)
    {
        for (const ReportBand &band : layout.bands) {
            if (band.kind == kind)
                printBand(band);
        }
    }

    // Goes through the bands in layout order, so details and per-record sub-details alternate as
    // designed. The index is passed along because rowsFor() stores rows by band position.
    void printRecordBands()
    {
        for (int i = 0; i < layout.bands.size(); ++i) {
            const ReportBand &band = layout.bands.at(i);
            if (band.kind == BandKind::Detail)
                printBand(band, nextPrintedBand(i));
            else if (band.kind == BandKind::SubDetail && band.link == QueryLink::PerRecord)
                printSubDetail(i, band);
        }
    }

    /** The layout's no-data band when the records are there but empty, else nullptr. */
    const ReportBand *noDataBand() const
    {
        // An absent or inactive data set is not the same as an empty one: only records that are
        // open and have no rows lead to the no-data band.
        if (!data.records || !data.records->active() || !data.records->isEmpty())
            return nullptr;
        for (const ReportBand &band : layout.bands) {
            if (band.kind == BandKind::NoData)
                return &band;
        }
        return nullptr;
    }

    /** Without records, the no-data band's query row gives every band its values. */
    void useNoDataRow(const ReportBand &band)
    {
        if (band.query.isEmpty())
            return;
        // The position is worked out from the address, so the band must be an element of
        // layout.bands and not a copy.
        const int index = int(&band - layout.bands.constData());
        const QueryRows &rows = rowsFor(index, band);
        // The row stays set for the rest of the pass, so headers, title, summary and footers can
        // use it too.
        if (!rows.rows.isEmpty())
            scope.setRow(&rows, 0);
    }

    void printNoData()
    {
        for (const ReportBand &band : layout.bands) {
            if (band.kind != BandKind::NoData || !conditionHolds(band.printWhen))
                continue;
            const BandInstance instance = instanceOf(band);
            place(instance, band.startNewPage);
            for (const Atom &atom : instance.atoms) {
                for (const TextRun &run : atom.texts)
                    noDataText
                        += (noDataText.isEmpty() ? QString() : QStringLiteral(" ")) + run.text;
            }
        }
    }

    // Resets whatever a former pass changed before printing, so that two passes start alike.
    // fonts, shaped, images and queryCache are left as they are on purpose: they hold results and
    // not positions.
    void runPass()
    {
        page.number = 0;
        current.reset();
        prepared = {};
        recordNumber = 0;
        noDataText.clear();
        scope.setRow(nullptr, 0);
        const ReportBand *noData = noDataBand();
        // Comes before the first page is opened, as that page's header may already print fields of
        // this row.
        if (noData)
            useNoDataRow(*noData);
        if (data.records && data.records->active())
            data.records->first();
        // The page header of the first page shows the first record.
        ensurePage();
        printKind(BandKind::Title);
        if (noData) {
            printNoData();
        } else {
            if (data.records && data.records->active()) {
                for (data.records->first(); !data.records->eof(); data.records->next()) {
                    printRecordBands();
                    ++recordNumber;
                }
            }
            // Sub-details with a query run once belong to the report and not to a record, so they
            // follow after the last one.
            for (int i = 0; i < layout.bands.size(); ++i) {
                const ReportBand &band = layout.bands.at(i);
                if (band.kind == BandKind::SubDetail && band.link == QueryLink::Once)
                    printSubDetail(i, band);
            }
        }
        printKind(BandKind::Summary);
        finishPage();
    }

    // Tells whether a counting pass is needed at all. Header elements are included, since a
    // sub-detail's header can carry the page total too.
    bool printsPageTotal() const
    {
        auto has = [](const QList<ReportElement> &elements) {
            return std::any_of(elements.begin(), elements.end(), [](const ReportElement &e) {
                return e.kind == ElementKind::SystemData && e.system == SystemDataKind::PageNofM;
            });
        };
        return std::any_of(layout.bands.begin(), layout.bands.end(), [&](const ReportBand &b) {
            return has(b.elements) || has(b.headerElements);
        });
    }
};

ReportFiller::ReportFiller(const ReportLayout &layout, ReportData data)
    : d(std::make_unique<Private>(layout, std::move(data)))
{}

ReportFiller::~ReportFiller() = default;

// The records are walked with their own cursor, so its position is noted first and restored at the
// end. Query rows are dropped on each call, so a second fill runs the queries again. The sink is
// kept only as a pointer and has to live through the call.
FillResult ReportFiller::fill(PageSink &sink)
{
    ClientDataSet *records = d->data.records;
    const int recNo = records && records->active() ? records->recNo() : 0;
    d->sink = &sink;
    d->warnings.clear();
    d->queryCache.clear();
    d->page.total = 0;
    d->readCharts();
    auto restoreCursor = qScopeGuard([&] {
        if (records && records->active() && recNo > 0) {
            // Goes back by stepping: for record 5 it takes first() and four times next(). As a
            // scope guard this also runs when a pass throws, for instance over a missing query.
            records->first();
            for (int i = 1; i < recNo && !records->eof(); ++i)
                records->next();
        }
    });
    auto releaseTexts = qScopeGuard([&] { d->shaped.clear(); });
    if (d->printsPageTotal()) {
        d->countOnly = true;
        d->shaped.setCounting(true);
        d->runPass();
        // The number of the last page counted is the total. The counting pass itself does without
        // it: a system text has a fixed extent, so an unknown total does not change where pages
        // break.
        d->page.total = d->page.number;
    }
    d->countOnly = false;
    d->shaped.setCounting(false);
    d->runPass();
    // Page count and no-data text are those of the building pass, while the warnings cover both
    // passes.
    return {d->page.number, d->warnings, d->noDataText};
}

// Gathers the pages in memory for callers that need them together. result may be nullptr when page
// count and warnings are of no interest.
FilledPages fillReport(const ReportLayout &layout, ReportData data, FillResult *result)
{
    PageCollector collector;
    ReportFiller filler(layout, std::move(data));
    const FillResult r = filler.fill(collector);
    if (result)
        *result = r;
    return collector.pages;
}

} // namespace ntr
