/*
 * Appends a revision with an invisible signature field to a finished PDF and leaves a hole for the
 * signature itself. The constructor does the whole layout: a small parser reads the last
 * cross-reference table, the catalog and last page are rewritten with the field added, and a new
 * table points back to the old one. After that, signedBytes() gives what must be digested and
 * embed() writes the resulting CMS into the hole. Nothing may be inserted or removed once the
 * layout is done, because the offsets and the ByteRange are already fixed.
 */
#include "platform/signature/pdfsignatureupdate.h"

#include "platform/core/errors.h"
#include "platform/report/pdffile.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace ntr {

namespace {

// why completes the sentence after the colon, so it takes no final full stop.
Error notSignable(const QString &why)
{
    return Error(QStringLiteral("O PDF não pôde ser preparado para a assinatura: %1.").arg(why));
}

// The time is converted to UTC first, which is what the final Z states: 10:00 at three hours
// behind UTC is written as 130000Z.
QByteArray pdfDate(const QDateTime &when)
{
    return "(D:" + when.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z)";
}

/** The objects of the last revision, found through its cross-reference table and trailer. */
class PdfRevision
{
public:
    explicit PdfRevision(const QByteArray &pdf)
        : m_pdf(pdf)
    {
        // Each revision ends with its own startxref, so the last one belongs to the newest.
        const qsizetype start = pdf.lastIndexOf("startxref");
        if (start < 0)
            throw notSignable(QStringLiteral("falta a referência cruzada"));
        // The number follows the nine letters of the keyword, and 24 bytes are enough to hold it
        // with its line ends. Text that is not a number converts to 0 and is refused below.
        m_xref = pdf.mid(start + 9, 24).trimmed().split('\n').constFirst().trimmed().toLongLong();
        // A cross-reference stream starts with an object header instead of this word, so such
        // files are refused.
        if (m_xref <= 0 || m_xref >= pdf.size() || pdf.mid(m_xref, 4) != "xref")
            throw notSignable(QStringLiteral("a referência cruzada não é uma tabela"));
        const qsizetype trailer = pdf.indexOf("trailer", m_xref);
        if (trailer < 0)
            throw notSignable(QStringLiteral("falta o trailer"));
        readTable(trailer);
        m_trailer = pdf.mid(trailer + 7, start - trailer - 7);
    }

    qint64 xrefOffset() const { return m_xref; }
    int size() const { return referenceNumber(m_trailer, "/Size", false); }
    int rootNumber() const { return referenceNumber(m_trailer, "/Root", true); }
    // Returns the key with its value, ready to be copied into the new trailer, when the value is a
    // reference or an array. A missing entry gives an empty result instead of an error, unlike
    // referenceNumber().
    QByteArray trailerEntry(const QByteArray &key) const
    {
        static const QRegularExpression entry(QStringLiteral(R"(^\s*(\d+\s+\d+\s+R|\[[^\]]*\]))"));
        const qsizetype at = m_trailer.indexOf(key);
        if (at < 0)
            return {};
        const auto match = entry.match(QString::fromLatin1(m_trailer.mid(at + key.size())));
        return match.hasMatch() ? key + ' ' + match.captured(1).toLatin1() : QByteArray();
    }

    /** What object number holds, between "obj" and "endobj", trimmed; never a stream. */
    QByteArray object(int number) const
    {
        // Just the last table is read, so an object listed in an earlier one gets -1 here and is
        // refused. The header must also match at that offset, with generation 0.
        const qint64 offset = m_offsets.value(number, -1);
        const QByteArray header = QByteArray::number(number) + " 0 obj";
        if (offset < 0 || m_pdf.mid(offset, header.size()) != header)
            throw notSignable(QStringLiteral("o objeto %1 não está onde a tabela diz").arg(number));
        const qsizetype end = m_pdf.indexOf("endobj", offset);
        if (end < 0)
            throw notSignable(QStringLiteral("o objeto %1 não termina").arg(number));
        const QByteArray body = m_pdf.mid(offset + header.size(), end - offset - header.size());
        // The test is textual: the word anywhere in the body refuses the object.
        if (body.contains("stream"))
            throw notSignable(QStringLiteral("o objeto %1 é um fluxo").arg(number));
        return body.trimmed();
    }

