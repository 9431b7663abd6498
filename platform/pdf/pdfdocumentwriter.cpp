/*
 * Turns drawing calls into a PDF/A-1b file, written while the document is still being drawn.
 * Drawing appends operators to the current page's content stream, which opens on first use;
 * endPage() closes it and queues it for compression, as images are queued when first met. Pool
 * threads compress, while the calling thread alone writes to the file, in queue order. Object
 * numbers are reserved ahead so that pages can refer to the page tree and resources that finish()
 * writes after them. finish() comes last, once, since it ends with the trailer.
 */
#include "platform/pdf/pdfdocumentwriter.h"

#include "platform/core/errors.h"
#include "platform/pdf/pdfarchive.h"
#include "platform/pdf/pdfdeflate.h"
#include "platform/pdf/pdfdocumentwriter_p.h"
#include "platform/pdf/pdfsyntax.h"

#include <QPainter>
#include <QThread>

namespace ntr {

namespace {

/** The image on white, as 8-bit RGB rows without padding: PDF/A-1 has no transparency. */
QByteArray opaqueRgb(const QImage &image)
{
    // An image with an alpha channel is blended onto white by the painter; one without is only
    // converted.
    QImage rgb(image.size(), QImage::Format_RGB888);
    if (image.hasAlphaChannel()) {
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB888);
    }
    QByteArray rows;
    // QImage pads its rows to a multiple of four bytes, so each is copied without its tail: at a
    // width of 5, 15 of the 16 bytes are taken.
    const qsizetype rowBytes = qsizetype(rgb.width()) * 3;
    rows.reserve(rowBytes * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        rows.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rowBytes);
    return rows;
}

/** How many streams may wait in the queue a thread: enough to keep every worker busy. */
constexpr int kQueuedPerThread = 4;

} // namespace

PdfDeflateJob::PdfDeflateJob(QByteArray data)
    : m_data(std::move(data))
{
    // The queue owns the job through a unique_ptr and still needs its result after run(), so the
    // pool must not delete it.
    setAutoDelete(false);
}

void PdfDeflateJob::run()
{
    // An exception must not escape into the pool's thread; it is kept for take() to throw on the
    // thread that writes the file.
    try {
        m_deflated = pdfDeflate(m_data);
    } catch (...) {
        m_failure = std::current_exception();
    }
    // Frees the uncompressed bytes now, as the job may wait long in the queue behind a slower one.
    m_data.clear();
    // Must come last: from here on the writing thread may take the result and destroy the job.
    m_done.release();
}

QByteArray PdfDeflateJob::take()
{
    // Waits for run() to end. It releases just once, so a second take() would wait forever.
    m_done.acquire();
    if (m_failure)
        std::rethrow_exception(m_failure);
    return std::move(m_deflated);
}

PdfDocumentWriter::Private::Private(QIODevice &device,
                                    const QString &filePath,
                                    const QSizeF &size,
                                    const PdfDocumentInfo &documentInfo,
                                    const PdfWriterOptions &options)
    : digest(options.signable ? std::make_optional<QCryptographicHash>(QCryptographicHash::Sha256)
                              : std::nullopt)
    , file(device, filePath, digest ? &*digest : nullptr)
    , pageSize(size)
    , info(documentInfo)
    , path(filePath)
    , created(options.created.isValid() ? options.created : QDateTime::currentDateTimeUtc())
    , threads(options.threads > 0 ? options.threads : QThread::idealThreadCount())
{
    // Cuts the time to a whole second, so 12:30:05.750 becomes 12:30:05, the precision the XMP
    // packet keeps.
    created = created.toUTC().addMSecs(-created.time().msec());
    // The calling thread counts as one of the threads: 4 give a pool of 3. With 1 the pool stays
    // idle, since queueStream() then compresses by itself.
    pool.setMaxThreadCount(std::max(1, threads - 1));
    // Every page names these two objects, yet their contents are complete only in finish().
    pagesNumber = file.reserve();
    resourcesNumber = file.reserve();
}

