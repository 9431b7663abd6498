#pragma once

#include "platform/ntrplatform_export.h"
#include "platform/report/reportlayout.h"
#include "platform/report/textshaper.h"

#include <QFont>
#include <QFontMetricsF>
#include <QList>

namespace ntr {

/** The fonts of a report, shared by index, with their metrics in mm. */
class NTRPLATFORM_EXPORT FontTable
{
public:
    struct Entry
    {
        FontSpec spec;
        QFont font;
        QFontMetricsF metrics; ///< in glyph dots
        double ascent;
        double descent;
        double lineHeight;
    };

    FontTable();

    /** The index of spec's font, added on first use. */
    int indexOf(const FontSpec &spec);

    const Entry &at(int index) const { return m_entries.at(index); }
    /** Every font added so far, by index: what a filled page's runs refer to. */
    const QList<QFont> &fonts() const { return m_fonts; }
    const TextShaper &shaper() const { return m_shaper; }

private:
    TextShaper m_shaper;
    QList<Entry> m_entries;
    QList<QFont> m_fonts;
};

} // namespace ntr
