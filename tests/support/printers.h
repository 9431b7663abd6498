/*
 * GoogleTest finds these overloads by argument-dependent lookup, so they must sit in the namespace
 * of the Qt types and be visible where the comparison is compiled.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

// Readable GoogleTest failure messages for the Qt types the tests compare.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QDateTime &d, std::ostream *os)
{
    *os << d.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}
inline void PrintTo(const QVariant &v, std::ostream *os)
{
    // Null is printed apart from an empty value, and the type name keeps int(3) distinct from
    // QString(3).
    if (v.isNull())
        *os << "null";
    else
        *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}
QT_END_NAMESPACE
