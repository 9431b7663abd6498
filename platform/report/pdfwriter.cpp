/*
 * Writes laid-out report pages as a PDF/A-1b file. Each page is turned into a content stream of
 * rectangles, images, lines and text, and goes to the device as soon as it is added. The fonts and
 * the resource dictionary wait until finish, because they depend on what the pages have shown, so
 * pages refer to object numbers reserved beforehand. Input comes in millimetres, and in glyph dots
 * within text, measured downwards; output is in points measured upwards from the page's bottom.
 * finish must be called once, after the last page, or the file has no catalog and no
 * cross-reference table.
 */
#include "platform/report/pdfwriter.h"

#include "platform/report/pdfarchive.h"
#include "platform/report/pdffile.h"
#include "platform/report/pdffont.h"
#include "platform/report/reportoutputs.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <vector>

namespace ntr {

namespace {

constexpr double kPtPerMm = 72 / 25.4;
constexpr double kPtPerGlyphDot = 72 / kGlyphDpi;
/**
 * How far, in glyph dots, a glyph may sit from where the font's advances put it before the
 * text is shown with an adjustment: 1/4800 inch, far below any printer's dot.
 */
constexpr double kDriftDots = 0.25;

// The offset is fixed text, so the argument must already be in UTC.
QByteArray pdfDate(const QDateTime &utc)
{
    return "(D:" + utc.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "+00'00')";
}

/** The image on white, as 8-bit RGB rows without padding: PDF/A-1 has no transparency. */
QByteArray opaqueRgb(const QImage &image)
{
    QImage rgb(image.size(), QImage::Format_RGB888);
    if (image.hasAlphaChannel()) {
        // A new QImage holds undefined pixels, so white is laid before a picture with alpha is
        // drawn over it.
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    } else {
        rgb = image.convertToFormat(QImage::Format_RGB888);
    }
    QByteArray rows;
    // QImage pads its rows to a multiple of four bytes: at 5 pixels a row takes 16 bytes, of which
    // only the 15 with colour are copied.
    const qsizetype rowBytes = qsizetype(rgb.width()) * 3;
    rows.reserve(rowBytes * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        rows.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rowBytes);
    return rows;
}

/** A page's content stream, with the graphics state it has set so far. */
class ContentStream
{
public:
    explicit ContentStream(double heightPt)
        : m_height(heightPt)
    {
        // Qt's pens join with bevels; lines end flat, as the lines are drawn.
        m_out = "2 j\n";
    }

    QByteArray &out() { return m_out; }

    void number(double value)
    {
        appendPdfNumber(m_out, value);
        m_out += ' ';
    }
    void x(double mm) { number(mm * kPtPerMm); }
    // PDF's y axis points up, so 25.4 mm from the top of an 842 pt page is 842 - 72 = 770.
    void y(double mm) { number(m_height - mm * kPtPerMm); }

    void fill(const QColor &color) { setColor(color, m_fill, " rg\n"); }
    void stroke(const QColor &color) { setColor(color, m_stroke, " RG\n"); }
    void lineWidth(double mm)
    {
        if (mm == m_lineWidth)
            return;
        m_lineWidth = mm;
        number(mm * kPtPerMm);
        m_out += "w\n";
    }
    /** Selects font at sizePt for the text that follows, unless it is already selected. */
    void font(const PdfFont &font, double sizePt)
    {
        // The selected font outlives the end of a text object, so a later run in the same font
        // needs no new Tf. Comparing addresses is enough, as each PdfFont stays in place on the
        // heap.
        if (&font == m_font && sizePt == m_fontSize)
            return;
        m_font = &font;
        m_fontSize = sizePt;
        m_out += font.resourceName();
        m_out += ' ';
        number(sizePt);
        m_out += "Tf ";
    }

private:
    void setColor(const QColor &color, QRgb &current, const char *op)
    {
        // rgb() drops the transparency and returns alpha 255, so the initial 0x01000000, with
        // alpha 1, equals no colour, black included.
        const QRgb rgb = color.rgb();
        if (rgb == current)
            return;
        current = rgb;
        appendPdfNumber(m_out, qRed(rgb) / 255.0);
        m_out += ' ';
        appendPdfNumber(m_out, qGreen(rgb) / 255.0);
        m_out += ' ';
        appendPdfNumber(m_out, qBlue(rgb) / 255.0);
        m_out += op;
    }

