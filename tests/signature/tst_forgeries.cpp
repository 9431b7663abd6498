// Forged sheets: a signed sheet changed by hand after signing, in each way a forger might try
// to have a viewer show other content while the signature still checks. ntr-host --verificar
// must refuse every one with its reason, and accept what a validator legitimately appends.
#include "platform/signature/cadesinspection.h"
#include "platform/signature/timestampauthority.h"
#include "tests/signature/signedsheet.h"
#include "tests/support/loopbackservices.h"
#include "tests/support/pdftools.h"
#include "tests/support/testcertificates.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

namespace {

using namespace ntr;
using namespace ntr::test;
using namespace Qt::StringLiterals;

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

// Generation 0 is assumed throughout: reference(12) gives "12 0 R", and the object headers and
// table entries written further down use generation 0 as well.
QByteArray reference(int object)
{
    return number(object) + " 0 R";
}

// /Length counts the data alone, not the line break put before endstream. A reader that goes by
// the length skips the data whatever they hold, even "endobj" or a whole object, which is what the
// stream disguise below relies on.
QByteArray streamBody(const QByteArray &data)
{
    return "<< /Length " + number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

/** What a forger reads from the signed file before changing it. */
struct SignedFile
{
    QByteArray bytes;
    int size = 0; ///< the trailer's /Size: the first free object number
    int catalog = 0;
    QByteArray catalogBody;
    int info = 0;
    int firstContents = 0; ///< the first page's content stream
    int font = 0;          ///< a font of the first page
    int lastPage = 0;
    QByteArray lastPageBody;
    qint64 lastPageAsFirstWritten = 0; ///< before the signature revision wrote it again
    QByteArray cms;
    CadesFacts facts;

    // The file is read twice: as raw bytes, which give the offsets and the exact text a forger
    // would copy, and through qpdf, which gives the object numbers. Numbers not found stay 0, so
    // the test can refuse to go on with them.
    explicit SignedFile(const QString &path)
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        QPDFObjectHandle trailer = pdf.getTrailer();
        size = int(trailer.getKey("/Size").getIntValue());
        info = trailer.getKey("/Info").getObjectID();
        QPDFObjectHandle root = pdf.getRoot();
        catalog = root.getObjectID();
        // As the writer wrote it: a forger copies the catalog byte for byte.
        const qsizetype catalogAt = bytes.lastIndexOf('\n' + number(catalog) + " 0 obj\n") + 1;
        // catalogAt is where the catalog's number starts, the leading line break being stepped
        // over by the + 1. The search runs from the end because an incremental update writes an
        // object again under the same number, and the last copy is the one in force. The body then
        // starts after the header's own line break and stops before "\nendobj".
        const qsizetype bodyAt = bytes.indexOf('\n', catalogAt) + 1;
        catalogBody = bytes.mid(bodyAt, bytes.indexOf("\nendobj", bodyAt) - bodyAt);
        const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        QPDFObjectHandle first = pages.front();
        QPDFObjectHandle contents = first.getKey("/Contents");
        // A page's /Contents is either one stream or an array of streams. Replacing the first of
        // the array is enough to change what the page shows.
        firstContents = (contents.isArray() ? contents.getArrayItem(0) : contents).getObjectID();
        const std::map<std::string, QPDFObjectHandle> fonts
            = first.getKey("/Resources").getKey("/Font").getDictAsMap();
        // The map is ordered by resource name, so the choice is the same on every run. A page
        // without fonts leaves 0 here, and the test stops at its ASSERT_GT.
        if (!fonts.empty())
            font = fonts.begin()->second.getObjectID();
        QPDFObjectHandle last = pages.back();
        lastPage = last.getObjectID();
        // Unlike the catalog, this is the page as qpdf writes it, not the file's own bytes. Its
        // spacing, such as "/Annots [ 7 0 R ]", is what the annotation forgery searches for.
        lastPageBody = QByteArray::fromStdString(last.unparseResolved());
        // The first copy in the file, where the catalog's search takes the last: when the
        // signature revision wrote the page again, this older copy still lies inside the signed
        // range. A failed search gives -1 + 1 = 0, which the test refuses.
        lastPageAsFirstWritten = bytes.indexOf('\n' + number(lastPage) + " 0 obj") + 1;
        cms = signatureCms(path);
        facts = inspectCades(cms);
    }

    /** The catalog as signed with a /DSS entry naming store. */
    QByteArray catalogWithStore(int store) const
    {
        // The last ">>" closes the catalog itself, since nested dictionaries close before it. With
        // store 41, "<< /Type /Catalog >>" becomes "<< /Type /Catalog /DSS 41 0 R >>". The catalog
        // must not have a /DSS yet, or the key would stand there twice.
        return catalogBody.left(catalogBody.lastIndexOf(">>")) + "/DSS " + reference(store) + " >>";
    }

    /** The signed bytes with the CMS's byte at cmsOffset set to value; the signed range stays. */
    QByteArray withCmsByte(qsizetype cmsOffset, char value) const
    {
        // The CMS stands in the file as upper-case hexadecimal, so it is looked for in that form.
        // When it is not found, the bytes come back unchanged.
        const qsizetype hex = bytes.indexOf(cms.toHex().toUpper());
        QByteArray changed = bytes;
        // Each CMS byte takes two digits: byte 10 is at digits 20 and 21. Two digits replace two,
        // so the file keeps its length and the offsets in its tables stay right.
        if (hex >= 0)
            changed.replace(hex + 2 * cmsOffset, 2, QByteArray(1, value).toHex().toUpper());
        return changed;
    }
};

/**
 * A revision written by hand after the signed file: objects the table names where they are,
 * bytes no table names, table entries that point anywhere; finished with its table, trailer
 * and %%EOF, as an incremental update is.
 */
class HandMadeRevision
{
public:
    // The revision starts as a copy of the signed bytes and only appends to them, so the signed
    // range is never touched. The SignedFile is kept by reference and must outlive the revision.
    explicit HandMadeRevision(const SignedFile &file)
        : m_file(file)
        , m_bytes(file.bytes)
    {}

