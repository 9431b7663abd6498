/*
 * Decides whether the bytes after a signed part are complete incremental revisions holding only
 * validation data and document timestamps, and reads both kinds of data out of a PDF.
 * revisionsAfterSignature() follows the cross-reference tables back from the end of the file, then
 * takes the revisions oldest first, checking the layout of each and comparing its objects with the
 * signed document. Two views work together: PdfBytes reads the raw bytes, where something could
 * lie unseen by a parser, and Snapshot gives qpdf's view of the file as it stood at a given
 * length. The checks throw Error, which becomes the reason in the result; the two reading
 * functions answer any exception with an empty result.
 */
#include "platform/signature/validationrevision.h"

#include "platform/core/errors.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <memory>

namespace ntr {

namespace {

using ObjectKey = QPair<int, int>; // number and generation

/** The largest object number a PDF may use. */
constexpr qint64 kLargestObjectNumber = 8388607;

// An entry in use, as the table states it; checkLayout() is what proves that the object is really
// there.
struct XrefEntry
{
    ObjectKey object;
    qint64 offset = 0;
};

/** One revision after the signed ones: its objects, then its table, trailer and %%EOF. */
struct Revision
{
    qint64 start = 0;   ///< where the previous revision ended
    qint64 section = 0; ///< its cross-reference table
    qint64 end = 0;     ///< after its %%EOF and end of line
    qint64 previous = -1;
    QList<XrefEntry> entries;
};

// A direct object has no number and gives 0 0, so callers need isIndirect() before they treat the
// key as an identity.
ObjectKey keyOf(const QPDFObjectHandle &object)
{
    const QPDFObjGen og = object.getObjGen();
    return {og.getObj(), og.getGen()};
}

QString objectName(const ObjectKey &key)
{
    return QStringLiteral("%1 %2").arg(key.first).arg(key.second);
}

// PDF's own six blanks. std::isspace would differ: it takes the vertical tab and leaves out the
// zero byte.
bool isPdfSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

qint64 skipSpace(const QByteArray &pdf, qint64 at)
{
    while (at < pdf.size() && isPdfSpace(pdf.at(at)))
        ++at;
    return at;
}

/** Past the end of line at at; at itself when there is none. */
qint64 skipEndOfLine(const QByteArray &pdf, qint64 at)
{
    // mid() past the end gives fewer bytes or none, so a position at the end of the file simply
    // comes back unchanged.
    if (pdf.mid(at, 2) == "\r\n")
        return at + 2;
    if (at < pdf.size() && (pdf.at(at) == '\n' || pdf.at(at) == '\r'))
        return at + 1;
    return at;
}

/** The bytes of a file read with qpdf's tokenizer, one character at a time. */
class PdfBytes
{
public:
    explicit PdfBytes(const QByteArray &pdf)
        : m_pdf(pdf)
    {
        // Trailers contain references such as 1 0 R, which qpdf parses only with a document to
        // attach them to; an empty one is enough.
        m_context.emptyPDF();
    }

    const QByteArray &bytes() const { return m_pdf; }

    /** The dictionary written at at (blanks before it skipped), parsed; at is left after it. */
    QPDFObjectHandle dictionary(qint64 &at)
    {
        at = skipSpace(m_pdf, at);
        const qint64 start = at;
        // Counts nested dictionaries until the first one closes: << /A << >> >> goes 1, 2, 1, 0. A
        // first token such as a number is met at depth 0 and gives null, as does data that ends or
        // breaks before the close.
        int depth = 0;
        do {
            const QPDFTokenizer::Token token = next(at, false);
            if (token.getType() == QPDFTokenizer::tt_dict_open)
                ++depth;
            else if (token.getType() == QPDFTokenizer::tt_dict_close)
                --depth;
            else if (depth == 0 || token.getType() == QPDFTokenizer::tt_eof
                     || token.getType() == QPDFTokenizer::tt_bad)
                return QPDFObjectHandle::newNull();
        } while (depth > 0);
        return QPDFObjectHandle::parse(&m_context, m_pdf.mid(start, at - start).toStdString(),
                                       "trailer");
    }

