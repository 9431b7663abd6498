/*
 * Turns text from a request into one log field: a value that is plain and short enough comes back
 * as it is, any other is cut and then rebuilt character by character with escapes.
 */
#include "platform/httpd/logfield.h"

#include <algorithm>

namespace ntr::httpd {

namespace {

bool breaksLines(QChar c)
{
    return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
           || c.category() == QChar::Separator_Paragraph || c.category() == QChar::Other_Format;
}

} // namespace

QString logField(const QString &value, qsizetype maxLength)
{
    const auto plain = [](QChar c) {
        // The backslash is not plain either: left single, a typed "\n" would read like an escaped
        // line break.
        return c != QLatin1Char('\\') && !breaksLines(c) && !c.isSurrogate();
    };
    if (!value.isEmpty() && value.size() <= maxLength
        && std::all_of(value.begin(), value.end(), plain))
        return value;
    QString clean;
    // The cut counts characters before escaping, so the field can outgrow maxLength: 200 line
    // breaks give 400 characters.
    for (const QChar c : value.left(maxLength)) {
        if (c == QLatin1Char('\\'))
            clean += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            clean += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            clean += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            clean += QStringLiteral("\\r");
        else if (breaksLines(c) || c.isSurrogate())
            clean
                += QStringLiteral("\\u") + QString::number(c.unicode(), 16).rightJustified(4, u'0');
        else
            clean += c;
    }
    if (value.size() > maxLength)
        clean += QStringLiteral("…");
    return clean.isEmpty() ? QStringLiteral("-") : clean;
}

} // namespace ntr::httpd
