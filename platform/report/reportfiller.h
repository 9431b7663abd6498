#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/layoutquery.h"
#include "platform/report/pageprimitives.h"
#include "platform/report/reportlayout.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

namespace ntr {

class ClientDataSet;

/** Receives each page as soon as it is filled (PDF and printer write it out at once). */
class PageSink
{
public:
    virtual ~PageSink() = default;
    virtual void addPage(const FilledPage &page) = 0;
};

/** Keeps every page, for the preview and the designer. */
class PageCollector : public PageSink
{
public:
    void addPage(const FilledPage &page) override { pages.append(page); }
    FilledPages pages;
};

/** What a layout is filled from. */
struct ReportData
{
    ReportData() = default;
    ReportData(ClientDataSet *records, QSqlDatabase database = QSqlDatabase())
        : records(records)
        , database(std::move(database))
    {}

    /** The report records (dtsRelat's data set); may be null for a layout of queries only. */
    ClientDataSet *records = nullptr;
    /** The host's database, for the layout's queries. */
    QSqlDatabase database;
    /** Where relative image paths of the layout are resolved. */
    QString layoutsDirectory;
    BeforeGetQueryParams beforeGetQueryParams;
    /** The print date and time system data show. */
    QDateTime printTime = QDateTime::currentDateTime();
};

struct FillResult
{
    int pageCount = 0;
    /**
     * Faults that do not stop the report, each once, in Portuguese: fields the layout names
     * that the records lack (printed blank), query parameters without value (bound as null),
     * text cut by a band that does not stretch.
     */
    QStringList warnings;
    /**
     * Set when the records were empty and the layout's no-data band printed instead of the
     * detail: that band's text, its lines joined by spaces.
     */
    QString noDataText;
};

/**
 * Fills a layout: bands over the records (first to last; the records' cursor is put back
 * where it was) and over the layout's queries, into pages of positioned primitives.
 * Text is laid out here, once. When the layout prints "N de M", a first pass counts the
 * pages without building them, so pages still go to the sink one by one; each query still
 * runs once per detail record (or once), its rows kept between the passes.
 */
class ReportFiller
{
public:
    ReportFiller(const ReportLayout &layout, ReportData data);
    ~ReportFiller();
    ReportFiller(const ReportFiller &) = delete;
    ReportFiller &operator=(const ReportFiller &) = delete;

    /** Throws Error for an unusable layout element, DatabaseError for a failed query. */
    FillResult fill(PageSink &sink);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

/** Convenience: every page in memory. */
NTRPLATFORM_EXPORT FilledPages fillReport(const ReportLayout &layout,
                                          ReportData data,
                                          FillResult *result = nullptr);

} // namespace ntr
