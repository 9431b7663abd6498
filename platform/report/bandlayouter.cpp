/*
 * Lays out a band's elements for the current values as atoms that a page break can fall between.
 * layoutBand works in two passes: it first wraps the cells that may grow and finds the rows in
 * which nothing prints, then places each element with the shifts that follow from both. Memos
 * become one atom a line, other elements one atom each. While counting, atoms carry their extent
 * but no drawing, so the same steps give the same heights. Chart data is not read during layout:
 * readCharts must have run before a chart is drawn.
 */
#include "platform/report/bandlayouter.h"

#include "platform/core/regional.h"
#include "platform/core/wireformat.h"
#include "platform/data/clientdataset.h"
#include "platform/report/fieldtext.h"
#include "platform/report/layoutfile.h"
#include "platform/report/reportfiller.h"
#include "platform/report/rowgrowth.h"
#include "platform/report/valuescope.h"

#include <QRegularExpression>

#include <algorithm>

namespace ntr {

namespace {

/** Background and frame of an element's box, into an atom. */
void decorate(const ReportElement &e, const QRectF &box, Atom &atom, bool topSide, bool bottomSide)
{
    // The rectangle has line width 0 because the frame's sides are drawn one by one below.
    if (e.background.isValid())
        atom.rects.append({box, 0, e.color, e.background});
    const Frame &f = e.frame;
    auto side = [&](bool on, QPointF a, QPointF b) {
        if (on)
            atom.lines.append({QLineF(a, b), f.width, f.color});
    };
    side(f.left, box.topLeft(), box.bottomLeft());
    side(f.right, box.topRight(), box.bottomRight());
    // A memo passes false for the sides between its lines, so that its slices join into one frame.
    side(f.top && topSide, box.topLeft(), box.topRight());
    side(f.bottom && bottomSide, box.bottomLeft(), box.bottomRight());
}

/** Whether the element draws text that wraps in its cell instead of being elided. */
bool wrapsInCell(const ReportElement &e)
{
    return e.wrap && (e.kind == ElementKind::Label || e.kind == ElementKind::DataField);
}

/** Text elements with a frame or background keep their text off the box's edges. */
double textInset(const ReportElement &e)
{
    return e.frame.any() || e.background.isValid() ? 0.8 : 0;
}

/**
 * The room of a box below the last whole line of text it holds; a box grown for more lines
 * keeps it, so wrapped rows stay as far from the next row as single ones.
 */
double spareBelowLines(double height, double lineHeight)
{
    // A box 10 high with lines of 4 holds two and has 2 to spare. The epsilon lets a box of 3.995
    // still count as holding one line of 4; a box too low for any line has nothing to spare.
    const int lines = int((height + kLayoutEpsilon) / lineHeight);
    return lines > 0 ? std::max(0.0, height - lines * lineHeight) : 0;
}

} // namespace

BandLayouter::BandLayouter(const ReportLayout &layout,
                           const ReportData &data,
                           ValueScope &scope,
                           const PageNumbers &page,
                           QStringList &warnings)
    : m_layout(layout)
    , m_data(data)
    , m_scope(scope)
    , m_page(page)
    , m_warnings(warnings)
{}

void BandLayouter::setCounting(bool counting)
{
    // The shaper is switched along with the layouter so that both are in the same mode.
    m_counting = counting;
    m_shaped.setCounting(counting);
}

void BandLayouter::warn(const QString &text)
{
    // The same trouble tends to come back with each record, so a text already in the list is not
    // added again.
    if (!m_warnings.contains(text))
        m_warnings.append(text);
}

void BandLayouter::warnMissingField(const QString &field)
{
    warn(QStringLiteral("O campo '%1' não existe nos dados do relatório e foi impresso "
                        "em branco.")
             .arg(field));
}

void BandLayouter::readCharts()
{
    // The map is keyed by the address of the element in the layout, so the layout's element lists
    // must not be changed or copied apart between this call and the drawing of the charts.
    m_charts.clear();
    ClientDataSet empty;
    // Without records the charts are read from an empty data set, so they still get an entry.
    ClientDataSet &records = m_data.records ? *m_data.records : empty;
    for (const ReportBand &band : m_layout.bands) {
        for (const QList<ReportElement> *elements : {&band.elements, &band.headerElements}) {
            for (const ReportElement &e : *elements) {
                if (e.kind != ElementKind::Chart)
                    continue;
                QStringList missing;
                m_charts.insert(&e, readChartData(e.chart, records, &missing));
                for (const QString &field : missing)
                    warnMissingField(field);
            }
        }
    }
}

void BandLayouter::layoutChartElement(const ReportElement &e, const QRectF &box, Atom &atom)
{
    const int fontIndex = m_fonts.indexOf(e.font);
    const FontTable::Entry &font = m_fonts.at(fontIndex);
    ChartTextMetrics metrics;
    // Measuring goes through the same shaper and font as the drawing below, so the room the chart
    // reserves for a text matches the text it gets.
    metrics.width = [this, fontIndex](const QString &text) {
        return m_shaped.line(fontIndex, text).width;
    };
    metrics.lineHeight = font.lineHeight;
    // A chart that readCharts has not seen is laid out with default, empty data.
    ChartDrawing drawing = layoutChart(e.chart, m_charts.value(&e), box, metrics);
    atom.rects.append(drawing.rects);
    atom.lines.append(drawing.lines);
    for (const ChartText &text : drawing.texts) {
        const ShapedLine line = m_shaped.line(fontIndex, text.text);
        // The chart gives the top left corner of each text, while a run is placed by its baseline,
        // one ascent lower.
        TextRun run;
        run.baseline = text.topLeft + QPointF(0, font.ascent);
        run.box = QRectF(text.topLeft, QSizeF(line.width, font.lineHeight));
        run.fontIndex = fontIndex;
        run.text = line.text;
        run.glyphs = line.glyphs;
        run.color = text.color;
        atom.texts.append(run);
    }
}

QVariant BandLayouter::fieldValue(const QString &field)
{
    // The reference lives for this one lookup; conditionHolds keeps its own between records
    // instead.
    FieldRef ref(field);
    return fieldValue(ref);
}

QVariant BandLayouter::fieldValue(FieldRef &field)
{
    // No value at all means that the field does not exist, which is worth a warning; a field that
    // exists but is null comes back as it is. Both count on the caller to print them as blank.
    const std::optional<QVariant> value = m_scope.value(field);
    if (!value) {
        warnMissingField(field.name());
        return QVariant();
    }
    return *value;
}

bool BandLayouter::conditionHolds(const PrintCondition &condition)
{
    if (condition.isAlways())
        return true;
    // Conditions are asked on every record: their names are split and found once.
    auto it = m_conditionFields.find(condition.field);
    if (it == m_conditionFields.end()) {
        // The key is the whole list as the layout spells it, such as "PHONE, MOBILE"; trimming
        // allows the space after the comma.
        QList<FieldRef> fields;
        for (const QString &f : condition.field.split(u',', Qt::SkipEmptyParts))
            fields.append(FieldRef(f.trimmed()));
        it = m_conditionFields.insert(condition.field, std::move(fields));
    }
    // The fields are blank together or not at all: with PHONE empty and MOBILE filled, an Empty
    // condition fails and the opposite one holds. The search stops at the first filled field, so
    // the fields after it are not looked up.
    const bool blank = std::all_of(it->begin(), it->end(),
                                   [this](FieldRef &f) { return isBlankValue(fieldValue(f)); });
    return condition.when == PrintCondition::When::Empty ? blank : !blank;
}

QString BandLayouter::systemText(const ReportElement &e) const
{
    switch (e.system) {
    case SystemDataKind::PageNofM:
        // While the total is still 0, the current page stands in for it, giving "Página 3 de 3" on
        // page 3.
        return e.text
               + QStringLiteral("Página %1 de %2")
                     .arg(m_page.number)
                     .arg(m_page.total > 0 ? m_page.total : m_page.number);
    case SystemDataKind::PageNumber:
        return e.text + QStringLiteral("Página %1").arg(m_page.number);
    case SystemDataKind::PrintDate:
        return e.text + m_data.printTime.date().toString(shortDateFormat());
    case SystemDataKind::PrintDateTime:
        return e.text + dateTimeToText(m_data.printTime);
    case SystemDataKind::ReportTitle:
        return e.text + m_layout.title;
    }
    return e.text;
}

QImage BandLayouter::image(const ReportElement &e)
{
    // The at sign is not in the base64 alphabet, so a path can never be taken for embedded image
    // data with the same key.
    const QString key = e.imagePath.isEmpty() ? e.imageData : u'@' + e.imagePath;
    auto it = m_images.find(key);
    if (it != m_images.end())
        return *it;
    QImage img;
    if (!e.imageData.isEmpty())
        img.loadFromData(QByteArray::fromBase64(e.imageData.toLatin1()));
    else
        img.load(resolveLayoutImagePath(m_data.layoutsDirectory, e.imagePath));
    if (img.isNull())
        warn(QStringLiteral("Uma imagem do relatório '%1' não pôde ser lida.").arg(m_layout.code));
    // An image that could not be read is kept as well, so it is not loaded again for every record.
    return *m_images.insert(key, img);
}

/** A single line of text placed in its box by the element's alignment. */
TextRun BandLayouter::lineRun(const ReportElement &e,
                              int fontIndex,
                              const ShapedLine &line,
                              double x,
                              double top,
                              double width,
                              double boxHeight) const
{
    const FontTable::Entry &font = m_fonts.at(fontIndex);
    const double textWidth = line.width;
    double left = x;
    // With x 10, a width of 40 and a text 30 wide, the text starts at 20 when right aligned and at
    // 15 when centred.
    if (e.hAlign == HAlign::Right)
        left = x + width - textWidth;
    else if (e.hAlign == HAlign::Center)
        left = x + (width - textWidth) / 2;
    double lineTop = top;
    // Callers that have already placed a block of lines pass the line height as boxHeight, which
    // makes these offsets zero.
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

/** The text an element prints for the current values, on one line. */
QString BandLayouter::elementText(const ReportElement &e)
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
        text = fieldText(fieldValue(e.field), e.format);
        // The first digits of a number the record cut are no value to print.
        if (!text.isEmpty() && (text.front().isDigit() || text.front() == u'-')
            && m_regional.lostItsNumber(text, m_scope.cutOff(e.field)))
            text = overflowMark.toString();
        // The element's own text is a prefix to the value and is left out with it, so a blank
        // field prints no lone caption. It is added after the check above, which looks at the
        // value's first character.
        if (!text.isEmpty())
            text.prepend(e.text);
        break;
    default:
        break;
    }
    // Line breaks in a value become spaces, so a wrapping cell breaks only where its width
    // demands. Memos do not come through here and keep theirs.
    return text.replace(u'\n', u' ');
}