PdfFont &PdfDocumentWriter::Private::font(const QRawFont &raw)
{
    // The same raw font at the same size ends here, without building the face key below.
    for (const auto &[known, font] : rawFonts) {
        if (known == raw)
            return *font;
    }
    if (!PdfFont::embeddable(raw))
        throw Error(QStringLiteral("A fonte '%1' não pode ser usada no PDF: ela não tem contornos "
                                   "TrueType, sem os quais o texto não poderia ser pesquisado no "
                                   "arquivo. Escolha no modelo outra fonte, como Liberation Sans "
                                   "ou DejaVu Sans.")
                        .arg(raw.familyName()));
    // Another size of a face already embedded shares its font.
    const QByteArray face = raw.familyName().toUtf8() + '\n' + raw.styleName().toUtf8() + '\n'
                            + raw.fontTable("head");
    // A face not met before gets a null entry, filled in below. The fonts are held by unique_ptr,
    // so the pointers kept here and in rawFonts stay good as the list of fonts grows.
    PdfFont *&shared = fontsByFace[face];
    if (!shared) {
        fonts.push_back(std::make_unique<PdfFont>(raw, file.reserve(), int(fonts.size()) + 1));
        shared = fonts.back().get();
    }
    rawFonts.emplace_back(raw, shared);
    return *shared;
}

QByteArray PdfDocumentWriter::Private::imageResource(const QImage &picture)
{
    // The cache key is the same for copies that share their pixels, so a logo drawn on each page
    // from one QImage is stored once. Equal pictures loaded separately are stored separately.
    QByteArray &name = images[picture.cacheKey()];
    if (name.isEmpty()) {
        // The lookup has already added the entry, so the first image is /Im1.
        name = "/Im" + QByteArray::number(images.size());
        PdfPendingStream stream;
        stream.number = file.reserve();
        stream.entries = " /Type /XObject /Subtype /Image /Width "
                         + QByteArray::number(picture.width()) + " /Height "
                         + QByteArray::number(picture.height())
                         + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
        imageResources += name + ' ' + pdfReference(stream.number) + ' ';
        queueStream(std::move(stream), opaqueRgb(picture));
    }
    return name;
}

void PdfDocumentWriter::Private::queueStream(PdfPendingStream stream, QByteArray data)
{
    // The job lives on the heap, so the pointer handed to the pool stays valid when the stream is
    // moved into the queue.
    stream.deflated = std::make_unique<PdfDeflateJob>(std::move(data));
    if (threads <= 1)
        stream.deflated->run();
    else
        pool.start(stream.deflated.get());
    queue.push_back(std::move(stream));
    // Writes what is ready, and waits only if the queue has grown too long.
    writeQueued(false);
}

void PdfDocumentWriter::Private::writeQueued(bool wait)
{
    while (!queue.empty()) {
        PdfPendingStream &next = queue.front();
        // Bounds the memory held by waiting streams: with 4 threads, a 17th stream makes the
        // caller wait for the oldest one.
        const bool full = queue.size() > size_t(threads * kQueuedPerThread);
        // Only the front is looked at, so streams reach the file in the order queued, whichever
        // thread finishes first.
        if (!wait && !full && !next.deflated->done())
            return;
        file.writeDeflatedStream(next.number, next.entries, next.deflated->take());
        // endPage() gives its stream a page number and imageResource() does not, so a page object
        // follows directly after its contents.
        if (next.pageNumber > 0)
            file.writeObject(next.pageNumber, next.pageBody);
        queue.pop_front();
    }
}

PdfContentStream &PdfDocumentWriter::Private::content()
{
    // Opened only on demand, so that finish() can tell a page still being drawn from one already
    // ended.
    if (!page)
        page.emplace(pageSize.height());
    return *page;
}

