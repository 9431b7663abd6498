#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include "platform/ntrclient_export.h"

namespace ntr {

/** One named parameter of a layout query; its value is bound, never pasted into the SQL. */
class TParam
{
public:
    explicit TParam(QString name)
        : m_name(std::move(name))
    {}
    const QString &name() const { return m_name; }
    const QVariant &value() const { return m_value; }
    bool hasValue() const { return m_value.isValid(); }
    void setAsString(const QString &value) { m_value = value; }
    void setAsDateTime(const QDateTime &value) { m_value = value; }
    void clear() { m_value = QVariant(); }

private:
    QString m_name;
    QVariant m_value;
};

/** The parameter list of one layout query, in the order the statement names them. */
class NTRCLIENT_EXPORT TParams
{
public:
    void add(const QString &name) { m_params.append(TParam(name)); }
    int count() const { return m_params.size(); }
    TParam &at(int index) { return m_params[index]; }
    const TParam &at(int index) const { return m_params[index]; }
    /** Case-insensitive lookup; nullptr when the list has no such parameter. */
    TParam *findParam(const QString &name);
    /** Case-insensitive lookup; throws ntr::Error naming the parameter when absent. */
    TParam &ParamByName(const QString &name);

private:
    QList<TParam> m_params;
};

/** True when params holds a parameter of that name (names compared case-insensitively). */
NTRCLIENT_EXPORT bool ExistParam(const TParams &params, const QString &name);

} // namespace ntr
