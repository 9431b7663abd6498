/*
 * Turns a layout and its data into pages: each band is laid out into atoms, the pieces between
 * which a page may break, and these are placed down the page by a moving cursor. fill() runs the
 * same pass once, or twice when a page total prints; the counting pass moves through the pages
 * without storing atoms. Both passes must break pages at the same places, or the total would be
 * wrong, so they share the placing code and the cached query rows. A page goes to the sink once
 * its footers are placed.
 */
#include "platform/report/reportfiller.h"

#include "platform/core/errors.h"
#include "platform/data/clientdataset.h"
#include "platform/report/bandlayouter.h"
#include "platform/report/valuescope.h"

#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <optional>

namespace ntr {

namespace {

/** A band laid out ahead, for a keep-with-next check, and the page it was laid out on. */
struct PreparedBand
{
    const ReportBand *band = nullptr;
    // The layouter holds a reference to the page numbers, so a layout made ahead is reused only on
    // the page it was made for.
    int pageNumber = 0;
    BandInstance instance;
};

} // namespace

struct ReportFiller::Private
{
    // Held by reference, and the band pointers kept during a pass point into its list, so the
    // layout must outlive the filler and stay unchanged while it fills.
    const ReportLayout &layout;
    ReportData data;
    QStringList warnings;
    PageNumbers page;
    ValueScope scope;
    // Built from references to the members above; members are built in declaration order, so it
    // must stay below them.
    BandLayouter layouter;
    /** Query rows by (band position, record number), kept between the two passes. */
    QHash<QPair<int, int>, QueryRows> queryCache;

    // Pass state.
    bool countOnly = false;
    PageSink *sink = nullptr;
    // Holds a value while a page is open, and none between finishPage() and the next startPage().
    std::optional<FilledPage> current;
    double cursorY = 0;
    /** Where the body of the current page starts, below its page headers (which may grow). */
    double bodyTop = 0;
    // Set once a band is placed; page headers and a repeated section heading do not set it, so
    // startNewPage does not break a page that holds only those.
    bool pageHasBody = false;
    /** What the no-data band printed, when the records were empty. */
    QString noDataText;
    // Counts from 0 in each pass. It is part of the query cache key, so both passes must give a
    // record the same number.
    int recordNumber = 0;
    PreparedBand prepared;
    /** The heading of the section being printed, for the pages the section continues on. */
    const ReportBand *sectionHeading = nullptr;

    Private(const ReportLayout &l, ReportData d)
        : layout(l)
        , data(std::move(d))
        , scope(data.records)
        , layouter(layout, data, scope, page, warnings)
    {}

    QRectF content() const { return layout.page.contentRectMm(); }

    // Counts footers whose condition fails too, so the body ends at the same height on each page.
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

    // Atoms have their y relative to the band's top, and dy is the page y where that top lands.
    // For the rest of a split band dy is cursorY - offset: with 40 mm already printed, an atom at
    // 50 lands 10 below the cursor. Only y is shifted, since the layouter is given the left edge.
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

    // The number goes up before the headers are laid out, so they are laid out under the new
    // page's number. The cursor moves by the height each header came out with, not its designed
    // one: with the content at 12, a header designed for 20 mm that grows to 26 puts bodyTop at
    // 38.
    void startPage()
    {
        ++page.number;
        current.emplace();
        current->number = page.number;
        current->sizeMm = layout.page.pageSizeMm();
        cursorY = content().top();
        pageHasBody = false;
        for (int i = 0; i < layout.bands.size(); ++i) {
            const ReportBand &band = layout.bands.at(i);
            if (band.kind != BandKind::PageHeader || !layouter.conditionHolds(band.printWhen))
                continue;
            const BandInstance b = pageHeaderInstance(i, band);
            emitAtoms(b.atoms, cursorY);
            cursorY += b.height;
        }
        bodyTop = cursorY;
    }

    /** A page header, with the first row of its own query before the record when it has one. */
    BandInstance pageHeaderInstance(int bandIndex, const ReportBand &band)
    {
        const auto layoutHeader = [&] {
            return layouter.layoutBand(band.elements, band.height, false, content().left());
        };
        if (band.query.isEmpty())
            return layoutHeader();
        const QueryRows &rows = rowsFor(bandIndex, band);
        if (rows.rows.isEmpty())
            return layoutHeader();
        scope.setBandRow(&rows, 0);
        // Takes the row out again on return and also when the layout throws, so that later bands
        // do not read the header's query.
        auto restore = qScopeGuard([&] { scope.setBandRow(nullptr, 0); });
        return layoutHeader();
    }

