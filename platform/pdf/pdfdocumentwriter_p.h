#pragma once

#include "platform/pdf/pdfcontentstream.h"
#include "platform/pdf/pdfdocumentinfo.h"
#include "platform/pdf/pdfdocumentwriter.h"
#include "platform/pdf/pdffile.h"
#include "platform/pdf/pdffont.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRawFont>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <deque>
#include <exception>
#include <optional>
#include <vector>

namespace ntr {

/** A stream's data deflated on a worker of the pool, or right away. */
class PdfDeflateJob : public QRunnable
{
public:
    explicit PdfDeflateJob(QByteArray data);
    void run() override;
    bool done() const { return m_done.available() > 0; }
    /** The deflated data, once done; rethrows what stopped the job. */
    QByteArray take();

private:
    QByteArray m_data;
    QByteArray m_deflated;
    std::exception_ptr m_failure;
    QSemaphore m_done;
};

/**
 * A stream waiting for its turn in the file: objects go out in the order they were made, so
 * that the file does not depend on which thread finished compressing first.
 */
struct PdfPendingStream
{
    int number = 0;
    QByteArray entries;
    std::unique_ptr<PdfDeflateJob> deflated;
    /** An object written right after the stream: its page. */
    int pageNumber = 0;
    QByteArray pageBody;
};

struct PdfDocumentWriter::Private
{
    Private(QIODevice &device,
            const QString &filePath,
            const QSizeF &size,
            const PdfDocumentInfo &documentInfo,
            const PdfWriterOptions &options);

    PdfFont &font(const QRawFont &raw);
    QByteArray imageResource(const QImage &picture);
    /** Queues data to be deflated, on a worker when there are several threads. */
    void queueStream(PdfPendingStream stream, QByteArray data);
    /** Writes the queued streams that are ready, all of them when wait. */
    void writeQueued(bool wait);
    PdfContentStream &content();
    QByteArray trailerEntries() const;

    /** Of every byte written, when the document is to be signed. */
    std::optional<QCryptographicHash> digest;
    PdfFile file;
    QSizeF pageSize;
    PdfDocumentInfo info;
    QString path;
    QDateTime created;
    int pagesNumber = 0;
    int resourcesNumber = 0;
    QList<int> pages;
    std::optional<PdfContentStream> page;
    std::vector<std::unique_ptr<PdfFont>> fonts;
    /** The fonts by the Qt font they were shaped with, one per size: few, searched in order. */
    std::vector<std::pair<QRawFont, PdfFont *>> rawFonts;
    QHash<QByteArray, PdfFont *> fontsByFace;
    QHash<qint64, QByteArray> images; ///< by QImage::cacheKey, the resource's name
    QByteArray imageResources;

    int threads = 1;
    std::deque<PdfPendingStream> queue;
    /** After the queue, so that it is gone, its jobs done, before the queue goes. */
    QThreadPool pool;

    // What the revisions after the first rewrite or point to.
    bool finished = false;
    int catalogNumber = 0;
    QByteArray catalogEntries;
    QByteArray lastPageEntries;
    int infoNumber = 0;
    QByteArray id;
    QByteArray signatureContents; ///< the signature's /Contents, padding included
};

} // namespace ntr
