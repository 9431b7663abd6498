#pragma once

#include "platform/core/errors.h"

namespace ntr::web {

/** A criterion the page sent that the screen would refuse: the screen's message and the field. */
class FieldError : public UserError
{
public:
    FieldError(QString message, QString field)
        : UserError(std::move(message))
        , m_field(std::move(field))
    {}
    const QString &field() const { return m_field; }

private:
    QString m_field;
};

} // namespace ntr::web