    /** The section's heading again, at the top of a page the section continues on. */
    void repeatSectionHeading()
    {
        // A copy, so that the layout's own labels stay as they are; otherwise the suffix would add
        // up page after page.
        QList<ReportElement> elements = sectionHeading->elements;
        for (ReportElement &e : elements) {
            if (e.kind == ElementKind::Label)
                e.text += QStringLiteral(" (continuação)");
        }
        const BandInstance b
            = layouter.layoutBand(elements, sectionHeading->height, false, content().left());
        emitAtoms(b.atoms, cursorY);
        cursorY += b.height;
        // The page's body starts below it: what follows is at the top of the page.
        bodyTop = cursorY;
    }

    void finishPage()
    {
        if (!current)
            return;
        double y = bodyBottom();
        for (const ReportBand &band : layout.bands) {
            if (band.kind != BandKind::PageFooter)
                continue;
            if (layouter.conditionHolds(band.printWhen)) {
                const BandInstance b
                    = layouter.layoutBand(band.elements, band.height, false, content().left());
                emitAtoms(b.atoms, y);
            }
            // Outside the condition: a footer that does not print still takes its room, and those
            // after it keep their place. With the content ending at 285, footers of 10 and 5 mm
            // always start at 270 and 280.
            y += band.height;
        }
        if (!countOnly) {
            current->fonts = layouter.fonts();
            sink->addPage(*current);
        }
        current.reset();
    }

    void ensurePage()
    {
        if (!current)
            startPage();
    }

    // The old page's footers are laid out before the number goes up. The section heading comes
    // last, below the new page's headers.
    void newPage()
    {
        finishPage();
        startPage();
        if (sectionHeading)
            repeatSectionHeading();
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
        // Each turn either places all that is left and returns, or opens a new page and tries
        // again with the rest.
        while (true) {
            const double available = bodyBottom() - cursorY;
            if (band.height - offset <= available + kLayoutEpsilon) {
                emitAtoms(remaining, cursorY - offset);
                cursorY += band.height - offset;
                return;
            }
            // The cut is the smallest top among the atoms that overrun the page. Take a band of
            // 100 mm with memo lines at 0-40, 40-80 and 80-100 and 70 mm available: the last two
            // overrun, so the cut is 40. The first line prints here, offset becomes 40, and the
            // other 60 mm go to the next page.
            double cut = band.height;
            for (const Atom &atom : remaining) {
                if (atom.bottom - offset > available + kLayoutEpsilon)
                    cut = std::min(cut, atom.top);
            }
            if (cut >= band.height - kLayoutEpsilon) {
                // All of it fits but its empty foot: that ends the page, not starts a blank one.
                emitAtoms(remaining, cursorY - offset);
                cursorY = bodyBottom();
                return;
            }
            const bool atPageTop = cursorY <= bodyTop + kLayoutEpsilon;
            // The cut is where the remaining part begins, so no atom can print before it.
            if (cut <= offset + kLayoutEpsilon) {
                // A new page would give no more room, and breaking again could go on without end.
                if (atPageTop) {
                    // Taller than a whole page and not divisible: print it where it lands.
                    emitAtoms(remaining, cursorY - offset);
                    cursorY += band.height - offset;
                    return;
                }
                newPage();
                // startPage() has cleared it, but the band being placed counts as body.
                pageHasBody = true;
                continue;
            }
            QList<Atom> later;
            QList<Atom> now;
            // An atom that would fit but starts at the cut or below it moves too, so what stands
            // beside or under an overrunning atom keeps its position relative to it.
            for (const Atom &atom : remaining)
                (atom.top < cut - kLayoutEpsilon ? now : later).append(atom);
            // A heading whose text would all go to the next page goes there with it.
            const auto isMemoLine = [](const Atom &atom) {
                return atom.memoLine;
            };
            // Not asked at the top of a page, where moving the band gains nothing and would repeat
            // for ever.
            if (!atPageTop && std::none_of(now.cbegin(), now.cend(), isMemoLine)
                && std::any_of(later.cbegin(), later.cend(), isMemoLine)) {
                newPage();
                pageHasBody = true;
                continue;
            }
            emitAtoms(now, cursorY - offset);
            remaining = later;
            offset = cut;
            newPage();
            pageHasBody = true;
        }
    }

