#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/fonttable.h"
#include "platform/report/packedlines_p.h"
#include "platform/report/textshaper.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <optional>

namespace ntr {

/**
 * The texts shaped in one fill, so that the pass that counts pages and the pass that builds
 * them shape each text once, and a text repeated on every page is shaped once in all. What
 * the counting pass shaped is let go once the second pass has asked for it as often; unless it
 * repeats on many pages it is held packed, in about half the memory. Beyond a
 * budget of memory, and for what the building pass shapes after a counting pass (such as the
 * page numbers), texts go to a small store of the latest ones instead, which the oldest leave
 * first: a text repeated on the next pages is still shaped once, and memory stays bounded
 * whatever the page count.
 */
class NTRPLATFORM_EXPORT ShapedTexts
{
public:
    explicit ShapedTexts(const FontTable &fonts)
        : m_fonts(fonts)
    {}

    /** While counting, what is asked for is asked for again by the next pass. */
    void setCounting(bool counting)
    {
        m_counting = counting;
        m_counted = m_counted || counting;
    }

    void clear();

    ShapedLine line(int fontIndex, const QString &text);
    QList<ShapedLine> wrap(int fontIndex, const QString &text, double width);

    /** How many shaped texts are kept now. */
    qsizetype heldCount() const { return m_entries.size() + m_latest.size(); }

private:
    /** What the shaped texts of a long report may hold at most. */
    static constexpr qsizetype kBudgetBytes = 64 << 20;
    /**
     * Times the counting pass asks for a text before it is kept unpacked: a cell's text is
     * asked for twice a pass, for the row's height and for its lines.
     */
    static constexpr int kAsksToUnpack = 4;
    /** What the store of the latest texts holds at most. */
    static constexpr qsizetype kLatestBudgetBytes = 8 << 20;

    struct Key
    {
        int fontIndex;
        double width; ///< mm; -1: on one line
        QString text;
        bool operator==(const Key &) const = default;
        friend size_t qHash(const Key &key, size_t seed)
        {
            return qHashMulti(seed, key.fontIndex, key.width, key.text);
        }
    };

    struct Entry
    {
        QList<ShapedLine> lines;
        std::optional<internal::PackedLines> packed; ///< instead of lines when set
        qsizetype bytes = 0;
        int owed = 0; ///< times the counting pass asked that the next has not yet
    };

    template<typename Shape>
    QList<ShapedLine> get(const Key &key, Shape shape);
    void keepLatest(const Key &key, const QList<ShapedLine> &lines, qsizetype bytes);

    /** About what an entry takes in memory. */
    static qsizetype size(const Key &key, const QList<ShapedLine> &lines);
    static qsizetype entryBytes(const Key &key);

    const FontTable &m_fonts;
    QHash<Key, Entry> m_entries;
    qsizetype m_bytes = 0;
    QHash<Key, Entry> m_latest;
    std::deque<Key> m_latestOrder; ///< oldest first
    qsizetype m_latestBytes = 0;
    bool m_counting = false;
    bool m_counted = false; ///< a counting pass ran in this fill
};

} // namespace ntr
