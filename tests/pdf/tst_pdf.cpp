// The PDF writer without the report engine: the cross-reference table, the metadata, the
// signature and validation-data revisions, and a file that does not depend on its threads.
// qpdf judges every file written, besides our own reading of it.
#include "platform/core/errors.h"
#include "platform/pdf/pdfarchive.h"
#include "platform/pdf/pdfdocumentinfo.h"
#include "platform/pdf/pdfdocumentwriter.h"
#include "platform/pdf/pdffile.h"
#include "platform/pdf/pdfsyntax.h"
#include "platform/report/textshaper.h"
#include "tests/support/pdftools.h"
#include "tests/support/printers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfDocument>
#include <QProcess>
#include <QRawFont>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace ntr;
using ntr::test::qpdfAccepts;
using ntr::test::ToolReport;
using ::testing::HasSubstr;
using namespace Qt::StringLiterals;

namespace {

constexpr QSizeF kA4Pt(595.276, 841.89);
// Turns the units of the glyph runs, kGlyphDpi to the inch, into points, 72 to the inch. It goes
// to glyphs() beside every run drawn in these tests.
constexpr double kPtPerUnit = 72 / kGlyphDpi;

/** text in Liberation Sans at 10 pt, shaped as the report engine shapes it. */
QGlyphRun glyphRun(const QString &text)
{
    QFont font(u"Liberation Sans"_s);
    font.setPointSizeF(10);
    // Only the first run comes back. Text that shaping splits into several, as when another font
    // has to supply some characters, would lose the rest, so callers keep to characters Liberation
    // Sans has. Text that shapes to nothing gives an empty run.
    const QList<QGlyphRun> runs = TextShaper().line(font, text).glyphs;
    return runs.isEmpty() ? QGlyphRun() : runs.constFirst();
}

/** A document of pages, each with a frame, a line and the text of its number, into device. */
void writePages(PdfDocumentWriter &pdf, int pages)
{
    // Pages count from 1, as the number is part of the text. The 60 lines have their origins from
    // 110 to 110 + 11 * 59 = 759 pt, inside the frame, which ends at 800.
    for (int page = 1; page <= pages; ++page) {
        pdf.rect(QRectF(40, 40, 515, 760), QColor(240, 240, 250), Qt::black, 0.5);
        pdf.line(QLineF(40, 90, 555, 90), 0.3, Qt::darkGray);
        for (int line = 0; line < 60; ++line) {
            const QString text
                = u"Página %1, linha %2: consulta de retorno (IMC 24,5 kg/m²)"_s.arg(page).arg(
                    line);
            // The text goes with its glyphs so that the file can be searched and read back as
            // text, which the tests rely on.
            pdf.glyphs(glyphRun(text), QPointF(50, 110 + 11 * line), kPtPerUnit, text, Qt::black);
        }
        pdf.endPage();
    }
}

PdfWriterOptions fixedOptions(int threads, bool signable = false)
{
    // The creation time is fixed so that two files written at different moments can be compared
    // byte for byte. A document that will be signed has to say so here, before it is written.
    PdfWriterOptions options;
    options.threads = threads;
    options.created = QDateTime(QDate(2026, 3, 14), QTime(9, 30, 5), Qt::UTC);
    options.signable = signable;
    return options;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads as empty, so the caller's comparisons fail instead of this
    // helper.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure. The file closes when the function returns, so the caller
    // can hand path to another program at once.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/** qpdf's own reading of the file: its objects, streams decoded, as JSON. */
QJsonObject qpdfObjects(const QString &path)
{
    QProcess qpdf;
    qpdf.start(u"qpdf"_s, {u"--json=2"_s, u"--json-key=qpdf"_s, u"--decode-level=generalized"_s,
                           u"--json-stream-data=inline"_s, path});
    // False both when qpdf runs past 60 seconds and when it could not be started. The empty object
    // then makes the lookups of the caller come out empty.
    if (!qpdf.waitForFinished(60000))
        return {};
    // In version 2 of qpdf's JSON the "qpdf" key holds an array of two: a header, then the map of
    // the objects, which is the one returned. If the output doesn't parse, at(1) is undefined and
    // the result is an empty object.
    const QJsonArray qpdfPart
        = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value(u"qpdf"_s).toArray();
    return qpdfPart.at(1).toObject();
}

/** "12 0 R" as qpdf's key of that object. */
QJsonValue qpdfObject(const QJsonObject &objects, const QString &reference)
{
    // A reference that leads nowhere gives an undefined value, and toObject() on that an empty
    // object. Chains of lookups therefore end in a failed expectation and not in a crash.
    return objects.value(u"obj:"_s + reference).toObject().value(u"value"_s);
}

} // namespace

// A value and the exact text the writer must give for it.
struct NumberCase
{
    double value;
    const char *written;
};

class PdfNumber : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(PdfNumber, IsWrittenShortAndWithinItsRoom)
{
    // Guard bytes past the room show a write beyond it.
    char buffer[kPdfNumberRoom + 8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // The writer returns the position after its last character, so the length comes from end and
    // no terminating zero is needed.
    const char *end = writePdfNumber(buffer, GetParam().value);
    EXPECT_EQ(std::string(buffer, size_t(end - buffer)), GetParam().written);
    EXPECT_LE(end - buffer, kPdfNumberRoom);
    EXPECT_EQ(std::string(buffer + kPdfNumberRoom, std::end(buffer)), std::string(8, '#'));
}

INSTANTIATE_TEST_SUITE_P(
    Values,
    PdfNumber,
    ::testing::Values(NumberCase{0, "0"},
                      NumberCase{-0.0, "0"},
                      NumberCase{0.0004, "0"},
                      NumberCase{-0.0004, "0"},
                      NumberCase{0.0005, "0.001"},
                      NumberCase{-0.0005, "-0.001"},
                      NumberCase{0.0625, "0.063"},
                      NumberCase{-0.0625, "-0.063"},
                      NumberCase{0.1, "0.1"},
                      NumberCase{1.5, "1.5"},
                      NumberCase{12.3456, "12.346"},
                      NumberCase{999.9996, "1000"},
                      NumberCase{100, "100"},
                      NumberCase{-100.25, "-100.25"},
                      NumberCase{841.89, "841.89"},
                      NumberCase{999.999, "999.999"},
                      NumberCase{1000.01, "1000.01"},
                      NumberCase{-123456.5, "-123456.5"},
                      NumberCase{9e15, "9000000000000000"},
                      NumberCase{1e300, "9223372036854775.807"},
                      NumberCase{-1e300, "-9223372036854775.807"},
                      NumberCase{std::numeric_limits<double>::infinity(), "9223372036854775.807"},
                      NumberCase{std::numeric_limits<double>::quiet_NaN(), "0"}));

TEST(PdfNumber, AppendsWhatItWrites)
{
    QByteArray out = "x ";
    // What the array already holds must stay in front of the number.
    appendPdfNumber(out, -12.5);
    EXPECT_EQ(out, "x -12.5");
}

TEST(PdfFile, AReservedObjectLeftUnwrittenStopsTheFileInEveryBuild)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PdfFile file(buffer, u"ficha.pdf"_s);
    const int written = file.reserve();
    // This second number is reserved and never written, which leaves the hole that the message
    // below names as object 2.
    file.reserve();
    file.writeObject(written, "<< /Type /Catalog >>");
    try {
        file.endRevision("/Root 1 0 R");
        // Reached only if endRevision() returned normally.
        ADD_FAILURE() << "a table with a hole was written";
    } catch (const Error &error) {
        EXPECT_EQ(error.message(), u"Não foi possível gravar o arquivo 'ficha.pdf': o objeto 2 do "
                                   "PDF ficou sem conteúdo."_s);
    }
    // The check comes before the table is written: not even the start of one may reach the device.
    // The search would find "startxref" too.
    EXPECT_FALSE(buffer.data().contains("xref"));
}

TEST(PdfArchive, TheXmpPacketBeginsWithTheByteOrderMarkInUtf8)
{
    PdfDocumentInfo info;
    info.title = u"Ficha de Paciente"_s;
    const QByteArray xmp = archivalXmpMetadata(info, QDateTime::currentDateTimeUtc());
    // EF BB BF is U+FEFF in UTF-8. The bytes are spelled out because the mark is invisible in
    // source text, and a failure prints the start of the packet in hex for the same reason.
    EXPECT_TRUE(xmp.startsWith("<?xpacket begin='\xEF\xBB\xBF' id="))
        << xmp.left(40).toHex().data();
}

TEST(PdfDocumentWriter, TheFileIsTheSameWhateverTheNumberOfThreads)
{
    QByteArray files[2];
    const int threads[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        // The buffer writes straight into files[i]. Buffer and writer both end with the iteration,
        // before the arrays are compared.
        QBuffer buffer(&files[i]);
        buffer.open(QIODevice::WriteOnly);
        PdfDocumentWriter pdf(buffer, u"ficha.pdf"_s, kA4Pt, {}, fixedOptions(threads[i]));
        writePages(pdf, 40);
        pdf.finish();
    }
    // Two empty files would be equal as well, so the size has to show that 40 pages were written,
    // at over 1000 bytes a page on average.
    EXPECT_GT(files[0].size(), 40 * 1000);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not two whole PDFs.
    EXPECT_TRUE(files[0] == files[1]) << files[0].size() << " against " << files[1].size();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"quatro.pdf"_s);
    // The file of four threads is enough for the readers, as it has just been compared with the
    // other one.
    ASSERT_TRUE(writeAll(path, files[1]));
    EXPECT_TRUE(qpdfAccepts(path));
    QPdfDocument read;
    ASSERT_EQ(read.load(path), QPdfDocument::Error::None);
    ASSERT_EQ(read.pageCount(), 40);
    EXPECT_THAT(read.getAllText(39).text().toStdString(),
                HasSubstr("Página 40, linha 59: consulta de retorno (IMC 24,5 kg/m²)"));
}