QByteArray PdfDocumentWriter::Private::trailerEntries() const
{
    // The first identifier stays with a document for good and the second changes with each
    // revision; in a first writing they are equal.
    const QByteArray hexId = '<' + id.toHex().toUpper() + '>';
    return "/Root " + pdfReference(catalogNumber) + " /Info " + pdfReference(infoNumber) + " /ID ["
           + hexId + ' ' + hexId + ']';
}

PdfDocumentWriter::PdfDocumentWriter(QIODevice &device,
                                     const QString &path,
                                     const QSizeF &pageSizePt,
                                     const PdfDocumentInfo &info,
                                     const PdfWriterOptions &options)
    : d(std::make_unique<Private>(device, path, pageSizePt, info, options))
{}

PdfDocumentWriter::~PdfDocumentWriter() = default;

void PdfDocumentWriter::rect(const QRectF &rect,
                             const QColor &fill,
                             const QColor &stroke,
                             double lineWidth)
{
    // A rectangle with nothing visible returns before content(), so it does not open a page. Alpha
    // only decides whether to paint at all: a half-transparent colour comes out opaque.
    const bool filling = fill.isValid() && fill.alpha() > 0;
    const bool stroking = lineWidth > 0 && stroke.isValid() && stroke.alpha() > 0;
    if (!filling && !stroking)
        return;
    PdfContentStream &content = d->content();
    if (filling)
        content.fill(fill);
    if (stroking) {
        content.stroke(stroke);
        content.lineWidth(lineWidth);
    }
    content.x(rect.left());
    // PDF measures the rectangle upwards from its lower edge: on a page 842 high, a top of 100 and
    // a height of 50 give y = 692.
    content.y(rect.bottom());
    content.number(rect.width());
    content.number(rect.height());
    if (filling && stroking)
        content.put("re B\n");
    else if (filling)
        content.put("re f\n");
    else
        content.put("re S\n");
}

void PdfDocumentWriter::image(const QRectF &rect, const QImage &image)
{
    if (image.isNull())
        return;
    PdfContentStream &content = d->content();
    const QByteArray name = d->imageResource(image);
    // An image fills the unit square, which the matrix stretches to the rectangle's size and moves
    // to its lower-left corner. The q and Q pair undoes the matrix, so later operators keep the
    // page's coordinates.
    content.put("q ");
    content.number(rect.width());
    content.put("0 0 ");
    content.number(rect.height());
    content.x(rect.left());
    content.y(rect.bottom());
    content.put("cm ");
    content.put(name);
    content.put(" Do Q\n");
}

void PdfDocumentWriter::line(const QLineF &line, double width, const QColor &color)
{
    if (color.alpha() == 0)
        return;
    PdfContentStream &content = d->content();
    content.stroke(color);
    content.lineWidth(width);
    content.x(line.x1());
    content.y(line.y1());
    content.put("m ");
    content.x(line.x2());
    content.y(line.y2());
    content.put("l S\n");
}

void PdfDocumentWriter::glyphs(const QGlyphRun &glyphs,
                               const QPointF &origin,
                               double ptPerUnit,
                               const QString &text,
                               const QColor &color)
{
    if (color.alpha() == 0)
        return;
    // The run's own lists, shared and not copied, are read where they are.
    const QList<quint32> ids = glyphs.glyphIndexes();
    if (ids.isEmpty())
        return;
    const QList<QPointF> positions = glyphs.positions();
    const QRawFont raw = glyphs.rawFont();
    PdfFont &font = d->font(raw);
    // Done for every run, before the font is written in finish(), which has to come after its last
    // use.
    font.use(ids, text);
    PdfContentStream &content = d->content();
    content.fill(color);
    // Positions and size are in the run's own units: a pixel size of 40 at 0.25 points a unit
    // shows as 10 points.
    content.show(font, ids, positions, raw.pixelSize(), origin, ptPerUnit);
}

