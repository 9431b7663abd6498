#pragma once

#include "ntr60000/sheet/criteria.h"
#include "platform/core/errors.h"

namespace ntr60000::sheet {

/**
 * A rule or check that refuses the criteria: the text the user reads, the field it names and,
 * for the screen's own messages, the key of the message table (empty for a refusal whose text
 * is another's, such as the branch validation's or the date's).
 */
class Refusal : public ntr::UserError
{
public:
    Refusal(Field field, QString key, QString text);
    /** The message of the table's key, naming field. */
    static Refusal withMessage(Field field, const QString &key);

    Field field() const { return m_field; }
    const QString &key() const { return m_key; }

private:
    Field m_field;
    QString m_key;
};

} // namespace ntr60000::sheet