    QByteArray m_out;
    double m_height;
    // None of them is PDF's initial state, so the first use always sets it.
    QRgb m_fill = 0x01000000;
    QRgb m_stroke = 0x01000000;
    double m_lineWidth = -1;
    const PdfFont *m_font = nullptr;
    double m_fontSize = 0;
};

} // namespace

struct PdfDocumentWriter::Private
{
    PdfFile file;
    QSizeF pageSize;
    PdfDocumentInfo info;
    QString path;
    QDateTime created;
    int pagesNumber;
    int resourcesNumber;
    QList<int> pages;
    // Owns the fonts. Held by pointer, as rawFonts, fontsByFace and ContentStream keep their
    // addresses while the vector grows.
    std::vector<std::unique_ptr<PdfFont>> fonts;
    /** The fonts by the Qt font they were shaped with, one per size: few, searched in order. */
    std::vector<std::pair<QRawFont, PdfFont *>> rawFonts;
    QHash<QByteArray, PdfFont *> fontsByFace;
    QHash<qint64, QByteArray> images; ///< by QImage::cacheKey, the resource's name
    QByteArray imageResources;

    Private(QIODevice &device,
            const QString &filePath,
            const QSizeF &size,
            const PdfDocumentInfo &documentInfo)
        : file(device, filePath)
        , pageSize(size)
        , info(documentInfo)
        , path(filePath)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Cut to whole seconds, the precision of the dates in the file; the same value serves the
        // information dictionary and the XMP packet.
        created = now.addMSecs(-now.time().msec());
        // Every page names these two objects, yet their content is known only at the end.
        pagesNumber = file.reserve();
        resourcesNumber = file.reserve();
    }

    /** The PDF font of raw; null when it cannot be embedded. */
    PdfFont *font(const QRawFont &raw)
    {
        for (const auto &[known, font] : rawFonts) {
            if (known == raw)
                return font;
        }
        if (!PdfFont::embeddable(raw)) {
            // A null entry remembers the refusal, so the tables aren't read again for this font.
            rawFonts.emplace_back(raw, nullptr);
            return nullptr;
        }
        // Another size of a face already embedded shares its font.
        const QByteArray face = raw.familyName().toUtf8() + '\n' + raw.styleName().toUtf8() + '\n'
                                + raw.fontTable("head");
        // The bytes of head help tell apart faces that share family and style names. The reference
        // is to the hash's own entry, which is null for a new face and is filled in below.
        PdfFont *&shared = fontsByFace[face];
        if (!shared) {
            fonts.push_back(std::make_unique<PdfFont>(raw, file.reserve(), int(fonts.size()) + 1));
            shared = fonts.back().get();
        }
        rawFonts.emplace_back(raw, shared);
        return shared;
    }

    QByteArray image(const QImage &picture)
    {
        // Inserts an empty name for a new picture, so images.size() already counts it below and
        // the first one is /Im1. The stream is written at once; the page's own stream is still in
        // memory, so the two don't mix.
        QByteArray &name = images[picture.cacheKey()];
        if (name.isEmpty()) {
            name = "/Im" + QByteArray::number(images.size());
            const int number = file.reserve();
            file.writeStream(number,
                             " /Type /XObject /Subtype /Image /Width "
                                 + QByteArray::number(picture.width()) + " /Height "
                                 + QByteArray::number(picture.height())
                                 + " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                             opaqueRgb(picture));
            imageResources += name + ' ' + QByteArray::number(number) + " 0 R ";
        }
        return name;
    }

    /**
     * Glyphs of a font PDF/A-1 cannot embed (outlines other than TrueType's) filled as paths:
     * they look the same, though a reader cannot search them as text.
     */
    static void
    outlines(ContentStream &content, const QGlyphRun &glyphs, double originX, double originY)
    {
        const QRawFont raw = glyphs.rawFont();
        const QList<quint32> ids = glyphs.glyphIndexes();
        const QList<QPointF> positions = glyphs.positions();
        QByteArray &out = content.out();
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QPainterPath path = raw.pathForGlyph(ids[i]);
            // An empty path, as for a space, paints nothing and is skipped.
            if (path.isEmpty())
                continue;
            // Element coordinates are relative to the glyph's position, with y downwards, hence
            // the sum and the minus sign for y.
            auto point = [&](const QPointF &at) {
                content.number(originX + (positions[i].x() + at.x()) * kPtPerGlyphDot);
                content.number(originY - (positions[i].y() + at.y()) * kPtPerGlyphDot);
            };
            for (int e = 0; e < path.elementCount(); ++e) {
                const QPainterPath::Element element = path.elementAt(e);
                if (element.isMoveTo()) {
                    point(element);
                    out += "m ";
                } else if (element.isLineTo()) {
                    point(element);
                    out += "l ";
                } else if (element.isCurveTo() && e + 2 < path.elementCount()) {
                    // A curve is stored as three elements, its two control points and its end
                    // point; the step of 2 passes over those already used.
                    point(element);
                    point(path.elementAt(e + 1));
                    point(path.elementAt(e + 2));
                    out += "c ";
                    e += 2;
                }
            }
            out += "f\n";
        }
    }

