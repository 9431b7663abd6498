/*
 * Gathers what the text runs show of one font and writes it as a composite font with a subset
 * program. The constructor reads the widths from the font's tables, use records a run's glyphs and
 * the text each stands for, and giveCode hands out the codes, short ones first. From that shared
 * state write derives the subset, the widths and /CIDSet by used glyph, and both CMaps by code. It
 * must therefore come after the last run, and a glyph that gets a code must also have gone through
 * use, or the program could lack it.
 */
#include "platform/pdf/pdffont.h"

#include "platform/core/errors.h"
#include "platform/pdf/pdffile.h"
#include "platform/pdf/pdfsyntax.h"

#include <QHash>

#include <hb-subset.h>

#include <cmath>
#include <memory>

namespace ntr {

namespace {

// Font tables are big-endian: the bytes 01 F4 read as 500. A read past the end gives 0, so a
// missing or short table acts as one full of zeros, and callers guard only where 0 would hurt.
quint16 u16(const QByteArray &table, qsizetype at)
{
    if (at + 2 > table.size())
        return 0;
    return quint16((quint8(table[at]) << 8) | quint8(table[at + 1]));
}

// The same two bytes as a signed number: FF 38 is -200, as for a descent below the baseline.
qint16 s16(const QByteArray &table, qsizetype at)
{
    return qint16(u16(table, at));
}

/** The PostScript name (name id 6), from a Windows Unicode or a Macintosh Roman record. */
QByteArray postscriptName(const QByteArray &name)
{
    const int count = u16(name, 2);
    const int strings = u16(name, 4);
    // Records of 12 bytes follow a 6-byte header; each holds the platform at 0, the name id at 6,
    // the length at 8 and the offset into the string area at 10. The first record that leaves any
    // usable text wins.
    for (int i = 0; i < count; ++i) {
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (u16(name, record + 6) != 6)
            continue;
        const int platform = u16(name, record);
        const qsizetype length = u16(name, record + 8);
        const qsizetype at = strings + u16(name, record + 10);
        // A record that points outside the table is passed over, which also keeps the byte reads
        // below in bounds.
        if (at + length > name.size())
            continue;
        QByteArray text;
        // Platform 3 stores two bytes a character. Others are read byte by byte; the zero high
        // bytes of a two-byte ASCII name then fall to the printable test.
        for (qsizetype c = 0; c < length; c += platform == 3 ? 2 : 1) {
            const quint16 code = platform == 3 ? u16(name, at + c) : quint8(name[at + c]);
            // A PDF name is printable ASCII without delimiters.
            if (code > 0x20 && code < 0x7F && !QByteArray("()<>[]{}/%#").contains(char(code)))
                text += char(code);
        }
        if (!text.isEmpty())
            return text;
    }
    return {};
}

/** Six capital letters from the glyph set, so that different subsets have different names. */
QByteArray subsetTag(const QList<bool> &used, const QByteArray &name)
{
    size_t hash = qHash(name);
    for (qsizetype glyph = 0; glyph < used.size(); ++glyph) {
        if (used[glyph])
            hash = hash * 31 + size_t(glyph);
    }
    QByteArray tag(6, 'A');
    // The hash is read as base-26 digits, lowest first: 27 gives B, then B, then four times A.
    for (char &letter : tag) {
        letter = char('A' + hash % 26);
        hash /= 26;
    }
    return tag;
}

/**
 * The tables an embedded TrueType program needs to draw its glyphs; substitution and
 * positioning tables are left out, as the glyphs arrive already shaped.
 */
constexpr const char *kTables[] = {"head", "hhea", "hmtx", "maxp", "loca", "glyf", "cvt ",
                                   "fpgm", "prep", "OS/2", "name", "post", "gasp"};

/** A CMap program: its header, the font's two code space ranges, then mappings. */
QByteArray cmapProgram(const QByteArray &registryOrdering,
                       const QByteArray &name,
                       int type,
                       const QByteArray &mappings)
{
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering ("
           + registryOrdering + ") /Supplement 0 >> def\n/CMapName /" + name + " def\n/CMapType "
           + QByteArray::number(type)
           + " def\n/WMode 0 def\n"
             "2 begincodespacerange\n<00> <EF>\n<F000> <FFFF>\nendcodespacerange\n"
           + mappings + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

/** entries in blocks of at most 100, as CMaps want them, each block opened by kind. */
QByteArray cmapBlocks(const QList<QByteArray> &entries, const char *kind)
{
    constexpr qsizetype kBlock = 100;
    QByteArray blocks;
    // 250 entries make blocks of 100, 100 and 50; mid stops at the end of the list. No entries
    // give no block at all.
    for (qsizetype first = 0; first < entries.size(); first += kBlock) {
        const QList<QByteArray> block = entries.mid(first, kBlock);
        blocks += QByteArray::number(block.size()) + " begin" + kind + '\n' + block.join() + "end"
                  + kind + '\n';
    }
    return blocks;
}

} // namespace

// Both tables are needed: glyf holds the outlines and loca tells where each one starts.
bool PdfFont::embeddable(const QRawFont &font)
{
    return !font.fontTable("glyf").isEmpty() && !font.fontTable("loca").isEmpty();
}

PdfFont::PdfFont(const QRawFont &font, int objectNumber, int index)
    : m_font(font)
    , m_objectNumber(objectNumber)
    , m_resourceName("/F" + QByteArray::number(index))
{
    const QByteArray head = font.fontTable("head");
    // The lower bound keeps the divisions by m_unitsPerEm valid when head is missing and reads as
    // 0.
    m_unitsPerEm = std::max(16, int(u16(head, 18)));
    m_postscriptName = postscriptName(font.fontTable("name"));
    if (m_postscriptName.isEmpty())
        m_postscriptName = font.familyName().remove(u' ').toLatin1();
    const int glyphs = u16(font.fontTable("maxp"), 4);
    // hmtx may hold fewer advances than there are glyphs; the glyphs beyond share the last one.
    // With 3 metrics, glyph 10 reads entry 2. At least 1, so that the index cannot become -1.
    const int metrics = std::max(1, int(u16(font.fontTable("hhea"), 34)));
    const QByteArray hmtx = font.fontTable("hmtx");
    m_glyphs.resize(glyphs);
    for (int glyph = 0; glyph < glyphs; ++glyph) {
        const double advance = u16(hmtx, 4 * qsizetype(std::min(glyph, metrics - 1)));
        // Thousandths of an em, kept to three decimals: an advance of 1229 in an em of 2048 is
        // 600.098.
        m_glyphs[glyph].width = std::round(advance * 1000 * 1000 / m_unitsPerEm) / 1000;
    }
    m_used.resize(glyphs);
    m_texts.resize(glyphs);
    m_codeOfGlyph.fill(kNoCode, glyphs);
    if (glyphs > 0)
        m_used[0] = true; // .notdef is always in the program
}

// A run is studied only if it has a glyph whose text is still unknown. learn marks a glyph as used
// before it gives it text, so a run passed over here has nothing left to add. One call covers the
// whole run, hence the return.
void PdfFont::use(std::span<const quint32> glyphs, const QString &text)
{
    for (const quint32 glyph : glyphs) {
        if (glyph < m_glyphs.size() && !m_glyphs[glyph].hasText) {
            learn(glyphs, text);
            return;
        }
    }
}

// Pairs glyphs with characters by walking both in order. Each character is first mapped to the
// glyph the font gives it on its own; a glyph found among those takes that character, any other
// takes a stretch of characters. For "fim" shaped as a ligature and m, the ligature is not found,
// so it takes what comes before m, "fi", and m then matches itself.
void PdfFont::learn(std::span<const quint32> glyphs, const QString &text)
{
    QStringList characters;
    QList<quint32> mapped;
    for (const char32_t code : text.toUcs4()) {
        characters.append(QString::fromUcs4(&code, 1));
        // A character the font has no glyph for counts as glyph 0.
        mapped.append(m_font.glyphIndexesForString(characters.last()).value(0));
    }
    const qsizetype count = characters.size();
    qsizetype next = 0;
    const qsizetype glyphCount = qsizetype(glyphs.size());
    for (qsizetype i = 0; i < glyphCount; ++i) {
        const quint32 glyph = glyphs[size_t(i)];
        if (glyph >= quint32(m_used.size()))
            continue;
        m_used[glyph] = true;
        // The search starts after the characters already taken, so that repeated letters pair up
        // in order.
        const qsizetype found = mapped.indexOf(glyph, next);
        QString shown;
        if (found >= 0) {
            shown = characters[found];
            next = found + 1;
        } else if (next < count) {
            // The glyph stands for the characters up to where the next glyph's begin.
            qsizetype end
                = i + 1 < glyphCount ? mapped.indexOf(glyphs[size_t(i) + 1], next + 1) : count;
            // The next glyph matches no later character either, so this one takes a single
            // character and leaves the rest. The last glyph of a run takes all that remain.
            if (end < 0)
                end = next + 1;
            for (; next < end; ++next)
                shown += characters[next];
        }
        // The first text found for a glyph stays. The walk above still runs for known glyphs, as
        // it moves next on for those after them.
        if (m_texts[glyph].isEmpty()) {
            m_texts[glyph] = shown;
            m_glyphs[glyph].hasText = !shown.isEmpty();
        }
    }
}

// Each HarfBuzz object is released as soon as the next one holds what it needs, and before any
// throw, so a failure leaks nothing.
QByteArray PdfFont::subsetProgram() const
{
    auto failed = [this] {
        return Error(QStringLiteral("Não foi possível incorporar a fonte '%1' ao PDF.")
                         .arg(m_font.familyName()));
    };
    // The face is put together from the font's tables, as Qt holds them: no file is read.
    hb_face_t *builder = hb_face_builder_create();
    for (const char *tag : kTables) {
        const QByteArray table = m_font.fontTable(tag);
        if (table.isEmpty())
            continue;
        // Duplicated because table goes away at the end of this pass, while the builder keeps the
        // blob until the whole font is put together.
        hb_blob_t *blob = hb_blob_create(table.constData(), uint(table.size()),
                                         HB_MEMORY_MODE_DUPLICATE, nullptr, nullptr);
        hb_face_builder_add_table(builder, HB_TAG(tag[0], tag[1], tag[2], tag[3]), blob);
        hb_blob_destroy(blob);
    }
    hb_blob_t *whole = hb_face_reference_blob(builder);
    hb_face_destroy(builder);
    hb_face_t *face = hb_face_create(whole, 0);
    hb_blob_destroy(whole);

    hb_subset_input_t *input = hb_subset_input_create_or_fail();
    if (!input) {
        hb_face_destroy(face);
        throw failed();
    }
    // Glyph ids stay as they were. The encoding CMap, /W, /CIDSet and the identity /CIDToGIDMap
    // all use the original ids and would point at wrong glyphs if the subset were renumbered.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    hb_set_t *glyphSet = hb_subset_input_glyph_set(input);
    for (qsizetype glyph = 0; glyph < m_used.size(); ++glyph) {
        if (m_used[glyph])
            hb_set_add(glyphSet, hb_codepoint_t(glyph));
    }
    hb_face_t *subset = hb_subset_or_fail(face, input);
    hb_subset_input_destroy(input);
    hb_face_destroy(face);
    if (!subset)
        throw failed();
    hb_blob_t *blob = hb_face_reference_blob(subset);
    hb_face_destroy(subset);
    unsigned int length = 0;
    const char *data = hb_blob_get_data(blob, &length);
    // Copies the bytes, as data belongs to the blob released next.
    const QByteArray program(data, qsizetype(length));
    hb_blob_destroy(blob);
    if (program.isEmpty())
        throw failed();
    return program;
}

// Codes go out in order of first request: one byte for the first kOneByteCodes glyphs, then two
// bytes from 0xF000 to 0xFFFF. The glyph must be within the font and have no code yet, as a second
// call would spend another one. When the codes run out it throws before changing anything.
const PdfFont::Glyph &PdfFont::giveCode(quint32 glyph)
{
    const qsizetype count = m_glyphOfCode.size();
    constexpr qsizetype kTwoByteCodes = 0x1000;
    if (count >= kOneByteCodes + kTwoByteCodes)
        throw Error(QStringLiteral("O texto usa mais glifos da fonte '%1' do que um PDF desta "
                                   "versão comporta (%2). Divida o relatório ou use outra fonte.")
                        .arg(m_font.familyName())
                        .arg(kOneByteCodes + kTwoByteCodes));
    const quint16 code
        = count < kOneByteCodes ? quint16(count) : quint16(0xF000 + (count - kOneByteCodes));
    m_glyphOfCode.append(glyph);
    m_codeOfGlyph[glyph] = code;
    Glyph &given = m_glyphs[glyph];
    // The code is kept as the bytes that go inside a literal string, high byte first. Its length
    // is measured from where the writing ended, not assumed from the size of the code.
    char *end = code < kOneByteCodes
                    ? writePdfLiteralByte(given.code, char(code))
                    : writePdfLiteralByte(writePdfLiteralByte(given.code, char(code >> 8)),
                                          char(code & 0xFF));
    given.codeLength = quint8(end - given.code);
    return given;
}

// The digits must match the length of the code in the text: 0x41 becomes <41>, while a code from
// 0xF000 on keeps all four digits.
QByteArray PdfFont::codeHex(quint16 code) const
{
    QByteArray hex;
    appendPdfHex4(hex, code);
    return '<' + (code < kOneByteCodes ? hex.right(2) : hex) + '>';
}

// Maps each code to its glyph id, which serves as the CID: glyph 68 with code 3 gives "<03> 68".
QByteArray PdfFont::encodingCMap(const QByteArray &name) const
{
    QList<QByteArray> entries;
    for (qsizetype index = 0; index < m_glyphOfCode.size(); ++index)
        entries.append(codeHex(m_codeOfGlyph[m_glyphOfCode[index]]) + ' '
                       + QByteArray::number(m_glyphOfCode[index]) + '\n');
    return cmapProgram("Identity", name, 1, cmapBlocks(entries, "cidchar"));
}

QByteArray PdfFont::toUnicode() const
{
    QList<QByteArray> entries;
    // A glyph without known text gets no entry. The text goes out as UTF-16 units, so a ligature
    // at code 5 that stands for "fi" gives "<05> <00660069>", and a character beyond the first
    // plane gives two units.
    for (const quint32 glyph : m_glyphOfCode) {
        const QString &text = m_texts[glyph];
        if (text.isEmpty())
            continue;
        QByteArray entry = codeHex(m_codeOfGlyph[glyph]) + " <";
        for (const QChar c : text)
            appendPdfHex4(entry, c.unicode());
        entries.append(entry + ">\n");
    }
    return cmapProgram("UCS", "Adobe-Identity-UCS", 2, cmapBlocks(entries, "bfchar"));
}

void PdfFont::write(PdfFile &file) const
{
    const QByteArray tag = subsetTag(m_used, m_postscriptName);
    const QByteArray name = '/' + tag + '+' + m_postscriptName;
    const QByteArray cmapName = "NTR-" + tag + '-' + m_resourceName.mid(1);
    // Reserved ahead so that the dictionaries can refer to objects that come later. Each of these
    // must be written below, or the revision cannot be closed.
    const int encoding = file.reserve();
    const int cidFont = file.reserve();
    const int descriptor = file.reserve();
    const int program = file.reserve();
    const int cidSet = file.reserve();
    const int unicode = file.reserve();

    file.writeObject(m_objectNumber, "<< /Type /Font /Subtype /Type0 /BaseFont " + name
                                         + " /Encoding " + pdfReference(encoding)
                                         + " /DescendantFonts [" + QByteArray::number(cidFont)
                                         + " 0 R] /ToUnicode " + QByteArray::number(unicode)
                                         + " 0 R >>");

    file.writeStream(encoding,
                     " /Type /CMap /CMapName /" + cmapName
                         + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                           "/Supplement 0 >> /WMode 0",
                     encodingCMap(cmapName));

    // Widths of the glyphs shown, consecutive ones in one list.
    QByteArray widths = "[";
    // Not -1, or glyph 0 would look like the continuation of a list that was never opened. Glyphs
    // 0, 3 and 4 with widths 500, 600 and 610 give "[0 [500] 3 [600 610]]".
    qsizetype last = -2;
    for (qsizetype glyph = 0; glyph < m_used.size(); ++glyph) {
        if (!m_used[glyph])
            continue;
        if (glyph != last + 1) {
            if (last >= 0)
                widths += "] ";
            widths += QByteArray::number(glyph) + " [";
        } else {
            widths += ' ';
        }
        appendPdfNumber(widths, m_glyphs[glyph].width);
        last = glyph;
    }
    widths += last >= 0 ? "]]" : "]";
    file.writeObject(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name
                                  + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                    "/Supplement 0 >> /FontDescriptor "
                                  + QByteArray::number(descriptor)
                                  + " 0 R /CIDToGIDMap /Identity /W " + widths + " >>");

    const QByteArray head = m_font.fontTable("head");
    const QByteArray hhea = m_font.fontTable("hhea");
    const QByteArray os2 = m_font.fontTable("OS/2");
    const QByteArray post = m_font.fontTable("post");
    // Font units to whole thousandths of an em: 1900 in an em of 2048 is 928.
    auto em = [this](double units) {
        QByteArray out;
        appendPdfNumber(out, std::round(units * 1000 / m_unitsPerEm));
        return out;
    };
    const int ascent = s16(hhea, 4);
    // A 16.16 fixed-point number: the signed whole part plus an unsigned fraction, so -12.5 is
    // stored as -13 and 0x8000.
    const double italic = s16(post, 4) + u16(post, 6) / 65536.0;
    QByteArray italicAngle;
    appendPdfNumber(italicAngle, italic);
    // OS/2 has a capital height only from version 2 on; an older or missing table falls back to
    // the ascent.
    const int capHeight = u16(os2, 0) >= 2 ? s16(os2, 88) : ascent;
    file.writeObject(descriptor,
                     "<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox ["
                         + em(s16(head, 36)) + ' ' + em(s16(head, 38)) + ' ' + em(s16(head, 40))
                         + ' ' + em(s16(head, 42)) + "] /ItalicAngle " + italicAngle + " /Ascent "
                         + em(ascent) + " /Descent " + em(s16(hhea, 6)) + " /CapHeight "
                         + em(capHeight) + " /StemV 80 /FontFile2 " + QByteArray::number(program)
                         + " 0 R /CIDSet " + QByteArray::number(cidSet) + " 0 R >>");
    const QByteArray subset = subsetProgram();
    // /Length1 is the size of the program before compression, while writeStream adds the
    // compressed /Length.
    file.writeStream(program, " /Length1 " + QByteArray::number(subset.size()), subset);

    // One bit a CID, the first in the high bit, set for each glyph in the program.
    QByteArray bits((m_used.size() + 7) / 8, '\0');
    for (qsizetype glyph = 0; glyph < m_used.size(); ++glyph) {
        // Glyph 10 sets bit 0x20 of byte 1.
        if (m_used[glyph])
            bits[glyph / 8] = char(quint8(bits[glyph / 8]) | (0x80 >> (glyph % 8)));
    }
    // Trailing zero bytes say nothing and are dropped, but one byte is kept.
    while (bits.size() > 1 && bits.endsWith('\0'))
        bits.chop(1);
    file.writeStream(cidSet, QByteArray(), bits);
    file.writeStream(unicode, QByteArray(), toUnicode());
}

} // namespace ntr