// Codes are one byte for a font's first 240 glyphs and two bytes after them: text of more
// glyphs than that must still read back whole, in every reader and in preflight.
TEST(PdfDocumentWriter, TextOfMoreGlyphsThanOneByteCodesReadsBackWhole)
{
    const QRawFont font = QRawFont::fromFont(QFont(u"Liberation Sans"_s));
    QString letters;
    // Collects 400 different letters, well past the 240 that get one-byte codes. Those the font
    // lacks are left out, since another font would supply them and glyphRun() would drop that part
    // of the text.
    for (char16_t c = 0xC0; c < 0x4FF && letters.size() < 400; ++c) {
        if (QChar(c).isLetter() && font.supportsCharacter(QChar(c)))
            letters += QChar(c);
    }
    ASSERT_EQ(letters.size(), 400) << "Liberation Sans covers Latin, Greek and Cyrillic";
    QTemporaryDir dir;
    const QString path = dir.filePath(u"glifos.pdf"_s);
    {
        // File and writer live in a block of their own, so the file is flushed and closed before
        // qpdf, the preflight and the readers open it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        PdfDocumentWriter pdf(file, path, kA4Pt, {}, fixedOptions(1));
        // 400 letters at 40 a line make 10 lines, with origins from 60 to 60 + 14 * 9 = 186 pt.
        for (qsizetype line = 0; line * 40 < letters.size(); ++line) {
            const QString text = letters.mid(line * 40, 40);
            pdf.glyphs(glyphRun(text), QPointF(50, 60 + 14 * line), kPtPerUnit, text, Qt::black);
        }
        pdf.endPage();
        pdf.finish();
    }
    EXPECT_TRUE(qpdfAccepts(path));
    const ToolReport archive = ntr::test::preflightA1b(path);
    EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
    QPdfDocument read;
    ASSERT_EQ(read.load(path), QPdfDocument::Error::None);
    // Readers break the text where the lines end. The breaks are taken out because letters is one
    // unbroken string.
    EXPECT_EQ(read.getAllText(0).text().remove(u'\n').remove(u'\r').toStdString(),
              letters.toStdString());
    QProcess poppler;
    // The "-" sends the text to standard output. pdftotext ends a page with a form feed, which is
    // removed below with the line breaks.
    poppler.start(u"pdftotext"_s, {path, u"-"_s});
    ASSERT_TRUE(poppler.waitForFinished());
    EXPECT_EQ(QString::fromUtf8(poppler.readAllStandardOutput())
                  .remove(u'\n')
                  .remove(u'\f')
                  .toStdString(),
              letters.toStdString());
}

