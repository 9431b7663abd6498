#pragma once

#include <QString>
#include <QStringList>

#include "platform/ntrplatform_export.h"

namespace ntr {

/**
 * A keyed message table: lines of the form key, "|", text. Keys are compared exactly
 * (case-sensitive); the first line with a key wins; lines without "|" are kept but never found.
 */
class NTRPLATFORM_EXPORT TMessages
{
public:
    TMessages() = default;
    explicit TMessages(QStringList lines);

    void setLines(const QStringList &lines);
    const QStringList &lines() const { return m_lines; }

    /** Everything after the first "|" of the line with key; throws ntr::Error naming the key. */
    QString Msg(const QString &key) const;
    bool hasKey(const QString &key) const;

private:
    const QString *find(const QString &key) const;

    QStringList m_lines;
};

} // namespace ntr
