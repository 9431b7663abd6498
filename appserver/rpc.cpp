/*
 * Checks the JSON parameters of a call against the kinds its method expects and turns them into
 * typed arguments. decodeArguments compares the count first, then decodes in order and stops at
 * the first bad argument by throwing RpcError, so a caller gets either the complete list or none.
 * The helpers share the wording of the errors and the check on texts.
 */
#include "appserver/rpc.h"

#include "database/database.h"

#include <QJsonObject>

namespace ntr::appserver {

namespace {

// The index counts from 0 in the code and from 1 in the message, so index 0 is reported as
// parameter 1.
RpcError badArgument(const QString &method, int index, const QString &what)
{
    return RpcError(
        rpccode::invalidParams,
        QStringLiteral("Parâmetro %1 de %2 inválido: %3.").arg(index + 1).arg(method, what));
}

// Length is counted in UTF-16 units, so a character outside the basic plane counts as two. An
// empty text is accepted.
QString checkedText(const QString &method, int index, const QJsonValue &value, int maxLength)
{
    if (!value.isString())
        throw badArgument(method, index, QStringLiteral("esperado um texto"));
    const QString text = value.toString();
    if (text.size() > maxLength)
        throw badArgument(
            method, index,
            QStringLiteral("texto longo demais (máximo de %1 caracteres)").arg(maxLength));
    return text;
}

} // namespace

// Built as Qt::UTC, as decoded arguments are, so that the two compare without a time zone shift.
QDateTime zeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

QList<Argument> decodeArguments(const QString &method,
                                const QJsonArray &params,
                                const QList<ArgKind> &kinds,
                                const QList<int> &maxLengths)
{
    // With the counts equal, params.at(i) below stays within the array.
    if (params.size() != kinds.size())
        throw RpcError(rpccode::invalidParams,
                       QStringLiteral("%1 espera %2 parâmetro(s), recebeu %3.")
                           .arg(method)
                           .arg(kinds.size())
                           .arg(params.size()));
    QList<Argument> arguments;
    for (int i = 0; i < kinds.size(); ++i) {
        const QJsonValue value = params.at(i);
        // maxLengths may be shorter than kinds: with two parameters and {12}, the first is held to
        // 12 and the second to maxTextLength.
        const int maxLength = i < maxLengths.size() ? maxLengths.at(i) : maxTextLength;
        Argument argument;
        switch (kinds.at(i)) {
        case ArgKind::Text:
            argument.text = checkedText(method, i, value, maxLength);
            break;
        case ArgKind::TextOrRef:
            if (value.isObject()) {
                const QJsonObject object = value.toObject();
                // The object must hold $ref and nothing else: {"$ref":"a"} gives the text "a" with
                // byReference set, and an extra key is refused.
                if (object.size() != 1 || !object.contains(QLatin1String("$ref")))
                    throw badArgument(method, i,
                                      QStringLiteral("esperado um texto ou {\"$ref\":texto}"));
                argument.text
                    = checkedText(method, i, object.value(QLatin1String("$ref")), maxLength);
                argument.byReference = true;
            } else {
                argument.text = checkedText(method, i, value, maxLength);
            }
            break;
        case ArgKind::DateTime: {
            // A value that is no object converts to an empty one, so the lookup is harmless and
            // the test below refuses it.
            const QJsonObject object = value.toObject();
            const QJsonValue text = object.value(QLatin1String("$dt"));
            if (!value.isObject() || object.size() != 1 || !text.isString())
                throw badArgument(method, i, QStringLiteral("esperada uma data {\"$dt\":...}"));
            argument.dateTime = database::wallDateTime(text.toString());
            if (!argument.dateTime.isValid())
                throw badArgument(method, i,
                                  QStringLiteral("data fora do formato aaaa-MM-ddTHH:mm:ss.zzz"));
            break;
        }
        }
        arguments.append(argument);
    }
    return arguments;
}

} // namespace ntr::appserver
