#include "platform/data/fieldnameindex_p.h"

#include <QChar>

#include <bit>

namespace ntr::internal {

namespace {

/** FNV-1a over the case-folded code points, so names that compare equal hash alike. */
size_t foldedHash(QStringView name)
{
    size_t hash = 14695981039346656037ull;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t point = name[i].unicode();
        if (point >= u'A' && point <= u'Z') {
            point += u'a' - u'A';
        } else if (point >= 0x80) {
            if (QChar::isHighSurrogate(point) && i + 1 < name.size()
                && name[i + 1].isLowSurrogate())
                point = QChar::surrogateToUcs4(char16_t(point), name[++i].unicode());
            point = QChar::toCaseFolded(point);
        }
        hash = (hash ^ point) * 1099511628211ull;
    }
    return hash;
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

void FieldNameIndex::rebuild(const FieldDefs &defs)
{
    // At most half full, so a probe meets an empty slot soon.
    const size_t size = std::bit_ceil(size_t(defs.size()) * 2 + 2);
    m_slots.assign(size, 0);
    m_mask = size - 1;
    for (int i = 0; i < int(defs.size()); ++i) {
        size_t slot = foldedHash(defs.at(i).name) & m_mask;
        bool taken = false;
        for (; m_slots[slot] != 0; slot = (slot + 1) & m_mask) {
            if (sameName(defs.at(m_slots[slot] - 1).name, defs.at(i).name)) {
                taken = true; // a later twin: the first of the name is the one found
                break;
            }
        }
        if (!taken)
            m_slots[slot] = i + 1;
    }
}

int FieldNameIndex::indexOf(const FieldDefs &defs, QStringView name) const
{
    if (m_slots.empty())
        return -1;
    for (size_t slot = foldedHash(name) & m_mask; m_slots[slot] != 0; slot = (slot + 1) & m_mask) {
        const int index = m_slots[slot] - 1;
        if (sameName(defs.at(index).name, name))
            return index;
    }
    return -1;
}

} // namespace ntr::internal