// A glyph first shown without the text it stands for (its run's text unknown) is matched with
// its characters by a later run that has them, so it still searches and copies as text.
TEST(PdfDocumentWriter, AGlyphLearnsItsTextFromTheFirstRunThatTellsIt)
{
    const QString text = u"Nutrição"_s;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"texto.pdf"_s);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        PdfDocumentWriter pdf(file, path, kA4Pt, {}, fixedOptions(1));
        // Same glyphs as the next run, but with an empty text.
        pdf.glyphs(glyphRun(text), QPointF(50, 60), kPtPerUnit, QString(), Qt::black);
        pdf.glyphs(glyphRun(text), QPointF(50, 80), kPtPerUnit, text, Qt::black);
        pdf.endPage();
        pdf.finish();
    }
    EXPECT_TRUE(qpdfAccepts(path));
    QPdfDocument read;
    ASSERT_EQ(read.load(path), QPdfDocument::Error::None);
    // Only the first line is compared: it is the run at 60 pt, drawn without its text. The line at
    // 80 pt would read correctly even if the glyphs had learned nothing.
    EXPECT_EQ(read.getAllText(0).text().split(u'\n').constFirst().trimmed().toStdString(),
              text.toStdString());
}

class SignatureRevision : public ::testing::Test
{
protected:
    /** The document signed by sign, then with validation when given, at m_path. */
    void write(const PdfSignatureMaker &sign, const PdfValidationData *validation = nullptr)
    {
        // The file is local, so it is closed when this returns or throws, and the tests can read
        // m_path afterwards.
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        PdfDocumentInfo info;
        info.title = u"Ficha de Paciente"_s;
        PdfDocumentWriter pdf(file, m_path, kA4Pt, info, fixedOptions(2, true));
        writePages(pdf, 3);
        // The order matters: the signature is a revision appended to the finished document, and
        // the validation data one appended after the signature, whose contents it refers to.
        pdf.finish();
        m_fields.name = u"Ana Beatriz Sá Nogueira"_s;
        m_fields.reason = u"Ficha de Paciente"_s;
        m_fields.location = u"Belo Horizonte"_s;
        m_fields.signingTime = QDateTime(QDate(2026, 3, 14), QTime(9, 31), Qt::UTC);
        // Room for 64 bytes of CMS, which take 128 hex digits in the file.
        m_fields.contentsBytes = 64;
        pdf.appendSignature(m_fields, sign);
        if (validation)
            pdf.appendValidationData(*validation);
    }