/** text with every "{FIELD}" replaced by that field's value, printed with format. */
QString BandLayouter::withFieldValues(const QString &text, const QString &format)
{
    // Most texts without a brace skip the search altogether.
    if (!text.contains(u'{'))
        return text;
    // Braces around anything but ASCII letters, digits and underscores do not match and print as
    // they stand.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QString result;
    qsizetype last = 0;
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(text)) {
        // Each round copies the text since the last placeholder, then the value. The search runs
        // over the original text, so braces inside a value are not replaced in turn.
        result += text.mid(last, match.capturedStart() - last);
        result += fieldText(fieldValue(match.captured(1)), format);
        last = match.capturedEnd();
    }
    return result + text.mid(last);
}

BandInstance BandLayouter::layoutBand(const QList<ReportElement> &elements,
                                      double height,
                                      bool stretch,
                                      double left)
{
    // Sorting pointers leaves the elements where they are; their addresses are the keys of the
    // wrapped lines and of the charts.
    QList<const ReportElement *> placed;
    for (const ReportElement &e : elements)
        placed.append(&e);
    // Elements with the same top keep the layout's order. The grouping in collapsedRows and the
    // shifts below both rely on going from top to bottom.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const ReportElement *a, const ReportElement *b) {
                         return a->geometry.top() < b->geometry.top();
                     });

    // Wrapped lines of each wrapping cell, and how much each row grows for them.
    QHash<const ReportElement *, QList<ShapedLine>> wrapped;
    RowGrowth rowGrowth;
    // This pass has to finish before anything is placed: one wrapped cell makes its whole row
    // higher, including the elements that come before it.
    for (const ReportElement *e : placed) {
        if (!wrapsInCell(*e) || !conditionHolds(e->printWhen))
            continue;
        const int fontIndex = m_fonts.indexOf(e->font);
        const double lineHeight = m_fonts.at(fontIndex).lineHeight;
        const double inset = textInset(*e);
        // The inset is taken off both sides here as it is when the block is placed, or the lines
        // would be broken for another width.
        const QList<ShapedLine> lines
            = m_shaped.wrap(fontIndex, elementText(*e), e->geometry.width() - 2 * inset);
        wrapped.insert(e, lines);
        // With a cell 5 high and lines of 4, the spare room is 1: one line needs 5 and adds
        // nothing, three lines need 13 and ask for 8 more.
        const double needed = lines.size() * lineHeight + 2 * inset
                              + spareBelowLines(e->geometry.height() - 2 * inset, lineHeight);
        rowGrowth.grow(e->geometry.top(), needed - e->geometry.height());
    }
    const CollapsedRows collapsed = collapsedRows(placed);

    BandInstance band;
    double growth = 0;
    // Grown rows are entered here too, not only memos. Each growth already includes the shift of
    // the element it belongs to.
    QList<QPair<double, double>> memoGrowth; // original bottom, growth of its bottom
    for (const ReportElement *element : placed) {
        const ReportElement &e = *element;
        double shift = 0;
        // An element moves only for what ended above its original top: if a memo with bottom 10
        // grows by 6, an element at 12 moves down 6 and one beside the memo at 4 stays. The
        // largest growth is taken, not the sum, because earlier shifts are already counted in it.
        for (const auto &[bottom, grown] : memoGrowth) {
            if (bottom <= e.geometry.top() + kLayoutEpsilon)
                shift = std::max(shift, grown);
        }
        // An element that does not print leaves no growth behind, so nothing below moves on its
        // account.
        if (!conditionHolds(e.printWhen))
            continue;
        // A horizontal line on the row keeps its height; every other element of the row
        // (cells, their frames, vertical rules) takes the row's height.
        const bool horizontalLine = e.kind == ElementKind::Line && e.geometry.height() == 0;
        const double rowGrown = horizontalLine ? 0 : rowGrowth.at(e.geometry.top());
        // Collapsed rows pull everything below them up. The shift and the lift are kept apart
        // because growth is measured against the original positions.
        const double lift = collapsed.roomAbove(e.geometry.top());
        const QRectF box(left + e.geometry.left(), e.geometry.top() + shift - lift,
                         e.geometry.width(), e.geometry.height() + rowGrown);
        if (e.kind == ElementKind::Memo) {
            // Adding the lift back undoes the upward move, so the difference from the original
            // bottom is growth alone.
            const double grownBottom = layoutMemo(e, box, stretch, band) + lift;
            memoGrowth.append({e.geometry.bottom(), grownBottom - e.geometry.bottom()});
            growth = std::max(growth, grownBottom - e.geometry.bottom());
        } else {
            // An element that only shifted needs no entry: whatever lies below it also lies below
            // the one that caused the shift.
            if (rowGrown > 0)
                memoGrowth.append({e.geometry.bottom(), shift + rowGrown});
            growth = std::max(growth, shift + rowGrown);
            band.atoms.append(layoutElement(e, box, wrapped.value(&e)));
        }
    }
    // A band of height 20 that grows by 6 and loses a row of 5 ends up 21 high. Wrapped cells make
    // the band grow even when it is not set to stretch.
    band.height = height + (stretch || rowGrowth.any() ? growth : 0) - collapsed.total();
    // The lines of a memo are appended together but may lie level with elements beside it, so the
    // atoms are put in order of their tops. Atoms with equal tops keep the order they were placed
    // in.
    std::stable_sort(band.atoms.begin(), band.atoms.end(),
                     [](const Atom &a, const Atom &b) { return a.top < b.top; });
    return band;
}

