/*
 * Caches shaped lines by font, width and text, in a main store and a smaller one for the latest
 * texts, each with its own byte budget. While counting, each request for a text in the main store
 * raises what its entry is owed; afterwards each request lowers it, and the entry goes when
 * nothing is owed. The counting pass therefore has to come before the building pass.
 */
#include "platform/report/shapedtexts.h"

namespace ntr {

void ShapedTexts::clear()
{
    m_entries.clear();
    m_bytes = 0;
    m_latest.clear();
    m_latestOrder.clear();
    m_latestBytes = 0;
    m_counted = false;
}

ShapedLine ShapedTexts::line(int fontIndex, const QString &text)
{
    return get({fontIndex, -1, text},
               [&] {
                   return QList<ShapedLine>{
                       m_fonts.shaper().line(m_fonts.at(fontIndex).font, text)};
               })
        .constFirst();
}

QList<ShapedLine> ShapedTexts::wrap(int fontIndex, const QString &text, double width)
{
    return get({fontIndex, width, text},
               [&] { return m_fonts.shaper().wrap(m_fonts.at(fontIndex).font, text, width); });
}

template<typename Shape>
QList<ShapedLine> ShapedTexts::get(const Key &key, Shape shape)
{
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        // Taken as a value, because the entry may be erased before the return.
        const QList<ShapedLine> lines = it->packed ? it->packed->unpack() : it->lines;
        // A text that repeats on page after page, or that the building pass asks for again:
        // kept as it is drawn, so that the pages share its glyphs.
        const bool again = m_counting ? it->owed + 1 >= kAsksToUnpack : it->owed > 1;
        // While counting, the fourth request unpacks the entry. Afterwards an entry owed a single
        // request stays packed, as this request erases it.
        if (it->packed && again) {
            it->packed.reset();
            it->lines = lines;
            m_bytes -= it->bytes;
            it->bytes = size(key, lines);
            m_bytes += it->bytes;
        }
        if (m_counting) {
            // A text counted twice is owed 2, and the second request of the building pass erases
            // it. An entry stored without a counting pass is owed 0 and stays until clear().
            ++it->owed;
        } else if (it->owed > 0 && --it->owed == 0) {
            m_bytes -= it->bytes;
            m_entries.erase(it);
        }
        return lines;
    }
    // A hit does not renew the text's place in the queue: the oldest inserted leaves first,
    // however recently it was used.
    if (const auto latest = m_latest.constFind(key); latest != m_latest.cend())
        return latest->lines;
    QList<ShapedLine> lines = shape();
    const qsizetype bytes = size(key, lines);
    if (m_counting) {
        if (std::optional<internal::PackedLines> packed = internal::PackedLines::pack(lines)) {
            const qsizetype packedBytes = entryBytes(key) + packed->bytes();
            if (m_bytes + packedBytes <= kBudgetBytes) {
                m_entries.insert(key, {{}, std::move(packed), packedBytes, 1});
                m_bytes += packedBytes;
                return lines;
            }
        }
    }
    // After counting, the building pass only ever asks again for what it shaped a page or two
    // before.
    if ((m_counting || !m_counted) && m_bytes + bytes <= kBudgetBytes) {
        m_entries.insert(key, {lines, {}, bytes, m_counting ? 1 : 0});
        m_bytes += bytes;
    } else {
        keepLatest(key, lines, bytes);
    }
    return lines;
}

void ShapedTexts::keepLatest(const Key &key, const QList<ShapedLine> &lines, qsizetype bytes)
{
    // A text larger than the whole budget is not kept; without this check the loop below would
    // empty the queue and still call front() on it.
    if (bytes > kLatestBudgetBytes)
        return;
    while (m_latestBytes + bytes > kLatestBudgetBytes) {
        m_latestBytes -= m_latest.take(m_latestOrder.front()).bytes;
        m_latestOrder.pop_front();
    }
    // get() comes here only after missing the key in m_latest, so a key is queued once and the
    // queue and the hash hold the same keys.
    m_latest.insert(key, {lines, {}, bytes, 0});
    m_latestOrder.push_back(key);
    m_latestBytes += bytes;
}

qsizetype ShapedTexts::entryBytes(const Key &key)
{
    // A hash node and its key.
    constexpr qsizetype kEntryOverhead = 64 + sizeof(Key) + sizeof(Entry);
    return kEntryOverhead + key.text.size() * qsizetype(sizeof(QChar));
}

qsizetype ShapedTexts::size(const Key &key, const QList<ShapedLine> &lines)
{
    // The private data and list headers of a glyph run.
    constexpr qsizetype kGlyphRunOverhead = 128;
    qsizetype bytes = entryBytes(key);
    for (const ShapedLine &line : lines) {
        bytes += sizeof(ShapedLine) + line.text.size() * qsizetype(sizeof(QChar));
        for (const QGlyphRun &run : line.glyphs)
            bytes += kGlyphRunOverhead
                     + run.glyphIndexes().size() * qsizetype(sizeof(quint32) + sizeof(QPointF));
    }
    return bytes;
}

} // namespace ntr