    // Must stay declared before m_path, whose initializer asks it for the path.
    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath(u"assinada.pdf"_s);
    PdfSignatureFields m_fields;
};

TEST_F(SignatureRevision, SignsEveryByteButTheHoleAndPutsTheCmsInIt)
{
    PdfBytesToSign asked;
    const QByteArray cms("\x30\x03\x02\x01\x07", 5);
    write([&](const PdfBytesToSign &toSign) {
        // Keeps what the signer was given, to be compared with the finished file.
        asked = toSign;
        return cms;
    });
    const QByteArray bytes = readAll(m_path);
    // Two pairs of offset and length, for the parts before and after the hole. As the first part
    // starts at 0, range[1] is both its length and the offset of the hole.
    const auto &range = asked.byteRange;
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[2] + range[3], bytes.size());
    // Two hex digits for each byte of room and the two angle brackets: 2 + 2 * 64 = 130.
    EXPECT_EQ(range[2] - range[1], 2 + 2 * m_fields.contentsBytes);
    const QByteArray hole = bytes.mid(range[1], range[2] - range[1]);
    // The 5 bytes of the CMS make 10 digits, and 2 * (64 - 5) = 118 zeros fill the rest of the
    // room.
    EXPECT_EQ(hole, '<' + cms.toHex().toUpper() + QByteArray(2 * (64 - cms.size()), '0') + '>');
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(bytes.left(range[1]));
    digest.addData(bytes.mid(range[2], range[3]));
    // The digest is worked out again from the file as it ended up, so a byte changed outside the
    // hole after the signer was asked would show here.
    EXPECT_EQ(asked.sha256.toHex(), digest.result().toHex());
    EXPECT_EQ(asked.signingTime, m_fields.signingTime);
    const QByteArray written = QByteArray::number(range[1]) + ' ' + QByteArray::number(range[2]);
    EXPECT_TRUE(bytes.contains("/ByteRange [0 " + written)) << "the range in the file";
    EXPECT_TRUE(qpdfAccepts(m_path));

    // qpdf finds the field on the last page, and the dictionary as it was given.
    const QJsonObject objects = qpdfObjects(m_path);
    const QJsonObject trailer = objects.value(u"trailer"_s).toObject().value(u"value"_s).toObject();
    const QJsonObject catalog
        = qpdfObject(objects, trailer.value(u"/Root"_s).toString()).toObject();
    // /AcroForm is read as a dictionary inside the catalog, while its /Fields holds references,
    // which qpdf writes as strings such as "12 0 R".
    const QString fieldRef
        = catalog.value(u"/AcroForm"_s).toObject().value(u"/Fields"_s).toArray().at(0).toString();
    ASSERT_FALSE(fieldRef.isEmpty()) << "no signature field";
    const QJsonObject field = qpdfObject(objects, fieldRef).toObject();
    const QJsonObject pages = qpdfObject(objects, catalog.value(u"/Pages"_s).toString()).toObject();
    const QString lastPage = pages.value(u"/Kids"_s).toArray().last().toString();
    ASSERT_EQ(pages.value(u"/Count"_s).toInt(), 3);
    // The link has to go both ways: the field names its page, and the page lists the field among
    // its annotations.
    EXPECT_EQ(field.value(u"/P"_s).toString(), lastPage);
    EXPECT_EQ(qpdfObject(objects, lastPage).toObject().value(u"/Annots"_s).toArray().at(0),
              QJsonValue(fieldRef));
    const QJsonObject signature = qpdfObject(objects, field.value(u"/V"_s).toString()).toObject();
    EXPECT_EQ(signature.value(u"/SubFilter"_s).toString(), u"/adbe.pkcs7.detached"_s);
    // The "u:" is how qpdf's JSON marks a text string. It is not part of the value in the file.
    EXPECT_EQ(signature.value(u"/Name"_s).toString(), u"u:Ana Beatriz Sá Nogueira"_s);
    EXPECT_EQ(signature.value(u"/Reason"_s).toString(), u"u:Ficha de Paciente"_s);
    EXPECT_EQ(signature.value(u"/Location"_s).toString(), u"u:Belo Horizonte"_s);
    EXPECT_EQ(signature.value(u"/M"_s).toString(), u"u:D:20260314093100+00'00'"_s);
}