    // Each glyph run in an embedded font becomes one text object, and pen follows where a reader
    // will place the next glyph by the font's widths. Comparing it with the laid-out position
    // decides between plain glyphs and an adjustment.
    void text(ContentStream &content, const TextRun &run)
    {
        const double originX = run.baseline.x() * kPtPerMm;
        const double originY = pageSize.height() - run.baseline.y() * kPtPerMm;
        QByteArray &out = content.out();
        for (const QGlyphRun &glyphs : run.glyphs) {
            const QList<quint32> ids = glyphs.glyphIndexes();
            if (ids.isEmpty())
                continue;
            const QList<QPointF> positions = glyphs.positions();
            const QRawFont raw = glyphs.rawFont();
            PdfFont *embedded = font(raw);
            if (!embedded) {
                outlines(content, glyphs, originX, originY);
                continue;
            }
            PdfFont &pdfFont = *embedded;
            // Marks the glyphs before finish writes the font; one left unmarked would be missing
            // from the subset.
            pdfFont.use(glyphs, run.text);
            const double dots = raw.pixelSize(); // the font size in glyph dots
            out += "BT ";
            content.font(pdfFont, dots * kPtPerGlyphDot);
            // BT resets the position to the origin, so the first Td takes page coordinates; later
            // ones are relative to the start of the line before.
            QPointF line = positions[0];
            content.number(originX + line.x() * kPtPerGlyphDot);
            content.number(originY - line.y() * kPtPerGlyphDot);
            out += "Td ";
            // The glyphs as one show where the font's advances place them as laid out; an
            // adjustment where they do not, and a new line where the baseline moves.
            QByteArray show = "<";
            bool adjusted = false;
            double pen = line.x();
            auto endShow = [&] {
                show += '>';
                if (adjusted)
                    out += '[' + show + "] TJ";
                else
                    out += show + " Tj";
                show = "<";
                adjusted = false;
            };
            for (qsizetype i = 0; i < ids.size(); ++i) {
                const QPointF at = positions[i];
                if (at.y() != line.y()) {
                    // The glyphs gathered belong to the old baseline and must be shown before Td
                    // moves it.
                    endShow();
                    out += ' ';
                    content.number((at.x() - line.x()) * kPtPerGlyphDot);
                    content.number((line.y() - at.y()) * kPtPerGlyphDot);
                    out += "Td ";
                    line = at;
                    pen = at.x();
                }
                const double drift = at.x() - pen;
                if (std::abs(drift) > kDriftDots) {
                    // TJ subtracts its numbers, in thousandths of the font size. At size 100, a
                    // glyph 2 dots right of the pen gives -20, and the pen moves by 2. The pen
                    // takes the rounded number, as a reader will, so rounding errors don't pile
                    // up.
                    const double thousandths = std::round(-drift * 1000 / dots * 1000) / 1000;
                    show += "> ";
                    appendPdfNumber(show, thousandths);
                    show += " <";
                    adjusted = true;
                    pen -= thousandths * dots / 1000;
                }
                appendPdfHex4(show, ids[i]);
                pen += pdfFont.width(ids[i]) * dots / 1000;
            }
            endShow();
            out += " ET\n";
        }
    }

    void page(const FilledPage &filled)
    {
        ContentStream content(pageSize.height());
        QByteArray &out = content.out();
        // Painting order decides what covers what: rectangles lie lowest, then images, then lines,
        // with text on top.
        for (const RectPrimitive &rect : filled.rects) {
            const bool filling = rect.fill.isValid() && rect.fill.alpha() > 0;
            const bool stroking = rect.lineWidth > 0 && rect.color.alpha() > 0;
            if (!filling && !stroking)
                continue;
            if (filling)
                content.fill(rect.fill);
            if (stroking) {
                content.stroke(rect.color);
                content.lineWidth(rect.lineWidth);
            }
            content.x(rect.rect.left());
            // re takes the lower-left corner, so the bottom edge is passed and the height extends
            // upwards.
            content.y(rect.rect.bottom());
            content.number(rect.rect.width() * kPtPerMm);
            content.number(rect.rect.height() * kPtPerMm);
            out += filling && stroking ? "re B\n" : filling ? "re f\n" : "re S\n";
        }
        for (const ImagePrimitive &image : filled.images) {
            if (image.image.isNull())
                continue;
            const QByteArray name = this->image(image.image);
            // An image fills the unit square, so the matrix scales it to the rectangle's size and
            // moves it to its lower-left corner. Only the matrix changes between q and Q, so the
            // state ContentStream remembers still holds afterwards.
            out += "q ";
            content.number(image.rect.width() * kPtPerMm);
            out += "0 0 ";
            content.number(image.rect.height() * kPtPerMm);
            content.x(image.rect.left());
            content.y(image.rect.bottom());
            out += "cm " + name + " Do Q\n";
        }
        for (const LinePrimitive &line : filled.lines) {
            // A line with alpha 0 is skipped; with any other alpha it is drawn fully opaque.
            if (line.color.alpha() == 0)
                continue;
            content.stroke(line.color);
            content.lineWidth(line.width);
            content.x(line.line.x1());
            content.y(line.line.y1());
            out += "m ";
            content.x(line.line.x2());
            content.y(line.line.y2());
            out += "l S\n";
        }
        for (const TextRun &run : filled.texts) {
            if (run.color.alpha() == 0)
                continue;
            content.fill(run.color);
            text(content, run);
        }
        // The stream names fonts and images by resource name alone; the shared dictionary links
        // those names to objects in finish.
        const int contents = file.reserve();
        file.writeStream(contents, QByteArray(), out);
        const int number = file.reserve();
        QByteArray dict
            = "<< /Type /Page /Parent " + QByteArray::number(pagesNumber) + " 0 R /MediaBox [0 0 ";
        appendPdfNumber(dict, pageSize.width());
        dict += ' ';
        appendPdfNumber(dict, pageSize.height());
        dict += "] /Resources " + QByteArray::number(resourcesNumber) + " 0 R /Contents "
                + QByteArray::number(contents) + " 0 R >>";
        file.writeObject(number, dict);
        pages.append(number);
    }