    void printBand(const ReportBand &band, const ReportBand *next = nullptr)
    {
        if (!layouter.conditionHolds(band.printWhen))
            return;
        // Cleared before anything can break the page, so a page opened for a new heading or a
        // closing band does not start with the old section's heading.
        if (band.section != SectionRole::Content)
            sectionHeading = nullptr;
        // Comes before prepared is filled below: this band may itself be the one laid out ahead,
        // and its layout would be overwritten.
        const BandInstance instance = instanceOf(band);
        if (band.keepWithNext && next) {
            prepared = {next, page.number, instanceOf(*next)};
            // A heading of 8 mm followed by a band whose first memo line ends at 12 asks for 20
            // mm. If this opens a new page, the layout made ahead no longer matches the page
            // number, and instanceOf() makes it again.
            keepRoomFor(instance.height + firstUnitHeight(prepared.instance), band.startNewPage);
        }
        place(instance, band.startNewPage);
        // Set only after placing, so a heading that itself breaks across pages is not repeated
        // above its own remainder.
        if (band.section == SectionRole::Heading)
            sectionHeading = &band;
    }

    /**
     * The band laid out for the current record; the one laid out already for a keep-with-next
     * check is taken as it is while it is still on the page it was laid out for.
     */
    BandInstance instanceOf(const ReportBand &band)
    {
        if (prepared.band == &band && prepared.pageNumber == page.number) {
            // The instance is moved away, so the pointer is cleared; the same band for the next
            // record must be laid out anew.
            prepared.band = nullptr;
            return std::move(prepared.instance);
        }
        return layouter.layoutBand(band.elements, band.height, band.stretch, content().left());
    }

    /**
     * The height of the top of a band that a page break never separates: up to its first memo
     * line when it has memos (a heading never stays without its text), else its first unit.
     */
    static double firstUnitHeight(const BandInstance &instance)
    {
        // The maximum stands for nothing found. With a label ending at 6 and a first memo line
        // ending at 11 the result is 11; without the memo it is 6; a band without atoms gives its
        // whole height.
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
        // cursorY and bodyTop have a meaning only while a page is open.
        ensurePage();
        if (startNewPage && pageHasBody)
            return; // place() starts the new page itself
        const bool atPageTop = cursorY <= bodyTop + kLayoutEpsilon;
        // At the top of a page a break would bring no more room, even for a height larger than the
        // page.
        if (!atPageTop && height > bodyBottom() - cursorY + kLayoutEpsilon)
            newPage();
    }

    /** The band printed after bands[index] for the current record, if any. */
    const ReportBand *nextPrintedBand(int index)
    {
        for (int i = index + 1; i < layout.bands.size(); ++i) {
            const ReportBand &band = layout.bands.at(i);
            if (band.kind != BandKind::Detail && band.kind != BandKind::SubDetail)
                continue;
            if (band.kind == BandKind::Detail && !layouter.conditionHolds(band.printWhen))
                continue;
            // A detail band whose condition fails has been passed over already. A sub-detail ends
            // the search without a band, as its rows are not laid out ahead.
            return band.kind == BandKind::Detail ? &band : nullptr;
        }
        return nullptr;
    }

    const QueryRows &rowsFor(int bandIndex, const ReportBand &band)
    {
        // Only a sub-detail runs its query for each record.
        const bool perRecord
            = band.kind == BandKind::SubDetail && band.link == QueryLink::PerRecord;
        // For the band at position 3 and record 5 the key is (3, 5) when it runs per record and
        // (3, -1) otherwise, so the latter runs once in a fill. The second pass finds the rows
        // here and does not ask the database again.
        const QPair<int, int> key(bandIndex, perRecord ? recordNumber : -1);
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
        if (!layouter.conditionHolds(band.printWhen))
            return;
        const QueryRows &rows = rowsFor(bandIndex, band);
        const double left = content().left();
        auto printHeader = [&] {
            if (band.headerHeight > 0 || !band.headerElements.isEmpty())
                place(layouter.layoutBand(band.headerElements, band.headerHeight, false, left),
                      false);
        };
        printHeader();
        if (rows.rows.isEmpty()) {
            if (!band.emptyText.isEmpty())
                place(layouter.layoutBand({emptyLabel(band)}, band.height, false, left), false);
            return;
        }
        for (int row = 0; row < rows.rows.size(); ++row) {
            scope.setRow(&rows, row);
            BandInstance instance
                = layouter.layoutBand(band.elements, band.height, band.stretch, left);
            // The break is made here rather than in place() so that the column headings print
            // again above the row. For the first row they have just been printed, and place()
            // decides.
            if (instance.height > bodyBottom() - cursorY + kLayoutEpsilon && row > 0) {
                newPage();
                printHeader();
            }
            place(instance, false);
            // Without this, bands printed later would still have the query's last row in scope.
            scope.setRow(nullptr, 0);
        }
    }

