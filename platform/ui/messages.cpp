/*
 * Searches the table line by line on each lookup; Msg and hasKey both go through find.
 */
#include "platform/ui/messages.h"

#include "platform/core/errors.h"

namespace ntr {

TMessages::TMessages(QStringList lines)
    : m_lines(std::move(lines))
{}

void TMessages::setLines(const QStringList &lines)
{
    m_lines = lines;
}

// The result points into m_lines, so it is good only until setLines replaces them.
const QString *TMessages::find(const QString &key) const
{
    for (const QString &line : m_lines) {
        const qsizetype bar = line.indexOf(u'|');
        if (bar >= 0 && QStringView(line).left(bar) == key)
            return &line;
    }
    return nullptr;
}

QString TMessages::Msg(const QString &key) const
{
    const QString *line = find(key);
    if (!line)
        throw Error(QStringLiteral("A mensagem '%1' não existe na tabela de mensagens.").arg(key));
    // Only the first bar splits: "A|b|c" gives "b|c" for key "A".
    return line->mid(line->indexOf(u'|') + 1);
}

bool TMessages::hasKey(const QString &key) const
{
    return find(key) != nullptr;
}

} // namespace ntr
