/*
 * Converts criteria between typed text and values, and builds refusals and file names from them.
 * dateGiven and dateValid look at the typed text, because periodDate turns an empty date and an
 * impossible one into the same zero date.
 */
#include "ntr60000/sheet/criteria.h"

#include "ntr60000/sheet/messages.h"
#include "ntr60000/sheet/refusal.h"
#include "platform/core/wireformat.h"

#include <QRegularExpression>

namespace ntr60000::sheet {

namespace {

const QString dateFormat = QStringLiteral("dd/MM/yyyy");

} // namespace

QString fieldId(Field field)
{
    switch (field) {
    case Field::Filial:
        return QStringLiteral("filial");
    case Field::Paciente:
        return QStringLiteral("paciente");
    case Field::DataInicial:
        return QStringLiteral("de");
    case Field::DataFinal:
        return QStringLiteral("ate");
    case Field::Metodo:
        return QStringLiteral("metodo");
    case Field::TipoLaudo:
        return QStringLiteral("tipoLaudo");
    case Field::Exame:
        return QStringLiteral("exame");
    // Leaves the switch for the return below; without a default label, compilers can warn about an
    // enumerator that has no case.
    case Field::Modelo:
        break;
    }
    return QStringLiteral("modelo");
}

bool dateGiven(const QString &typed)
{
    // An untouched mask such as "  /  /    " holds no digit and so counts as empty.
    return std::any_of(typed.cbegin(), typed.cend(), [](QChar c) { return c.isDigit(); });
}

bool dateValid(const QString &typed)
{
    // "31/02/2027" has digits but is no real date, so it fails.
    return !dateGiven(typed) || QDate::fromString(typed, dateFormat).isValid();
}

QDateTime periodDate(const QString &typed)
{
    const QDate date = QDate::fromString(typed, dateFormat);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : ntr::zeroDateTime();
}

QString periodText(const QDateTime &date)
{
    if (!date.isValid() || ntr::isZeroDateTime(date))
        return QString();
    return date.date().toString(dateFormat);
}

Refusal::Refusal(Field field, QString key, QString text)
    : ntr::UserError(std::move(text))
    , m_field(field)
    , m_key(std::move(key))
{}

Refusal Refusal::withMessage(Field field, const QString &key)
{
    // A key outside the table makes messageText throw ntr::Error instead.
    return Refusal(field, key, messageText(key));
}

QString suggestedFileName(const Criteria &criteria, const QDate &day)
{
    QStringList parts;
    // Blank parts are dropped, so without a layout the name starts with the patient code and not
    // with a hyphen.
    for (const QString &part : {criteria.layout.trimmed(), criteria.paciente.trimmed()})
        if (!part.isEmpty())
            parts << part;
    parts << day.toString(QStringLiteral("yyyy-MM-dd"));
    static const QRegularExpression unsafe(QStringLiteral("[^0-9A-Za-z_.-]"));
    return parts.join(u'-').replace(unsafe, QStringLiteral("_"));
}

} // namespace ntr60000::sheet