    void finish()
    {
        // Keeps the page tree from being empty: a document without pages gets one blank page.
        if (pages.isEmpty())
            page(FilledPage());
        QByteArray fontResources;
        // Only now, after the last page, is each font's set of glyphs complete.
        for (const auto &pdfFont : fonts) {
            pdfFont->write(file);
            fontResources += pdfFont->resourceName() + ' '
                             + QByteArray::number(pdfFont->objectNumber()) + " 0 R ";
        }
        file.writeObject(resourcesNumber, "<< /Font << " + fontResources + ">> /XObject << "
                                              + imageResources + ">> >>");
        QByteArray kids;
        for (const int number : pages)
            kids += QByteArray::number(number) + " 0 R ";
        file.writeObject(pagesNumber, "<< /Type /Pages /Kids [" + kids + "] /Count "
                                          + QByteArray::number(pages.size()) + " >>");

        // The document information must say what the XMP packet says, or it is not PDF/A.
        QByteArray infoDict = "<< /Title " + pdfTextString(info.title);
        // An empty author or subject is left out, while the title is written even when empty.
        if (!info.author.isEmpty())
            infoDict += " /Author " + pdfTextString(info.author);
        if (!info.subject.isEmpty())
            infoDict += " /Subject " + pdfTextString(info.subject);
        infoDict += " /Creator " + pdfTextString(info.creator) + " /Producer "
                    + pdfTextString(pdfProducer()) + " /CreationDate " + pdfDate(created)
                    + " /ModDate " + pdfDate(created) + " >>";
        const int infoNumber = file.reserve();
        file.writeObject(infoNumber, infoDict);

        // Left uncompressed, as PDF/A-1 allows no filter on the metadata stream, so that programs
        // can find the XMP without decoding the PDF.
        const int metadata = file.reserve();
        file.writeStream(metadata, " /Type /Metadata /Subtype /XML",
                         archivalXmpMetadata(info, created), false);
        // Three colour components, matching the DeviceRGB images and the rg and RG colours.
        const int profile = file.reserve();
        file.writeStream(profile, " /N 3", srgbIccProfileV2());
        const int catalog = file.reserve();
        file.writeObject(catalog,
                         "<< /Type /Catalog /Pages " + QByteArray::number(pagesNumber)
                             + " 0 R /Metadata " + QByteArray::number(metadata)
                             + " 0 R /OutputIntents [<< /Type /OutputIntent /S "
                               "/GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) /Info "
                               "(sRGB IEC61966-2.1) /DestOutputProfile "
                             + QByteArray::number(profile) + " 0 R >>] >>");

        // The hash only serves as an identifier: with the time in milliseconds, writing to the
        // same path again normally gives another one.
        QCryptographicHash id(QCryptographicHash::Md5);
        id.addData(path.toUtf8());
        id.addData(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
        id.addData(QByteArray::number(pages.size()));
        file.finish(catalog, infoNumber, id.result());
    }
};

PdfDocumentWriter::PdfDocumentWriter(QIODevice &device,
                                     const QString &path,
                                     const QSizeF &pageSizePt,
                                     const PdfDocumentInfo &info)
    : d(std::make_unique<Private>(device, path, pageSizePt, info))
{}

PdfDocumentWriter::~PdfDocumentWriter() = default;

void PdfDocumentWriter::addPage(const FilledPage &page)
{
    d->page(page);
}

// The destructor doesn't do this for the caller. An Error from the device passes through and
// leaves the output incomplete.
void PdfDocumentWriter::finish()
{
    d->finish();
}

} // namespace ntr