void PdfDocumentWriter::endPage()
{
    // Opens a page if nothing was drawn, so a blank page is written too.
    PdfContentStream &content = d->content();
    PdfPendingStream stream;
    stream.number = d->file.reserve();
    stream.pageNumber = d->file.reserve();
    QByteArray entries
        = " /Type /Page /Parent " + pdfReference(d->pagesNumber) + " /MediaBox [0 0 ";
    appendPdfNumber(entries, d->pageSize.width());
    entries += ' ';
    appendPdfNumber(entries, d->pageSize.height());
    entries += "] /Resources " + pdfReference(d->resourcesNumber) + " /Contents "
               + pdfReference(stream.number);
    stream.pageBody = "<<" + entries + " >>";
    d->lastPageEntries = entries;
    d->pages.append(stream.pageNumber);
    QByteArray data = content.take();
    // Each page starts from PDF's initial graphics state, so the next one needs a new stream that
    // remembers no colour, width or font.
    d->page.reset();
    d->queueStream(std::move(stream), std::move(data));
}

void PdfDocumentWriter::finish()
{
    // Ends a page left open, and gives a document without pages a blank one.
    if (d->pages.isEmpty() || d->page)
        endPage();
    // Waits for every stream left; a compression failure is thrown from here.
    d->writeQueued(true);
    PdfFile &file = d->file;
    QByteArray fontResources;
    for (const auto &pdfFont : d->fonts) {
        pdfFont->write(file);
        fontResources
            += pdfFont->resourceName() + ' ' + pdfReference(pdfFont->objectNumber()) + ' ';
    }
    file.writeObject(d->resourcesNumber, "<< /Font << " + fontResources + ">> /XObject << "
                                             + d->imageResources + ">> >>");
    QByteArray kids;
    for (const int number : std::as_const(d->pages))
        kids += pdfReference(number) + ' ';
    file.writeObject(d->pagesNumber, "<< /Type /Pages /Kids [" + kids + "] /Count "
                                         + QByteArray::number(d->pages.size()) + " >>");

    // The document information must say what the XMP packet says, or it is not PDF/A.
    const PdfDocumentInfo &info = d->info;
    QByteArray infoDict = "<< /Title " + pdfTextString(info.title);
    if (!info.author.isEmpty())
        infoDict += " /Author " + pdfTextString(info.author);
    if (!info.subject.isEmpty())
        infoDict += " /Subject " + pdfTextString(info.subject);
    infoDict += " /Creator " + pdfTextString(info.creator) + " /Producer "
                + pdfTextString(pdfProducer()) + " /CreationDate " + pdfDate(d->created)
                + " /ModDate " + pdfDate(d->created) + " >>";
    d->infoNumber = file.reserve();
    file.writeObject(d->infoNumber, infoDict);

    const int metadata = file.reserve();
    file.writeStream(metadata, " /Type /Metadata /Subtype /XML",
                     archivalXmpMetadata(info, d->created), false);
    const int profile = file.reserve();
    file.writeStream(profile, " /N 3", srgbIccProfileV2());
    d->catalogNumber = file.reserve();
    // Colours are written as plain device RGB, which PDF/A-1 allows only with an output intent
    // whose profile says what they mean.
    d->catalogEntries = " /Type /Catalog /Pages " + pdfReference(d->pagesNumber) + " /Metadata "
                        + pdfReference(metadata)
                        + " /OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
                          "/OutputConditionIdentifier (sRGB IEC61966-2.1) /Info "
                          "(sRGB IEC61966-2.1) /DestOutputProfile "
                        + pdfReference(profile) + " >>]";
    file.writeObject(d->catalogNumber, "<<" + d->catalogEntries + " >>");

    // The same document written again at the same second has the same identifier.
    QCryptographicHash id(QCryptographicHash::Md5);
    id.addData(d->path.toUtf8());
    id.addData(pdfDate(d->created));
    id.addData(QByteArray::number(file.offset()));
    d->id = id.result();
    // The trailer entries read the identifier and the catalog and information numbers, so all
    // three must be set by now.
    file.endRevision(d->trailerEntries());
    d->finished = true;
}

} // namespace ntr