    /** The keyword that ends the value of an object from at: endobj or stream; at after it. */
    std::string keywordAfterValue(qint64 &at)
    {
        // Only a word outside every dictionary and array can end the value. Strings come as single
        // tokens, so (endobj) inside one does not count, and the R of a reference is a word that
        // is passed over. Broken or exhausted data gives an empty string, which checkLayout()
        // reports as a malformed object.
        int depth = 0;
        for (;;) {
            const QPDFTokenizer::Token token = next(at, false);
            switch (token.getType()) {
            case QPDFTokenizer::tt_dict_open:
            case QPDFTokenizer::tt_array_open:
                ++depth;
                break;
            case QPDFTokenizer::tt_dict_close:
            case QPDFTokenizer::tt_array_close:
                --depth;
                break;
            case QPDFTokenizer::tt_word:
                if (depth == 0 && (token.isWord("endobj") || token.isWord("stream")))
                    return token.getValue();
                break;
            case QPDFTokenizer::tt_eof:
            case QPDFTokenizer::tt_bad:
                return {};
            default:
                break;
            }
        }
    }

    /** The keyword at at, after blanks; at is left after it. Comments are not blanks here. */
    std::string keyword(qint64 &at)
    {
        at = skipSpace(m_pdf, at);
        // With ignorable tokens on, a comment comes back as a token that is not a word and the
        // result is empty. Callers compare with the keyword they need, so a comment in its place
        // is refused instead of skipped.
        const QPDFTokenizer::Token token = next(at, true);
        return token.getType() == QPDFTokenizer::tt_word ? token.getValue() : std::string();
    }

private:
    /** The token at at, at left after it; comments and blanks are tokens when ignorable. */
    QPDFTokenizer::Token next(qint64 &at, bool ignorable) const
    {
        // A new tokenizer for each token keeps the whole state in at, which lets callers jump, for
        // instance over the data of a stream.
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        if (ignorable)
            tokenizer.includeIgnorable();
        QPDFTokenizer::Token token;
        bool unread = false;
        char character = 0;
        while (at < m_pdf.size()) {
            tokenizer.presentCharacter(m_pdf.at(at++));
            if (tokenizer.getToken(token, unread, character)) {
                // Some tokens end only when the next character is seen: in /A/B the second slash
                // ends /A. That character belongs to the next token and is given back.
                if (unread)
                    --at;
                return token;
            }
        }
        // The end of the data completes a token still being read, or yields the end-of-file token
        // when there was none.
        tokenizer.presentEOF();
        tokenizer.getToken(token, unread, character);
        return token;
    }