/** A memo as one atom per line; returns the bottom of its (grown) box. */
CollapsedRows BandLayouter::collapsedRows(const QList<const ReportElement *> &elements)
{
    // Expects the elements sorted by top. A row is every element within the epsilon of the row's
    // first one, and it collapses only if none of them prints. With rows at 0, 5 and 10, each 4
    // high, an unprinted middle row gives up 5, its distance to the next, and an unprinted last
    // row gives up 4.
    CollapsedRows collapsed;
    for (qsizetype first = 0; first < elements.size();) {
        const double top = elements.at(first)->geometry.top();
        qsizetype end = first;
        double bottom = top;
        bool printed = false;
        for (; end < elements.size() && elements.at(end)->geometry.top() <= top + kLayoutEpsilon;
             ++end) {
            bottom = std::max(bottom, elements.at(end)->geometry.bottom());
            // Once one element of the row prints, the conditions of the others are not asked here.
            printed = printed || conditionHolds(elements.at(end)->printWhen);
        }
        // Up to the next row; the last row gives its own height, so the band keeps its margin.
        if (!printed)
            collapsed.add(top, end < elements.size() ? elements.at(end)->geometry.top() - top
                                                     : bottom - top);
        first = end;
    }
    return collapsed;
}

double BandLayouter::layoutMemo(const ReportElement &e,
                                const QRectF &box,
                                bool stretch,
                                BandInstance &band)
{
    const int fontIndex = m_fonts.indexOf(e.font);
    const double lineHeight = m_fonts.at(fontIndex).lineHeight;
    // A memo without a field prints its own text with the placeholders filled in.
    const QString text = e.field.isEmpty() ? withFieldValues(e.text, e.format)
                                           : fieldText(fieldValue(e.field), e.format);
    QList<ShapedLine> lines = m_shaped.wrap(fontIndex, text, box.width());
    // Whole lines only; the epsilon keeps a line that misses by mere rounding.
    const int fitting = std::max(0, int((box.height() + kLayoutEpsilon) / lineHeight));
    // The cut happens before the height is worked out, so a band that does not stretch keeps the
    // memo within its box, and the warning tells the user why text is missing.
    if (!stretch && lines.size() > fitting) {
        warn(QStringLiteral("Um texto longo do campo '%1' não coube na sua faixa e foi "
                            "cortado; marque a faixa para esticar.")
                 .arg(e.field));
        lines = lines.mid(0, fitting);
    }
    // In a box 10 high with lines of 4, four lines give 16 plus the spare 2, so 18. The box never
    // becomes lower than it was, even with fewer lines. The spare room comes from the element's
    // original height, not from a row that has already grown.
    const double grownHeight = std::max(
        box.height(), lines.size() * lineHeight + spareBelowLines(e.geometry.height(), lineHeight));
    // Only lines that leave room are moved down; a full or grown box starts its text at the top.
    const double vOffset
        = lines.size() * lineHeight < box.height() && e.vAlign != VAlign::Top
              ? (e.vAlign == VAlign::Middle ? (box.height() - lines.size() * lineHeight) / 2
                                            : box.height() - lines.size() * lineHeight)
              : 0;
    // An empty memo still takes up its box, with its frame and background, as a single atom.
    if (lines.isEmpty()) {
        Atom atom{box.top(), box.bottom(), {}, {}, {}, {}};
        if (!m_counting)
            decorate(e, box, atom, true, true);
        band.atoms.append(atom);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double top = box.top() + vOffset + i * lineHeight;
        Atom atom{top, top + lineHeight, {}, {}, {}, {}};
        atom.memoLine = true;
        if (!m_counting) {
            const bool first = i == 0;
            const bool last = i == lines.size() - 1;
            // Each line draws its own slice of the box, so the frame and background go with it
            // across a page break. The first slice starts at the top of the box and the last
            // reaches its grown bottom, which covers the room that alignment leaves above and
            // below the text.
            const QRectF lineBox(box.left(), first ? box.top() : top, box.width(),
                                 last ? box.top() + grownHeight - (first ? box.top() : top)
                                      : top + lineHeight - (first ? box.top() : top));
            decorate(e, lineBox, atom, first, last);
            atom.texts.append(
                lineRun(e, fontIndex, lines.at(i), box.left(), top, box.width(), lineHeight));
        }
        band.atoms.append(atom);
    }
    // This bottom includes the shift and lift already in box; layoutBand turns it into growth.
    return box.top() + grownHeight;
}