    /** The dictionary of object number, without its outer "<<" and ">>". */
    QByteArray dictionary(int number) const
    {
        const QByteArray body = object(number);
        if (!body.startsWith("<<") || !body.endsWith(">>"))
            throw notSignable(QStringLiteral("o objeto %1 não é um dicionário").arg(number));
        return body.mid(2, body.size() - 4);
    }

    /** The array of object number, without its brackets. */
    QByteArray array(int number) const
    {
        const QByteArray body = object(number);
        if (!body.startsWith('[') || !body.endsWith(']'))
            throw notSignable(QStringLiteral("o objeto %1 não é uma lista").arg(number));
        return body.mid(1, body.size() - 2);
    }

    // Finds key in the raw text of a dictionary and returns the number after it: "/Size 12" gives
    // 12. With reference set the value must be an indirect reference of generation 0, so "/Root 1
    // 0 R" gives 1. A missing key throws.
    static int referenceNumber(const QByteArray &dict, const char *key, bool reference)
    {
        const QString pattern
            = QRegularExpression::escape(QLatin1String(key))
              + (reference ? QStringLiteral(R"(\s+(\d+)\s+0\s+R)") : QStringLiteral(R"(\s+(\d+))"));
        const auto match = QRegularExpression(pattern).match(QString::fromLatin1(dict));
        if (!match.hasMatch())
            throw notSignable(QStringLiteral("falta %1").arg(QLatin1String(key)));
        return match.captured(1).toInt();
    }

    /** The last page, following the last kid of each page tree node. */
    int lastPage() const
    {
        static const QRegularExpression kid(QStringLiteral(R"((\d+)\s+0\s+R)"));
        int node = referenceNumber(dictionary(rootNumber()), "/Pages", true);
        // The limit ends the descent when damaged nodes point back to each other.
        for (int depth = 0; depth < 32; ++depth) {
            const QByteArray dict = dictionary(node);
            // A node not marked as /Pages is taken for the page itself.
            if (!QRegularExpression(QStringLiteral(R"(/Type\s*/Pages\b)"))
                     .match(QString::fromLatin1(dict))
                     .hasMatch())
                return node;
            const qsizetype kids = dict.indexOf("/Kids");
            const qsizetype close = dict.indexOf(']', kids);
            if (kids < 0 || close < 0)
                throw notSignable(QStringLiteral("a árvore de páginas não tem folhas"));
            int last = -1;
            // Keeps the last match, so "/Kids [3 0 R 9 0 R]" leads to object 9; an empty list
            // leaves -1 and throws.
            auto it = kid.globalMatch(QString::fromLatin1(dict.mid(kids, close - kids)));
            while (it.hasNext())
                last = it.next().captured(1).toInt();
            if (last < 0)
                throw notSignable(QStringLiteral("o documento não tem páginas"));
            node = last;
        }
        throw notSignable(QStringLiteral("a árvore de páginas é funda demais"));
    }

private:
    // Fills m_offsets from the text between the keywords xref and trailer. A line of two numbers
    // opens a subsection, so "4 2" makes the next two entries objects 4 and 5.
    void readTable(qsizetype trailer)
    {
        const QList<QByteArray> lines = m_pdf.mid(m_xref + 4, trailer - m_xref - 4).split('\n');
        int next = 0;
        int left = 0;
        for (QByteArray line : lines) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            const QList<QByteArray> parts = line.split(' ');
            if (left == 0 && parts.size() == 2) {
                next = parts.at(0).toInt();
                left = parts.at(1).toInt();
                continue;
            }
            if (parts.size() != 3 || left == 0)
                throw notSignable(QStringLiteral("a tabela de referência cruzada está danificada"));
            // Free entries are not stored but still use up an object number.
            if (parts.at(2) == "n")
                m_offsets.insert(next, parts.at(0).toLongLong());
            ++next;
            --left;
        }
    }

    // A reference, so the buffer must outlive this object. The trailer is a copy, and the
    // constructor below still reads from it after the buffer has grown.
    const QByteArray &m_pdf;
    qint64 m_xref = 0;
    QByteArray m_trailer;
    QHash<int, qint64> m_offsets;
};

} // namespace