TEST_F(SignatureRevision, ACmsLargerThanItsRoomIsRefused)
{
    try {
        // One byte more than the 64 that write() reserves, the smallest CMS that doesn't fit.
        write([](const PdfBytesToSign &) { return QByteArray(65, '\x30'); });
        ADD_FAILURE() << "signed";
    } catch (const Error &error) {
        EXPECT_EQ(error.message(), u"A assinatura (65 bytes, com a cadeia do certificado) não "
                                   "cabe no espaço reservado de 64 bytes."_s);
    }
}

TEST_F(SignatureRevision, ValidationDataGoesIntoTheCatalogsDssAndItsVri)
{
    const QByteArray cms("\x30\x03\x02\x01\x07", 5);
    PdfValidationData validation;
    validation.certificates = {"certificado da AC raiz", "certificado da AC intermediária"};
    validation.crls = {"lista de revogação"};
    validation.ocspResponses = {"resposta OCSP"};
    // The same CMS on each call, so that the key in /VRI can be worked out below.
    write([&](const PdfBytesToSign &) { return cms; }, &validation);
    EXPECT_TRUE(qpdfAccepts(m_path));
    const ToolReport archive = ntr::test::preflightA1b(m_path);
    EXPECT_EQ(archive.exitCode, 0) << archive.output.toStdString();
    const QByteArray bytes = readAll(m_path);
    // Each revision ends with its own startxref, so the count tells how many were appended.
    EXPECT_EQ(bytes.count("startxref"), 3) << "the document, its signature, its validation data";

    const QJsonObject objects = qpdfObjects(m_path);
    const QJsonObject trailer = objects.value(u"trailer"_s).toObject().value(u"value"_s).toObject();
    const QJsonObject catalog
        = qpdfObject(objects, trailer.value(u"/Root"_s).toString()).toObject();
    ASSERT_TRUE(catalog.contains(u"/AcroForm"_s)) << "the signature stays in the catalog";
    const QJsonObject dss = qpdfObject(objects, catalog.value(u"/DSS"_s).toString()).toObject();
    // Follows the references of an array to their streams, whose data qpdf gives in Base64. The
    // order is kept, so the comparisons below check it too.
    auto streams = [&objects](const QJsonValue &array) {
        QList<QByteArray> data;
        for (const QJsonValue &reference : array.toArray())
            data.append(QByteArray::fromBase64(objects.value(u"obj:"_s + reference.toString())
                                                   .toObject()
                                                   .value(u"stream"_s)
                                                   .toObject()
                                                   .value(u"data"_s)
                                                   .toString()
                                                   .toLatin1()));
        return data;
    };
    EXPECT_EQ(streams(dss.value(u"/Certs"_s)), validation.certificates);
    EXPECT_EQ(streams(dss.value(u"/CRLs"_s)), validation.crls);
    EXPECT_EQ(streams(dss.value(u"/OCSPs"_s)), validation.ocspResponses);
    // The /VRI key is the SHA-1 of the signature's whole contents, in upper-case hex. That
    // includes the padding: 5 bytes of CMS and 59 zeros, not the CMS alone.
    const QByteArray contents = cms + QByteArray(64 - cms.size(), '\0');
    const QString key
        = u"/"_s
          + QString::fromLatin1(
              QCryptographicHash::hash(contents, QCryptographicHash::Sha1).toHex().toUpper());
    const QJsonObject vri = dss.value(u"/VRI"_s).toObject().value(key).toObject();
    // These arrays hold references, so equality means that both places point to the same streams
    // and not to copies of them.
    EXPECT_EQ(vri.value(u"/Cert"_s), dss.value(u"/Certs"_s));
    EXPECT_EQ(vri.value(u"/OCSP"_s), dss.value(u"/OCSPs"_s));
}