    // Held by reference, so the array must outlive this object.
    const QByteArray &m_pdf;
    QPDF m_context; // for the references of trailers read outside a document
};

/** The offset the startxref just before the %%EOF that ends bytes names; -1 without one. */
qint64 lastStartXref(const QByteArray &bytes)
{
    static const QRegularExpression ending(
        QStringLiteral(R"(startxref[ \t\r\n\f\0]+(\d+)[ \t\r\n\f\0]+%%EOF(\r\n|\r|\n)?$)"));
    // Only the last 64 bytes are searched, so the keyword, the offset and the marker must all fit
    // there. Bytes ending in startxref, 1234 and %%EOF on three lines give 1234.
    const qsizetype from = qMax<qsizetype>(0, bytes.size() - 64);
    const auto match = ending.match(QString::fromLatin1(bytes.mid(from)));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

/** The cross-reference table at section: its entries, trailer and end. */
Revision readSection(PdfBytes &file, qint64 section)
{
    const QByteArray &pdf = file.bytes();
    static const QRegularExpression streamSection(QStringLiteral(R"(^\d+\s+\d+\s+obj\b)"));
    // Both branches refuse the revision; the second look only tells a compressed cross-reference
    // stream from an offset that points at something else.
    if (!pdf.mid(section, 4).startsWith("xref")) {
        if (streamSection.match(QString::fromLatin1(pdf.mid(section, 32))).hasMatch())
            throw Error(QStringLiteral("uma revisão depois da assinatura usa uma tabela de "
                                       "referências compactada, que a verificação não aceita"));
        throw Error(QStringLiteral("uma revisão depois da assinatura não tem a tabela de "
                                   "referências onde diz"));
    }
    Revision revision;
    revision.section = section;
    // \G ties each match to the offset it is given, so nothing can stand between one line of the
    // table and the next without failing the match.
    static const QRegularExpression subsection(
        QStringLiteral(R"(\G(\d+) (\d+)[ \t]*(\r\n|\r|\n))"));
    // An entry is exactly 20 bytes: 10 digits, a blank, 5 digits, a blank, a letter and a two-byte
    // line ending.
    static const QRegularExpression entry(
        QStringLiteral(R"(\G(\d{10}) (\d{5}) ([nf])(\r\n| \r| \n))"));
    // Matched from the section on, so offsets in text are from section.
    const QString text = QString::fromLatin1(pdf.mid(section));
    const Error malformed(QStringLiteral("uma tabela de referências depois da assinatura está "
                                         "malformada"));
    QSet<int> named;
    qint64 at = skipEndOfLine(pdf, section + 4);
    // skipEndOfLine() returns its argument when there is no line ending, so an unchanged position
    // means that something else follows the keyword.
    if (at == section + 4)
        throw malformed;
    while (!pdf.mid(at, 7).startsWith("trailer")) {
        const auto header = subsection.match(text, at - section);
        if (!header.hasMatch())
            throw malformed;
        at = section + header.capturedEnd();
        const qint64 first = header.captured(1).toLongLong();
        const qint64 count = header.captured(2).toLongLong();
        // The last object named is first + count - 1: a subsection starting at 8388607 may hold
        // one entry but not two.
        if (first + count > kLargestObjectNumber + 1)
            throw malformed;
        for (int i = 0; i < count; ++i) {
            const auto line = entry.match(text, at - section);
            if (!line.hasMatch())
                throw malformed;
            at = section + line.capturedEnd();
            const ObjectKey object{int(first) + i, line.captured(2).toInt()};
            if (line.captured(3) == u"f") {
                // Object 0 heads the list of free objects and is free in ordinary tables. Any
                // other free entry deletes an object that the signed document may show.
                if (object.first != 0)
                    throw Error(QStringLiteral("uma revisão depois da assinatura apaga o "
                                               "objeto %1")
                                    .arg(objectName(object)));
                continue;
            }
            // Compared by number alone, so two generations of one object are also refused. Each
            // number then has a single place in the revision for checkLayout() to verify.
            if (named.contains(object.first))
                throw Error(QStringLiteral("uma tabela de referências depois da assinatura "
                                           "nomeia o objeto %1 duas vezes")
                                .arg(object.first));
            named.insert(object.first);
            revision.entries.append({object, line.captured(1).toLongLong()});
        }
    }
    at += 7;
    QPDFObjectHandle trailer = file.dictionary(at);
    if (!trailer.isDictionary())
        throw Error(QStringLiteral("o trailer de uma revisão depois da assinatura está "
                                   "malformado"));
    if (trailer.hasKey("/XRefStm") || trailer.hasKey("/Encrypt"))
        throw Error(QStringLiteral("uma revisão depois da assinatura usa uma tabela compactada "
                                   "ou cifra o documento"));
    // /Prev is the link laterRevisions() follows back to the signed part. Without it the revision
    // would stand alone and drop everything signed; a missing key reads as null and fails here.
    QPDFObjectHandle previous = trailer.getKey("/Prev");
    if (!previous.isInteger())
        throw Error(QStringLiteral("uma revisão depois da assinatura não continua as anteriores"));
    revision.previous = previous.getIntValue();
    if (file.keyword(at) != "startxref")
        throw Error(QStringLiteral("falta o startxref de uma revisão depois da assinatura"));
    at = skipSpace(pdf, at);
    qint64 digits = at;
    while (digits < pdf.size() && std::isdigit(static_cast<unsigned char>(pdf.at(digits))))
        ++digits;
    // The offset written here must be that of the table just read: a table at 5000 has to be
    // followed by startxref 5000. A file cut after this revision then opens on this same table.
    if (digits == at || pdf.mid(at, digits - at).toLongLong() != section)
        throw Error(QStringLiteral("o startxref de uma revisão depois da assinatura não aponta "
                                   "para a sua tabela"));
    at = skipSpace(pdf, digits);
    if (!pdf.mid(at, 5).startsWith("%%EOF"))
        throw Error(QStringLiteral("falta o %%EOF de uma revisão depois da assinatura"));
    // This end is where the next revision starts and where the snapshot of this one is cut, so it
    // takes in the line ending after the marker.
    revision.end = skipEndOfLine(pdf, at + 5);
    return revision;
}

/**
 * Checks that the revision's bytes are its objects one after another, each where its table
 * says, then the table: nothing hidden between, in a comment or past an early %%EOF.
 */
void checkLayout(PdfBytes &file, Revision &revision, QPDF &document, qint64 signedEnd)
{
    // Walks from the start of the revision to its table with at as the boundary of what is
    // accounted for. Each object must begin at that boundary, blanks aside, and moves it to just
    // after its endobj. The entries are sorted in place because a table lists them by number and
    // not by position.
    const QByteArray &pdf = file.bytes();
    std::sort(revision.entries.begin(), revision.entries.end(),
              [](const XrefEntry &a, const XrefEntry &b) { return a.offset < b.offset; });
    qint64 at = revision.start;
    for (const XrefEntry &entry : std::as_const(revision.entries)) {
        if (entry.offset < signedEnd)
            throw Error(QStringLiteral("uma tabela de referências depois da assinatura aponta "
                                       "o objeto %1 para dentro da parte assinada")
                            .arg(objectName(entry.object)));
        at = skipSpace(pdf, at);
        // Suppose the previous object ended at 1200. An entry at 1180 points inside what was
        // already read, while one at 1230 leaves 30 bytes that no entry claims.
        if (entry.offset != at)
            throw Error(entry.offset < at
                            ? QStringLiteral("uma tabela de referências depois da assinatura "
                                             "aponta o objeto %1 para dentro de outro")
                                  .arg(objectName(entry.object))
                            : QStringLiteral("há bytes depois da assinatura que não pertencem "
                                             "a nenhum objeto da revisão"));
        static const QRegularExpression header(QStringLiteral(R"(^(\d+) (\d+) obj\b)"));
        const auto match = header.match(QString::fromLatin1(pdf.mid(at, 32)));
        // Compared as numbers, since the table pads the generation: 00000 there matches 0 in the
        // object's header.
        if (!match.hasMatch() || match.captured(1).toInt() != entry.object.first
            || match.captured(2).toInt() != entry.object.second)
            throw Error(QStringLiteral("uma tabela de referências depois da assinatura não "
                                       "aponta para o objeto %1")
                            .arg(objectName(entry.object)));
        at += match.capturedLength();
        const std::string after = file.keywordAfterValue(at);
        if (after == "stream") {
            // The data of a stream may hold any bytes, even endobj, so it is stepped over by
            // length. The length is asked of the snapshot because it may be a reference to another
            // object, which the tokenizer cannot follow.
            QPDFObjectHandle stream = document.getObject(entry.object.first, entry.object.second);
            QPDFObjectHandle length = stream.isStream() ? stream.getDict().getKey("/Length")
                                                        : QPDFObjectHandle::newNull();
            if (!length.isInteger() || length.getIntValue() < 0)
                throw Error(QStringLiteral("o fluxo %1 depois da assinatura não diz o seu "
                                           "comprimento")
                                .arg(objectName(entry.object)));
            const qint64 data = skipEndOfLine(pdf, at);
            if (data == at)
                throw Error(QStringLiteral("o fluxo %1 depois da assinatura está malformado")
                                .arg(objectName(entry.object)));
            at = data + length.getIntValue();
            // With data at 1000 and a length of 50, endstream must be the next word from 1050 on.
            // A length too short or too long lands elsewhere and is refused.
            if (at > revision.section || file.keyword(at) != "endstream")
                throw Error(QStringLiteral("o fluxo %1 depois da assinatura não termina onde "
                                           "o seu comprimento diz")
                                .arg(objectName(entry.object)));
            if (file.keyword(at) != "endobj")
                throw Error(QStringLiteral("o objeto %1 depois da assinatura está malformado")
                                .arg(objectName(entry.object)));
        } else if (after != "endobj") {
            throw Error(QStringLiteral("o objeto %1 depois da assinatura está malformado")
                            .arg(objectName(entry.object)));
        }
        if (at > revision.section)
            throw Error(QStringLiteral("o objeto %1 depois da assinatura invade a tabela de "
                                       "referências")
                            .arg(objectName(entry.object)));
    }
    // Closes the account: only blanks may separate the last object from the table. In a revision
    // without entries at is still the start, so everything before the table must be blank.
    if (skipSpace(pdf, at) != revision.section)
        throw Error(QStringLiteral("há bytes depois da assinatura que não pertencem a nenhum "
                                   "objeto da revisão"));
}

/** A document read by qpdf from the first size bytes of pdf, without repairing anything. */
class Snapshot
{
public:
    Snapshot(const QByteArray &pdf, qint64 size)
        : m_bytes(pdf.left(size))
    {
        m_qpdf.setSuppressWarnings(true);
        // With recovery on, qpdf would rebuild a damaged table by scanning the file and might show
        // objects other than those the table names. Off, it throws and the file is refused.
        m_qpdf.setAttemptRecovery(false);
        m_qpdf.processMemoryFile("pdf", m_bytes.constData(), size_t(m_bytes.size()));
    }
    QPDF &qpdf() { return m_qpdf; }

private:
    // processMemoryFile() reads from this buffer without copying it. The buffer is declared before
    // m_qpdf so that it is destroyed after it.
    QByteArray m_bytes;
    QPDF m_qpdf;
};

/** Adds to objects every indirect object reachable from value, except through skipKey. */
void collectReachable(QPDFObjectHandle value, QSet<ObjectKey> &objects, const char *skipKey = "")
{
    // Uses a list instead of recursion, so deep nesting does not use up the stack. Objects already
    // in the set are not opened again, which ends cycles such as a page and its /Parent.
    QList<QPDFObjectHandle> pending{value};
    bool first = true;
    while (!pending.isEmpty()) {
        QPDFObjectHandle item = pending.takeLast();
        if (item.isIndirect()) {
            if (objects.contains(keyOf(item)))
                continue;
            objects.insert(keyOf(item));
        }
        if (item.isStream())
            item = item.getDict();
        if (item.isDictionary()) {
            for (const auto &[key, entry] : item.getDictAsMap()) {
                // skipKey applies to the starting value alone; the same key deeper down is
                // followed like any other.
                if (!(first && key == skipKey))
                    pending.append(entry);
            }
        } else if (item.isArray()) {
            for (const QPDFObjectHandle &element : item.getArrayAsVector())
                pending.append(element);
        }
        first = false;
    }
}

// References inside the object are compared as written, such as 12 0 R, and not followed: a change
// in object 12 shows when that object is compared itself. Streams are compared by their raw data,
// so the same content compressed differently counts as changed.
bool sameObject(QPDFObjectHandle a, QPDFObjectHandle b)
{
    if (a.isStream() != b.isStream())
        return false;
    if (!a.isStream())
        return a.unparseResolved() == b.unparseResolved();
    if (a.getDict().unparse() != b.getDict().unparse())
        return false;
    const std::shared_ptr<Buffer> first = a.getRawStreamData();
    const std::shared_ptr<Buffer> second = b.getRawStreamData();
    return first->getSize() == second->getSize()
           && std::equal(first->getBuffer(), first->getBuffer() + first->getSize(),
                         second->getBuffer());
}

// A missing or malformed rectangle counts as having no area. So do [0 0 0 0] and [10 10 10 50],
// whose width is zero.
bool zeroArea(QPDFObjectHandle rectangle)
{
    if (!rectangle.isRectangle())
        return true;
    const QPDFObjectHandle::Rectangle r = rectangle.getArrayAsRectangle();
    return r.llx == r.urx || r.lly == r.ury;
}

/** What a later revision may write again or anew, beyond the catalog. */
struct AllowedChanges
{
    // Objects reached from the /DSS of the revision being checked, not from the signed one.
    QSet<ObjectKey> securityStore;
    // For each added timestamp, its field, its signature value and, when the field takes no space
    // on the page, its appearance.
    QSet<ObjectKey> documentTimestamps;
    std::optional<ObjectKey> form; ///< the form dictionary, when an object of its own
};

/** The form may gain document timestamps' fields, invisible ones, and nothing else. */
void checkForm(QPDFObjectHandle signedForm, QPDFObjectHandle form, AllowedChanges &allowed)
{
    // Two documents without a form also match here, null against null. A form that exists on one
    // side only goes on and is refused, so timestamps can be added only to a form the signed
    // document already had.
    if (sameObject(signedForm, form))
        return;
    const Error changed(QStringLiteral("uma revisão depois da assinatura altera o formulário do "
                                       "documento"));
    if (!signedForm.isDictionary() || !form.isDictionary())
        throw changed;
    // The keys of both sides are joined so that additions and removals show up as well: a key
    // absent from one side reads as null there.
    std::set<std::string> keys = signedForm.getKeys();
    keys.merge(form.getKeys());
    for (const std::string &key : keys) {
        if (key != "/Fields" && signedForm.getKey(key).unparse() != form.getKey(key).unparse())
            throw changed;
    }
    std::vector<QPDFObjectHandle> before = signedForm.getKey("/Fields").getArrayAsVector();
    std::vector<QPDFObjectHandle> after = form.getKey("/Fields").getArrayAsVector();
    if (after.size() < before.size())
        throw changed;
    // The signed fields must come first and in the same order. From [5 0 R 6 0 R] to [5 0 R 6 0 R
    // 9 0 R], the first two are compared as references, leaving their contents to checkChanges(),
    // and only 9 0 R is examined as a new field.
    for (size_t i = 0; i < after.size(); ++i) {
        if (i < before.size()) {
            if (before[i].unparse() != after[i].unparse())
                throw changed;
            continue;
        }
        QPDFObjectHandle field = after[i];
        QPDFObjectHandle value = field.getKey("/V");
        const bool timestamp = field.isIndirect() && field.getKey("/FT").isNameAndEquals("/Sig")
                               && !field.hasKey("/Kids") && value.isIndirect()
                               && value.getKey("/Type").isNameAndEquals("/DocTimeStamp");
        if (!timestamp)
            throw Error(QStringLiteral("uma revisão depois da assinatura acrescenta ao formulário "
                                       "um campo que não é carimbo do tempo do documento"));
        allowed.documentTimestamps.insert(keyOf(field));
        allowed.documentTimestamps.insert(keyOf(value));
        QPDFObjectHandle appearance = field.getKey("/AP").getKey("/N");
        // The appearance of a field with a visible area is left out of the allowed set, so
        // checkChanges() refuses the revision that writes it.
        if (appearance.isIndirect() && zeroArea(field.getKey("/Rect")))
            allowed.documentTimestamps.insert(keyOf(appearance));
    }
}

/** The catalog may gain or change its /DSS, and its form document timestamps. */
AllowedChanges checkCatalog(QPDFObjectHandle signedCatalog, QPDFObjectHandle catalog)
{
    AllowedChanges allowed;
    std::set<std::string> keys = signedCatalog.getKeys();
    keys.merge(catalog.getKeys());
    for (const std::string &key : keys) {
        if (key == "/DSS" || key == "/AcroForm")
            continue;
        // An entry that is a reference is compared as one: /Pages must still name the same object,
        // and checkChanges() finds out whether that object was rewritten.
        if (signedCatalog.getKey(key).unparse() != catalog.getKey(key).unparse())
            throw Error(QStringLiteral("uma revisão depois da assinatura altera o catálogo do "
                                       "documento (%1)")
                            .arg(QString::fromStdString(key)));
    }
    QPDFObjectHandle signedForm = signedCatalog.getKey("/AcroForm");
    QPDFObjectHandle form = catalog.getKey("/AcroForm");
    // The form must stay inside the catalog or stay the same numbered object. Moving it would put
    // a new object in its place, which the comparison by number in checkChanges() could not match
    // with the signed one.
    if (signedForm.isIndirect() != form.isIndirect()
        || (form.isIndirect() && keyOf(form) != keyOf(signedForm)))
        throw Error(QStringLiteral("uma revisão depois da assinatura troca o formulário do "
                                   "documento"));
    if (form.isIndirect())
        allowed.form = keyOf(form);
    checkForm(signedForm, form, allowed);
    QPDFObjectHandle store = catalog.getKey("/DSS");
    if (!store.isNull() && !store.isDictionary())
        throw Error(QStringLiteral("o /DSS do catálogo não é um dicionário"));
    // Taken from the later catalog, since the store may be entirely new. A null store contributes
    // nothing.
    collectReachable(store, allowed.securityStore);
    return allowed;
}

/** Every object the revision writes is validation data, a document timestamp or the catalog. */
void checkChanges(QPDF &signedDocument, QPDF &document, const Revision &revision)
{
    QPDFObjectHandle signedTrailer = signedDocument.getTrailer();
    QPDFObjectHandle trailer = document.getTrailer();
    QPDFObjectHandle signedRoot = signedTrailer.getKey("/Root");
    QPDFObjectHandle root = trailer.getKey("/Root");
    // A trailer could otherwise point to a whole new catalog, leaving the signed one untouched but
    // unused.
    if (!root.isIndirect() || !signedRoot.isIndirect() || keyOf(root) != keyOf(signedRoot))
        throw Error(QStringLiteral("uma revisão depois da assinatura troca o catálogo do "
                                   "documento"));
    if (signedTrailer.getKey("/Info").unparse() != trailer.getKey("/Info").unparse())
        throw Error(QStringLiteral("uma revisão depois da assinatura troca as informações do "
                                   "documento"));
    QSet<ObjectKey> signedContent;
    // The signed store is left out so that a later revision may replace its objects. One that is
    // also reached by another path from the catalog still counts as signed content.
    collectReachable(signedRoot, signedContent, "/DSS");
    collectReachable(signedTrailer.getKey("/Info"), signedContent);
    const AllowedChanges allowed = checkCatalog(signedRoot, root);
    QList<ObjectKey> written;
    for (const XrefEntry &entry : revision.entries) {
        const ObjectKey &key = entry.object;
        // The catalog and the form are exempt because checkCatalog() has just compared them key by
        // key. An object rewritten without change is dropped too. A number the signed document
        // lacks reads as null there, so a new object with a value counts as written.
        if (key != keyOf(root) && key != allowed.form
            && !sameObject(signedDocument.getObject(key.first, key.second),
                           document.getObject(key.first, key.second)))
            written.append(key);
    }
    // A change to what was signed is the graver fault, and the one to tell.
    for (const ObjectKey &key : std::as_const(written)) {
        if (signedContent.contains(key))
            throw Error(QStringLiteral("uma revisão depois da assinatura altera o conteúdo "
                                       "assinado (objeto %1)")
                            .arg(objectName(key)));
    }
    for (const ObjectKey &key : std::as_const(written)) {
        if (!allowed.securityStore.contains(key) && !allowed.documentTimestamps.contains(key))
            throw Error(QStringLiteral("uma revisão depois da assinatura acrescenta o objeto "
                                       "%1, que não é dado de validação")
                            .arg(objectName(key)));
    }
}

/** The revisions from signedEnd to the end of the file, in the order they were written. */
QList<Revision> laterRevisions(PdfBytes &file, qint64 signedEnd)
{
    const QByteArray &pdf = file.bytes();
    // The table that closes the signed part is where the walk back must arrive.
    const qint64 signedSection = lastStartXref(pdf.left(signedEnd));
    if (signedSection < 0)
        throw Error(QStringLiteral("a parte assinada não termina numa revisão completa"));
    qint64 section = lastStartXref(pdf);
    if (section < 0)
        throw Error(QStringLiteral("o arquivo não termina numa tabela de referências (há bytes "
                                   "depois do último %%EOF)"));
    QList<Revision> revisions;
    // With signedEnd at 1000, the signed table at 900 and a final startxref of 3000, a /Prev of
    // 2000 and then of 900 yields the tables 3000 and 2000. A /Prev of 400 would be refused for
    // landing in the signed part at another place.
    while (section != signedSection) {
        if (section < signedEnd)
            throw Error(QStringLiteral("uma tabela de referências depois da assinatura aponta "
                                       "para dentro da parte assinada"));
        // Offsets must fall at every step, which also guarantees the loop ends: a /Prev that
        // returned to a table already read would have to rise or stand still.
        if (!revisions.isEmpty() && section >= revisions.constLast().section)
            throw Error(QStringLiteral("as revisões depois da assinatura não estão em ordem"));
        Revision revision = readSection(file, section);
        // A provisional start, correct for the oldest revision. Reading an older one then sets the
        // start of the newer one before it in the list, so that no gap is left between the two.
        revision.start = signedEnd;
        if (!revisions.isEmpty())
            revisions.last().start = revision.end;
        section = revision.previous;
        revisions.append(revision);
    }
    // Reached when the file ends with a startxref naming the signed table itself, although bytes
    // follow the signed part.
    if (revisions.isEmpty())
        throw Error(QStringLiteral("há bytes depois da assinatura que não são uma revisão"));
    std::reverse(revisions.begin(), revisions.end());
    if (revisions.constLast().end != pdf.size())
        throw Error(QStringLiteral("há bytes depois do último %%EOF"));
    return revisions;
}

} // namespace

RevisionsAfterSignature revisionsAfterSignature(const QByteArray &pdf, qint64 signedEnd)
{
    // A signature that reaches the end of the file leaves nothing to judge, so the document is not
    // even parsed.
    if (signedEnd == pdf.size())
        return {true, {}};
    if (signedEnd <= 0 || signedEnd > pdf.size())
        return {false, QStringLiteral("a assinatura não diz onde termina no arquivo")};
    try {
        PdfBytes file(pdf);
        QList<Revision> revisions = laterRevisions(file, signedEnd);
        // Every revision is compared with the signed document and not with the one before it, so
        // changes spread over several revisions are still measured against what was signed.
        Snapshot signedDocument(pdf, signedEnd);
        for (Revision &revision : revisions) {
            // Cut at the end of this revision, so that objects read as they stood then, before
            // later revisions replaced them.
            Snapshot document(pdf, revision.end);
            // The layout comes first: it ties the entries to real bytes, and checkChanges() relies
            // on those entries to know what was written.
            checkLayout(file, revision, document.qpdf(), signedEnd);
            checkChanges(signedDocument.qpdf(), document.qpdf(), revision);
        }
        return {true, {}};
    } catch (const Error &error) {
        return {false, error.message()};
    } catch (const std::exception &) {
        return {false, QStringLiteral("uma revisão depois da assinatura não pôde ser lida como "
                                      "PDF")};
    }
}

// A document without a store and one that qpdf cannot read both give empty lists, so the caller
// cannot tell them apart here.
DocumentSecurityStore documentSecurityStore(const QByteArray &pdf)
{
    DocumentSecurityStore store;
    try {
        Snapshot document(pdf, pdf.size());
        QPDFObjectHandle dss = document.qpdf().getRoot().getKey("/DSS");
        if (!dss.isDictionary())
            return store;
        const auto streams = [&dss](const char *key) {
            QList<QByteArray> items;
            for (QPDFObjectHandle item : dss.getKey(key).getArrayAsVector()) {
                if (!item.isStream())
                    continue;
                // Undoes general compression such as Flate, so the lists hold the certificates,
                // lists and responses themselves. An exception in any stream discards the whole
                // store, not just that item.
                const std::shared_ptr<Buffer> data = item.getStreamData(qpdf_dl_generalized);
                items.append(QByteArray(reinterpret_cast<const char *>(data->getBuffer()),
                                        qsizetype(data->getSize())));
            }
            return items;
        };
        store.certificates = streams("/Certs");
        store.crls = streams("/CRLs");
        store.ocspResponses = streams("/OCSPs");
    } catch (const std::exception &) {
        return {};
    }
    return store;
}

// Goes through the form level by level, so fields listed directly in /Fields come before their
// children. The name is the field's own /T, without those of its parents.
QList<DocumentTimestampField> documentTimestampFields(const QByteArray &pdf)
{
    QList<DocumentTimestampField> fields;
    try {
        Snapshot document(pdf, pdf.size());
        QList<QPDFObjectHandle> pending;
        for (QPDFObjectHandle field :
             document.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields").getArrayAsVector())
            pending.append(field);
        QSet<ObjectKey> seen;
        while (!pending.isEmpty()) {
            QPDFObjectHandle field = pending.takeFirst();
            // Guards against a /Kids that leads back to a field already visited. A direct field
            // also leaves the key 0 0 in the set, but the set is consulted only for indirect ones.
            if (!field.isDictionary() || (field.isIndirect() && seen.contains(keyOf(field))))
                continue;
            seen.insert(keyOf(field));
            for (QPDFObjectHandle kid : field.getKey("/Kids").getArrayAsVector())
                pending.append(kid);
            QPDFObjectHandle value = field.getKey("/V");
            // Either mark is enough, the type or the subfilter, which is looser than checkForm(),
            // where the type is required.
            if (!value.isDictionary()
                || !(value.getKey("/Type").isNameAndEquals("/DocTimeStamp")
                     || value.getKey("/SubFilter").isNameAndEquals("/ETSI.RFC3161")))
                continue;
            DocumentTimestampField timestamp;
            timestamp.name = QString::fromStdString(field.getKey("/T").getUTF8Value());
            for (QPDFObjectHandle number : value.getKey("/ByteRange").getArrayAsVector())
                timestamp.byteRange.append(number.isInteger() ? number.getIntValue() : -1);
            // The token is the whole decoded string, including any padding after the DER; it stays
            // empty when /Contents is not a string.
            if (value.getKey("/Contents").isString())
                timestamp.token
                    = QByteArray::fromStdString(value.getKey("/Contents").getStringValue());
            fields.append(timestamp);
        }
    } catch (const std::exception &) {
        return {};
    }
    return fields;
}

} // namespace ntr
