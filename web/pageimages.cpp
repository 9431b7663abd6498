/*
 * Renders pages of a PDF to PNG through Poppler. Both methods load the file anew and share no
 * state, so a caller can use them in any order; a file that cannot be opened gives nothing instead
 * of an exception.
 */
#include "web/pageimages.h"

#include <QBuffer>
#include <QImage>

#include <poppler-qt6.h>

#include <algorithm>
#include <memory>

namespace ntr::web {

namespace {

std::unique_ptr<Poppler::Document> opened(const QString &pdf)
{
    // A document that needs a password loads but stays locked, and is treated like an unreadable
    // one.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    if (!document || document->isLocked())
        return nullptr;
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return document;
}

} // namespace

std::optional<int> PageImages::pageCount(const QString &pdf)
{
    const std::unique_ptr<Poppler::Document> document = opened(pdf);
    if (!document)
        return std::nullopt;
    return document->numPages();
}

std::optional<QByteArray> PageImages::png(const QString &pdf, int number, int widthPixels)
{
    const std::unique_ptr<Poppler::Document> document = opened(pdf);
    if (!document || number < 1 || number > document->numPages())
        return std::nullopt;
    // Callers count pages from 1, Poppler from 0.
    const std::unique_ptr<Poppler::Page> page = document->page(number - 1);
    if (!page)
        return std::nullopt;
    const double points = page->pageSizeF().width();
    // A point is 1/72 inch. A page 595 points wide asked for at 1190 pixels gives 72 * 1190 / 595
    // = 144 dpi; a request for 5000 pixels is first cut to 2400. The lower bound of 1 point avoids
    // a division by zero.
    const double dpi = 72.0 * std::clamp(widthPixels, narrowest, widest) / std::max(points, 1.0);
    const QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace ntr::web