PdfSignatureUpdate::PdfSignatureUpdate(QByteArray pdf,
                                       const QString &signerName,
                                       const QDateTime &signingTime)
    : m_pdf(std::move(pdf))
{
    const PdfRevision revision(m_pdf);
    const int root = revision.rootNumber();
    const int page = revision.lastPage();
    QByteArray catalog = revision.dictionary(root);
    QByteArray pageDict = revision.dictionary(page);
    // This also refuses a file that has already been through this constructor, since it adds an
    // /AcroForm.
    if (catalog.contains("/AcroForm"))
        throw notSignable(QStringLiteral("o documento já tem formulário"));
    // /Size is one above the highest object number, so it is the first free one. With /Size 20 the
    // field is 20, the signature 21 and the appearance 22, and the new trailer says 23.
    const int field = revision.size();
    const int signature = field + 1;
    const int appearance = field + 2;
    const QByteArray fieldRef = QByteArray::number(field) + " 0 R";

    // The flags are a sum: 1 says that signatures exist and 2 that the file should be saved by
    // appending alone.
    catalog += "\n/AcroForm << /Fields [" + fieldRef + "] /SigFlags 3 >>\n";
    // The widget joins the last page's annotations: a list in the page, or one of its own.
    std::optional<QPair<int, QByteArray>> annotsObject;
    // A bracket counts as the list just when nothing but space lies between it and the key;
    // otherwise "/Annots 7 0 R /MediaBox [" would put the widget into the page's size. In the
    // referenced case object 7 is rewritten and the page keeps its reference.
    const qsizetype annots = pageDict.indexOf("/Annots");
    if (annots < 0) {
        pageDict += "\n/Annots [" + fieldRef + "]\n";
    } else if (const qsizetype open = pageDict.indexOf('[', annots);
               open >= 0 && pageDict.mid(annots + 7, open - annots - 7).trimmed().isEmpty()) {
        pageDict.insert(open + 1, fieldRef + ' ');
    } else {
        const int number = PdfRevision::referenceNumber(pageDict, "/Annots", true);
        annotsObject = {number, '[' + revision.array(number) + ' ' + fieldRef + ']'};
    }

    // The existing bytes stay as they are, and the new objects start on a line of their own.
    if (!m_pdf.endsWith('\n'))
        m_pdf += '\n';
    QList<QPair<int, qint64>> offsets;
    // The offset must be taken before the body is appended, as it is where the object's header
    // begins.
    auto addObject = [this, &offsets](int number, const QByteArray &body) {
        offsets.append({number, m_pdf.size()});
        m_pdf += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    // The catalog and page keep their numbers: the newer table's entries take precedence over the
    // older ones, so no reference to them has to change.
    addObject(root, "<<" + catalog + ">>");
    addObject(page, "<<" + pageDict + ">>");
    if (annotsObject)
        addObject(annotsObject->first, annotsObject->second);
    // Field and widget are one dictionary here. The empty rectangle makes it invisible, and 132
    // adds the flags for printing (4) and locked (128).
    addObject(field, "<< /Type /Annot /Subtype /Widget /FT /Sig /F 132 /Rect [0 0 0 0] /T "
                         + pdfTextString(QStringLiteral("Assinatura")) + " /P "
                         + QByteArray::number(page) + " 0 R /V " + QByteArray::number(signature)
                         + " 0 R /AP << /N " + QByteArray::number(appearance) + " 0 R >> >>");
    // An archival PDF wants an appearance for every widget, even an invisible one.
    addObject(appearance, "<< /Type /XObject /Subtype /Form /BBox [0 0 0 0] /Length 0 >>\n"
                          "stream\n\nendstream");

    // The ByteRange is written with room for its final numbers, then overwritten in place.
    const QByteArray rangePlaceholder(4 * 11, ' ');
    // The placeholder is 44 spaces, room for four numbers of ten digits with a separator each.
    // /Contents comes last so that the hole can follow directly.
    QByteArray sig = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /Name "
                     + pdfTextString(signerName) + " /M " + pdfDate(signingTime) + " /ByteRange ["
                     + rangePlaceholder + "] /Contents ";
    offsets.append({signature, m_pdf.size()});
    m_pdf += QByteArray::number(signature) + " 0 obj\n";
    // Computed before sig is appended, while the buffer's size is still the place where sig will
    // start.
    const qsizetype rangeAt = m_pdf.size() + sig.indexOf(rangePlaceholder);
    m_pdf += sig;
    // The hole runs from the opening angle bracket to just past the closing one, so both brackets
    // stay outside the signed bytes. Each byte of the CMS needs two hexadecimal digits.
    m_holeStart = m_pdf.size();
    m_pdf += '<' + QByteArray(2 * kContentsBytes, '0') + '>';
    m_holeEnd = m_pdf.size();
    m_pdf += " >>\nendobj\n";

    const qint64 xref = m_pdf.size();
    m_pdf += "xref\n";
    // Sorting the pairs puts the object numbers in ascending order; the signature was recorded
    // after the appearance although its number is lower.
    std::sort(offsets.begin(), offsets.end());
    // Every object gets a subsection of one entry, so gaps between numbers need no care. An entry
    // must be exactly 20 bytes, which the padded offset and the two-character line end make up.
    for (const auto &[number, offset] : offsets)
        m_pdf += QByteArray::number(number) + " 1\n"
                 + QByteArray::number(offset).rightJustified(10, '0') + " 00000 n\r\n";
    // /Prev leads readers to the earlier table for all objects this revision does not rewrite.
    m_pdf += "trailer\n<< /Size " + QByteArray::number(appearance + 1) + " /Root "
             + QByteArray::number(root) + " 0 R " + revision.trailerEntry("/Info") + ' '
             + revision.trailerEntry("/ID") + " /Prev " + QByteArray::number(revision.xrefOffset())
             + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";

    // Possible only now that the final length is known. A hole from 5000 to 9000 in a file of 9500
    // bytes gives "0 5000 9000 500".
    const QByteArray range = QByteArray::number(0) + ' ' + QByteArray::number(m_holeStart) + ' '
                             + QByteArray::number(m_holeEnd) + ' '
                             + QByteArray::number(m_pdf.size() - m_holeEnd);
    // Replaces as many spaces as it writes characters, so the length and all recorded offsets
    // hold; the leftover spaces stay inside the brackets.
    m_pdf.replace(rangeAt, range.size(), range);
}

// The same two stretches the ByteRange names. embed() writes between them, so the result is equal
// before and after it.
QByteArray PdfSignatureUpdate::signedBytes() const
{
    return m_pdf.left(m_holeStart) + m_pdf.mid(m_holeEnd);
}

void PdfSignatureUpdate::embed(const QByteArray &cmsDer)
{
    // Checked before anything is written, so the document is unchanged when this throws.
    if (cmsDer.size() > kContentsBytes)
        throw Error(QStringLiteral("A assinatura (%1 bytes, com a cadeia do certificado) não cabe "
                                   "no espaço reservado de %2 bytes.")
                        .arg(cmsDer.size())
                        .arg(kContentsBytes));
    const QByteArray hex = cmsDer.toHex().toUpper();
    // Starts one past the opening bracket and overwrites zeros in place. A shorter CMS leaves the
    // remaining zeros as padding before the closing bracket.
    m_pdf.replace(m_holeStart + 1, hex.size(), hex);
}

} // namespace ntr
