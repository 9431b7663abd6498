#include "platform/report/fonttable.h"

namespace ntr {

// Out of line, so that users of the table need nothing of the shaper's own.
FontTable::FontTable() = default;

int FontTable::indexOf(const FontSpec &spec)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).spec == spec)
            return int(i);
    }
    QFont font(spec.family);
    font.setPointSizeF(spec.pointSize);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    // Shaped at a high resolution and drawn scaled, so hinting would only distort.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    const QFontMetricsF metrics = m_shaper.metrics(font);
    m_entries.append({spec, font, metrics, metrics.ascent() * kMmPerGlyphDot,
                      metrics.descent() * kMmPerGlyphDot, metrics.lineSpacing() * kMmPerGlyphDot});
    m_fonts.append(font);
    return int(m_entries.size() - 1);
}

} // namespace ntr