    // Where the next appended byte will land, counted from the start of the whole file, which is
    // how a reference table counts.
    qint64 offset() const { return m_bytes.size(); }

    HandMadeRevision &object(int object, const QByteArray &body)
    {
        // The entry comes first, while offset() is still the place where the object's header will
        // start. After raw() it would point behind the object.
        entry(object, offset());
        return raw(number(object) + " 0 obj\n" + body + "\nendobj\n");
    }
    // Appends bytes without an entry in the table. Forgeries use it for content that belongs to no
    // object, or to place an object whose entry they write themselves.
    HandMadeRevision &raw(const QByteArray &bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    // The offset is taken as given, and nothing checks that an object starts there. That freedom
    // is what lets a forgery point into a stream, a comment or the signed range.
    HandMadeRevision &entry(int object, qint64 at)
    {
        m_entries.append({object, at});
        return *this;
    }
    /** A certificate's stream, the store naming it and the catalog naming the store. */
    HandMadeRevision &validationData(int first)
    {
        // Takes two object numbers, first and first + 1, which must both be free, and writes the
        // catalog again under its own number. The OCSP and CRL lists stay empty, so the level
        // expected of such a file is still PAdES B-T and not B-LT.
        object(first, streamBody(m_file.facts.signerCertificate));
        object(first + 1, "<< /Type /DSS /Certs [" + reference(first) + "] /OCSPs [] /CRLs [] >>");
        return object(m_file.catalog, m_file.catalogWithStore(first + 1));
    }

    // Builds the file without changing the revision: the table, the trailer and the closing lines
    // are added to a copy.
    QByteArray finished() const
    {
        const qint64 previous = m_file.bytes.lastIndexOf("startxref");
        // The 9 is the length of "startxref". From "startxref\n4821\n%%EOF" the first line that
        // remains is 4821, the signed file's last table. It becomes /Prev, without which a reader
        // would not find the objects left as they were.
        const qint64 previousSection
            = m_file.bytes.mid(previous + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
        int size = m_file.size;
        QByteArray table = "xref\n";
        for (const auto &[object, at] : m_entries) {
            // Each object gets a subsection of its own, so the numbers need neither order nor
            // neighbours. For object 12 at 4821 it reads "12 1" and then "0000004821 00000 n" with
            // CR and LF, exactly the 20 bytes the format wants for an entry.
            table += number(object) + " 1\n" + number(at).rightJustified(10, '0') + " 00000 n\r\n";
            // /Size must be one above the highest object number. If the signed file has size 40
            // and the revision adds 40 and 41, the new size is 42. Rewriting old objects leaves it
            // alone.
            size = qMax(size, object + 1);
        }
        // The table is not part of m_bytes, so offset() is still the place where "xref" begins,
        // and that is the number startxref needs.
        return m_bytes + table + "trailer\n<< /Size " + number(size) + " /Root "
               + reference(m_file.catalog) + " /Info " + reference(m_file.info) + " /Prev "
               + number(previousSection) + " >>\nstartxref\n" + number(offset()) + "\n%%EOF\n";
    }

private:
    const SignedFile &m_file;
    QByteArray m_bytes;
    QList<QPair<int, qint64>> m_entries;
};

/** The year of the timestamp token's GeneralizedTime, one earlier; -1 when none is found. */
qsizetype genTimeYearDigit(const QByteArray &token)
{
    // The bound keeps every byte read below inside the token. The first match is taken: in a
    // timestamp token the stamped information, with its time, comes before any certificates and
    // their dates.
    for (qsizetype i = 0; i + 6 < token.size(); ++i) {
        const int length = token.at(i + 1);
        // 0x18 is the DER tag of GeneralizedTime. The shortest form, such as "20260309140500Z",
        // has 15 characters, and fractions of a second make it longer. The year takes i + 2 to i +
        // 5, so the result is the place of its last digit, the 6 of 2026.
        if (token.at(i) == 0x18 && length >= 15 && length <= 24 && token.mid(i + 2, 2) == "20")
            return i + 5;
    }
    return -1;
}

// Two sheets are really signed, then each row of the table derives a changed file from their bytes
// in memory. The loop at the end writes each one out and has the host program judge it by its exit
// code and its report.
TEST(Forgeries, EveryChangeAfterSigningIsRefusedWithItsReasonAndValidationDataAreNot)
{
    TestCertificates certificates;
    ASSERT_EQ(certificates.problem(), QString());
    const LoopbackService tsa = LoopbackService::timestampAuthority(
        certificates.tsaCertificate(), certificates.tsaKey(), certificates.authority());
    ASSERT_FALSE(tsa.url().isEmpty()) << tsa.problem().toStdString();
    // The timestamp's authority names this responder for its revocation.
    const LoopbackService responder = certificates.ocspResponder();
    SignatureSettings settings;
    settings.timestampUrl = tsa.url();
    settings.timestampCaFile = certificates.authority();
    QTemporaryDir dir;
    const QString path = writeSignedSheet(dir,
                                          {SigningCertificate::Source::Pkcs12File,
                                           certificates.valid(),
                                           {},
                                           SecretBytes(TestCertificates::kPassword)},
                                          settings);
    const SignedFile f(path);
    // Set only after the first sheet was signed: f has a timestamp but was not asked to carry
    // validation data, longTerm has both. The rows on long-term signatures need this difference.
    settings.validationData = true;
    // A folder of its own, because writeSignedSheet uses the same file name every time and the
    // second sheet would otherwise be written to the first one's path.
    QTemporaryDir longTermDir;
    const SignedFile longTerm(writeSignedSheet(longTermDir,
                                               {SigningCertificate::Source::Pkcs12File,
                                                certificates.withOcsp(),
                                                {},
                                                SecretBytes(TestCertificates::kPassword)},
                                               settings));
    // Zero stands for not found. Without these checks a forgery could be built around object 0 and
    // be refused for a reason other than the one its row is about.
    ASSERT_GT(f.catalog, 0);
    ASSERT_GT(f.firstContents, 0);
    ASSERT_GT(f.font, 0);
    ASSERT_GT(f.lastPageAsFirstWritten, 0);
    ASSERT_FALSE(f.facts.timestampToken.isEmpty());
    const int n = f.size;
    const QByteArray otherPage = streamBody("BT /F1 12 Tf 72 720 Td (Dieta: 4000 kcal) Tj ET");
    // The whole object as text, header included, for the forgeries that hide it where no ordinary
    // object would be. They write its table entry themselves.
    const auto changedPage = [&] {
        return number(f.firstContents) + " 0 obj\n" + otherPage + "\nendobj\n";
    };

    QByteArray formField = f.catalogBody;
    // The new reference goes just before the bracket that closes /Fields: with n = 40, "[7 0 R]"
    // becomes "[7 0 R 40 0 R]". This needs the field list to stand directly in the catalog's own
    // text.
    formField.insert(formField.indexOf(']', formField.indexOf("/Fields")), ' ' + reference(n));
    // Here the field is object n + 1, because its row uses n for the timestamp dictionary that the
    // field's /V names.
    QByteArray timestampField = f.catalogBody;
    timestampField.insert(timestampField.indexOf(']', timestampField.indexOf("/Fields")),
                          ' ' + reference(n + 1));
    QByteArray annotated = f.lastPageBody;
    annotated.replace("/Annots [", "/Annots [ " + reference(n));

    // The stream disguise: a data stream whose bytes hold the changed page, which the table
    // points into, and the catalog written again as it was.
    const QByteArray holder = streamBody('\n' + changedPage());
    HandMadeRevision insideStream(f);
    // The entry is made before the object is appended, while offset() is still where the holder
    // will start. To that is added the place of the changed page within the holder's text, so the
    // table points at the page's own header, in the middle of the stream's data.
    insideStream
        .entry(f.firstContents,
               insideStream.offset() + (number(n) + " 0 obj\n" + holder).indexOf(changedPage()))
        .object(n, holder)
        .object(f.catalog, f.catalogBody);

    const qsizetype tokenAt = f.cms.indexOf(f.facts.timestampToken);
    const qsizetype year = genTimeYearDigit(f.facts.timestampToken);
    ASSERT_GE(tokenAt, 0);
    ASSERT_GE(year, 0);
    // The token's last byte lies in the authority's signature value, so changing it spoils the
    // seal and leaves the stamped time and digest as they were.
    const qsizetype seal = tokenAt + f.facts.timestampToken.size() - 1;

    // A document timestamp as an archiving validator appends it: its token over every byte but
    // its own hole, or over other bytes.
    const TimestampAuthority authority(tsa.url(), certificates.authority());
    // Works in two passes: the revision is first written with blanks for the range and zeros for
    // the token, then both are filled in place. Nothing may change length in the second pass, or
    // the table and the range would no longer fit the file.
    const auto documentTimestamped = [&](const SignedFile &signedFile,
                                         const QByteArray &stampedBesides) {
        constexpr int tokenRoom = 8192;
        // Room for four numbers with a blank after each: 45 characters, where four numbers of ten
        // digits and three blanks need 43. Blanks left over before the bracket do no harm.
        const QByteArray rangeRoom(4 * 11 + 1, ' ');
        const int free = signedFile.size;
        QByteArray catalog = signedFile.catalogBody;
        catalog.insert(catalog.indexOf(']', catalog.indexOf("/Fields")), ' ' + reference(free + 1));
        HandMadeRevision r(signedFile);
        r.object(free, "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 "
                       "/ByteRange ["
                           + rangeRoom + "] /Contents <" + QByteArray(2 * tokenRoom, '0') + "> >>")
            .object(free + 1, "<< /Type /Annot /Subtype /Widget /FT /Sig /F 132 /T (Carimbo) "
                              "/Rect [0 0 0 0] /P "
                                  + reference(signedFile.lastPage) + " /V " + reference(free)
                                  + " >>")
            .object(signedFile.catalog, catalog);
        QByteArray bytes = r.finished();
        const qsizetype rangeAt = bytes.lastIndexOf("/ByteRange [") + 12;
        // "/Contents <" has 11 characters, so + 10 lands on the "<" itself. The hole includes both
        // angle brackets: starting at 50000 it ends at 50000 + 2 + 16384 = 66386. The search goes
        // from the end because the signature has a /Contents of its own earlier in the file.
        const qsizetype holeStart = bytes.lastIndexOf("/Contents <") + 10;
        const qsizetype holeEnd = holeStart + 2 + 2 * tokenRoom;
        const QByteArray range = "0 " + number(holeStart) + ' ' + number(holeEnd) + ' '
                                 + number(bytes.size() - holeEnd);
        // The range has to be written before the token is asked for, since it is among the bytes
        // the token covers.
        bytes.replace(rangeAt, range.size(), range);
        const QByteArray hex
            = authority.stamp(bytes.left(holeStart) + bytes.mid(holeEnd) + stampedBesides)
                  .toHex()
                  .toUpper();
        // The digits start after the "<". The token must fit in tokenRoom bytes; the zeros it does
        // not use stay behind it as padding.
        bytes.replace(holeStart + 1, hex.size(), hex);
        return bytes;
    };
    const QString badDocumentTimestamp = u"Assinatura NÃO válida: o carimbo do tempo do documento "
                                         "não confere"_s;

    const QString changedAfterSigning = u"Assinatura NÃO válida: o documento foi alterado depois "
                                        "de assinado"_s;
    const QString badTimestamp = u"Assinatura NÃO válida: o carimbo do tempo não confere"_s;
    const struct
    {
        const char *what;
        QByteArray bytes;
        int exitCode;
        // Compared with the start of the report, so a row may leave out the reason that follows in
        // brackets.
        QString firstLine;
        // Each of these must appear somewhere in the report; their order is not checked.
        QStringList lines;
    } forgeries[] = {
        {"as signed",
         f.bytes,
         0,
         u"Assinatura válida e confiável."_s,
         {u"Cobre o documento inteiro: sim"_s, u"Nível: PAdES B-T"_s}},
        {"validation data appended as a validator does, certificates alone",
         HandMadeRevision(f).validationData(n).finished(),
         0,
         u"Assinatura válida e confiável."_s,
         {u"Cobre o documento inteiro: sim"_s, u"Nível: PAdES B-T"_s}},
        {"a document timestamp over the whole file",
         documentTimestamped(f, {}),
         0,
         u"Assinatura válida e confiável."_s,
         {u"Assinatura 1:"_s, u"Cobre o documento inteiro: sim"_s,
          u"Carimbo do tempo do documento 1:\n  Por: Carimbo do Tempo de Teste"_s,
          u"Situação: carimbo válido\n  Cobre o documento inteiro: sim\n  Autoridade do "
          "carimbo: cadeia confiável"_s}},
        {"a long-term signature under a document timestamp",
         documentTimestamped(longTerm, {}),
         0,
         u"Assinatura válida e confiável."_s,
         {u"Nível: PAdES B-LTA"_s, u"Carimbo do tempo do documento 1:"_s}},
        {"a document timestamp whose token stamps other bytes",
         documentTimestamped(f, "x"),
         1,
         badDocumentTimestamp
             + u" (o documento foi alterado depois do carimbo, ou o carimbo foi "
               "alterado)."_s,
         {u"Assinatura 1:"_s, u"Cobre o documento inteiro: sim"_s}},
        {"a document timestamp whose range leaves out the file's first byte",
         [&] {
             // The edit comes after the token is in place and swaps one digit for another, so
             // nothing moves. The range now starts at 1 and no longer covers byte 0, and the
             // refusal expected is about the range, not about the token.
             QByteArray bytes = documentTimestamped(f, {});
             bytes[bytes.lastIndexOf("/ByteRange [0 ") + 12] = '1';
             return bytes;
         }(),
         1,
         badDocumentTimestamp + u" (o carimbo do documento não diz o que cobre)."_s,
         {}},
        {"a document timestamp's field whose token is none",
         HandMadeRevision(f)
             .object(n, "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 "
                        "/ByteRange [0 0 0 0] /Contents <00> >>")
             .object(n + 1, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Carimbo) /Rect [0 0 0 "
                            "0] /V "
                                + reference(n) + " >>")
             .object(f.catalog, timestampField)
             .finished(),
         1,
         badDocumentTimestamp + u" (o carimbo do documento está danificado)."_s,
         {u"Assinatura 1:"_s, u"Cobre o documento inteiro: sim"_s}},
        {"a page's content changed",
         HandMadeRevision(f).validationData(n).object(f.firstContents, otherPage).finished(),
         1,
         changedAfterSigning,
         {u"Cobre o documento inteiro: não"_s,
          u"altera o conteúdo assinado (objeto %1 0)"_s.arg(f.firstContents)}},
        {"the changed page between a line xref and a %%EOF, the catalog as it was",
         [&] {
             HandMadeRevision r(f);
             // A lone line "xref" imitates the start of a table. The real one is still added by
             // finished(), after the false %%EOF.
             r.object(f.catalog, f.catalogBody).raw("xref\n");
             r.entry(f.firstContents, r.offset()).raw(changedPage() + "%%EOF\n");
             return r.finished();
         }(),
         1,
         changedAfterSigning,
         {u"Cobre o documento inteiro: não"_s, u"não pertencem a nenhum objeto"_s}},
        {"the changed page inside a stream skipped by its length, the catalog as it was",
         insideStream.finished(),
         1,
         changedAfterSigning,
         {u"Cobre o documento inteiro: não"_s,
          u"aponta o objeto %1 0 para dentro de outro"_s.arg(f.firstContents)}},
        {"a level label in a comment",
         HandMadeRevision(f)
             .raw("% /DSS /Certs /OCSPs\n")
             .object(f.catalog, f.catalogBody)
             .finished(),
         1,
         changedAfterSigning,
         {u"Nível: PAdES B-T"_s, u"não pertencem a nenhum objeto"_s}},
        {"an annotation added to a page",
         HandMadeRevision(f)
             .object(n, "<< /Type /Annot /Subtype /FreeText /Rect [100 100 400 140] /Contents "
                        "(Suspender a dieta) /DA (/Helv 12 Tf 0 g) >>")
             .object(f.lastPage, annotated)
             .finished(),
         1,
         changedAfterSigning,
         {u"altera o conteúdo assinado (objeto %1 0)"_s.arg(f.lastPage)}},
        {"a form field with a value added",
         HandMadeRevision(f)
             .object(n, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Peso) /V (120 kg) /Rect "
                        "[100 100 300 120] /P "
                            + reference(f.lastPage) + " >>")
             .object(f.catalog, formField)
             .finished(),
         1,
         changedAfterSigning,
         {u"acrescenta ao formulário um campo que não é carimbo do tempo"_s}},
        {"a font replaced",
         HandMadeRevision(f)
             .object(f.font, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>")
             .finished(),
         1,
         changedAfterSigning,
         {u"altera o conteúdo assinado (objeto %1 0)"_s.arg(f.font)}},
        {"the changed page hidden in a comment",
         [&] {
             HandMadeRevision r(f);
             r.raw("% ");
             // The entry is taken after "% ", so the table points at the object number itself,
             // while anyone reading the line from its start sees a comment.
             r.entry(f.firstContents, r.offset()).raw(changedPage());
             return r.object(f.catalog, f.catalogBody).finished();
         }(),
         1,
         changedAfterSigning,
         {u"não pertencem a nenhum objeto"_s}},
        {"the changed page after an early %%EOF, out of the table's reach",
         HandMadeRevision(f).validationData(n).finished() + changedPage() + '%'
             + QByteArray(1100, 'x') + '\n',
         1,
         changedAfterSigning,
         {u"não termina numa tabela de referências"_s}},
        {"a table pointing into the signed range, the page as first written",
         HandMadeRevision(f)
             .object(f.catalog, f.catalogBody)
             .entry(f.lastPage, f.lastPageAsFirstWritten)
             .finished(),
         1,
         changedAfterSigning,
         {u"aponta o objeto %1 0 para dentro da parte assinada"_s.arg(f.lastPage)}},
        {"the timestamp back-dated a year",
         f.withCmsByte(tokenAt + year, char(f.facts.timestampToken.at(year) - 1)),
         1,
         badTimestamp,
         {u"Cobre o documento inteiro: sim"_s, u"Carimbo do tempo: inválido"_s}},
        {"the timestamp's seal changed",
         f.withCmsByte(seal, char(f.cms.at(seal) ^ 0x01)),
         1,
         badTimestamp,
         {u"Carimbo do tempo: inválido"_s}},
    };
    int index = 0;
    for (const auto &forgery : forgeries) {
        SCOPED_TRACE(forgery.what);
        const QString forged = dir.filePath(u"forjada-%1.pdf"_s.arg(++index));
        QFile file(forged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(forgery.bytes);
        // Closed before the host runs, so that the other process finds every byte on disk.
        file.close();
        const ToolReport run
            = runTool(QStringLiteral(NTR_HOST_PATH), {u"--batch"_s, u"--verificar"_s, forged,
                                                      u"--nss"_s, certificates.nssDatabase()});
        // EXPECT and not ASSERT: one forgery wrongly accepted does not keep the remaining rows
        // from being tried.
        EXPECT_EQ(run.exitCode, forgery.exitCode) << run.output.toStdString();
        EXPECT_TRUE(run.output.startsWith(forgery.firstLine)) << run.output.toStdString();
        for (const QString &line : forgery.lines)
            EXPECT_TRUE(run.output.contains(line)) << line.toStdString() << "\n"
                                                   << run.output.toStdString();
    }
}

} // namespace