/**
 * The element as one atom; while counting pages only its extent matters. lines: the
 * wrapped lines of a wrapping cell, laid out as one block in its (grown) box.
 */
Atom BandLayouter::layoutElement(const ReportElement &e,
                                 const QRectF &box,
                                 const QList<ShapedLine> &lines)
{
    Atom atom{box.top(), box.bottom(), {}, {}, {}, {}};
    // A horizontal line has a box of no height, so its thickness gives the atom an extent.
    if (e.kind == ElementKind::Line)
        atom.bottom = std::max(box.bottom(), box.top() + e.lineWidth);
    // Leaving here skips the shaping of text and the loading of images, which do not change the
    // extent.
    if (m_counting)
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
        // The decoration goes in first so that the background comes before the chart's own
        // rectangles in the list.
        decorate(e, box, atom, true, true);
        layoutChartElement(e, box, atom);
        break;
    case ElementKind::Label:
    case ElementKind::DataField:
    case ElementKind::SystemData:
    case ElementKind::Memo: {
        decorate(e, box, atom, true, true);
        const int fontIndex = m_fonts.indexOf(e.font);
        const double inset = textInset(e);
        const double width = box.width() - 2 * inset;
        if (wrapsInCell(e)) {
            // layoutBand has already wrapped these lines to this same inner width, so they are
            // placed and not shaped again.
            placeBlock(e, fontIndex, lines, box.adjusted(inset, inset, -inset, -inset), atom);
            break;
        }
        ShapedLine line = m_shaped.line(fontIndex, elementText(e));
        // A number too wide for its box shows the overflow mark, as a spreadsheet's cell does:
        // its first digits would read as another number.
        if (line.width > width + kLayoutEpsilon && m_regional.number(line.text.trimmed()))
            line = m_shaped.line(fontIndex, overflowMark.toString());
        // Other text that is too wide, or a mark that does not fit either, is elided. The font
        // metrics measure in glyph dots, hence the conversion from millimetres, and the shortened
        // text is shaped anew.
        if (line.width > width + kLayoutEpsilon)
            line = m_shaped.line(fontIndex, m_fonts.at(fontIndex).metrics.elidedText(
                                                line.text, Qt::ElideRight, width / kMmPerGlyphDot));
        // The inset applies only sideways here; vertically the line is aligned in the full height
        // of the box.
        if (!line.text.isEmpty())
            atom.texts.append(
                lineRun(e, fontIndex, line, box.left() + inset, box.top(), width, box.height()));
        break;
    }
    }
    return atom;
}

/** Lines as one block aligned in box by the element's alignment. */
void BandLayouter::placeBlock(const ReportElement &e,
                              int fontIndex,
                              const QList<ShapedLine> &lines,
                              const QRectF &box,
                              Atom &atom) const
{
    const double lineHeight = m_fonts.at(fontIndex).lineHeight;
    const double blockHeight = lines.size() * lineHeight;
    double top = box.top();
    // A block higher than its box sticks out equally at both ends when in the middle, and at the
    // top when aligned to the bottom.
    if (e.vAlign == VAlign::Middle)
        top += (box.height() - blockHeight) / 2;
    else if (e.vAlign == VAlign::Bottom)
        top += box.height() - blockHeight;
    for (const ShapedLine &line : lines) {
        // The block is already aligned vertically, so each line gets a box of just its own height
        // and only the horizontal alignment is left to apply.
        atom.texts.append(lineRun(e, fontIndex, line, box.left(), top, box.width(), lineHeight));
        top += lineHeight;
    }
}

} // namespace ntr