    ReportElement emptyLabel(const ReportBand &band) const
    {
        ReportElement label;
        label.kind = ElementKind::Label;
        label.text = band.emptyText;
        label.geometry = QRectF(0, 0, content().width(), band.height);
        // Set before the search too, for a band with neither a label nor a data field, whose text
        // keeps the default font.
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

    // No next band is passed, so keepWithNext has no effect on the kinds printed here.
    void printKind(BandKind kind)
    {
        for (const ReportBand &band : layout.bands) {
            if (band.kind == kind)
                printBand(band);
        }
    }

    void printRecordBands()
    {
        // A record's sections are its own.
        sectionHeading = nullptr;
        // Details and per-record sub-details print interleaved in list order; sub-details linked
        // once wait until runPass() has gone through the records.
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
        // Missing or closed records do not count as empty: the layout may consist of queries only.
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
        // The band must be the element inside layout.bands, not a copy, as its index comes from
        // its address.
        const int index = int(&band - layout.bands.constData());
        const QueryRows &rows = rowsFor(index, band);
        if (!rows.rows.isEmpty())
            scope.setRow(&rows, 0);
    }

    void printNoData()
    {
        for (const ReportBand &band : layout.bands) {
            if (band.kind != BandKind::NoData || !layouter.conditionHolds(band.printWhen))
                continue;
            const BandInstance instance = instanceOf(band);
            place(instance, band.startNewPage);
            for (const Atom &atom : instance.atoms) {
                // Read from the laid-out band rather than the page, so the text is complete even
                // when the band splits or the pass only counts.
                for (const TextRun &run : atom.texts)
                    noDataText
                        += (noDataText.isEmpty() ? QString() : QStringLiteral(" ")) + run.text;
            }
        }
    }

    // Resets what an earlier pass left, since fill() may run it twice. The query cache and the
    // page total stay: the second pass depends on them.
    void runPass()
    {
        page.number = 0;
        current.reset();
        prepared = {};
        sectionHeading = nullptr;
        recordNumber = 0;
        noDataText.clear();
        scope.setRow(nullptr, 0);
        const ReportBand *noData = noDataBand();
        // Must come before the first page opens, because its header already takes values from this
        // row.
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
                // The sub-details linked once and the summary belong to no record's section.
                sectionHeading = nullptr;
            }
            for (int i = 0; i < layout.bands.size(); ++i) {
                const ReportBand &band = layout.bands.at(i);
                if (band.kind == BandKind::SubDetail && band.link == QueryLink::Once)
                    printSubDetail(i, band);
            }
        }
        printKind(BandKind::Summary);
        // A page was opened above whatever the data, so even a report in which no band printed has
        // one page.
        finishPage();
    }

    // Conditions are not looked at, so a total that ends up not printing still costs the counting
    // pass.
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

FillResult ReportFiller::fill(PageSink &sink)
{
    ClientDataSet *records = d->data.records;
    const int recNo = records && records->active() ? records->recNo() : 0;
    d->sink = &sink;
    d->warnings.clear();
    // Emptied here and not in runPass(), so each fill reads fresh rows while its two passes share
    // them.
    d->queryCache.clear();
    d->page.total = 0;
    d->layouter.readCharts();
    // Walks from the first record, as positions count from 1: record 4 takes three steps. Being a
    // guard, it also runs when a pass throws.
    auto restoreCursor = qScopeGuard([&] {
        if (records && records->active() && recNo > 0) {
            records->first();
            for (int i = 1; i < recNo && !records->eof(); ++i)
                records->next();
        }
    });
    auto releaseTexts = qScopeGuard([&] { d->layouter.releaseTexts(); });
    if (d->printsPageTotal()) {
        d->countOnly = true;
        d->layouter.setCounting(true);
        d->runPass();
        // The last page number of the counting pass is the total the second pass prints.
        d->page.total = d->page.number;
    }
    d->countOnly = false;
    d->layouter.setCounting(false);
    d->runPass();
    return {d->page.number, d->warnings, d->noDataText};
}

FilledPages fillReport(const ReportLayout &layout, ReportData data, FillResult *result)
{
    PageCollector collector;
    ReportFiller filler(layout, std::move(data));
    const FillResult r = filler.fill(collector);
    // Reached only when fill() returns; if it throws, the caller's result is left untouched.
    if (result)
        *result = r;
    return collector.pages;
}

} // namespace ntr
