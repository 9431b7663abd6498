/*
 * Maps a known screen message to the criterion it is about by comparing the whole text.
 */
#include "web/screenmessages.h"

#include <QList>

namespace ntr::web {

QString fieldNamedBy(const QString &message)
{
    // Messages with a variable part, such as dataInvalida's, match no entry and give an empty
    // field. A wrong order of the two dates points at "de", the start.
    static const QList<std::pair<QString, QString>> fields = {
        {message::filialInformada, QStringLiteral("filial")},
        {QStringLiteral("Filial não cadastrada."), QStringLiteral("filial")},
        {QStringLiteral("Operador sem permissão de acesso à filial."), QStringLiteral("filial")},
        {message::pacienteInformado, QStringLiteral("paciente")},
        {message::pacienteNaoCadastrado, QStringLiteral("paciente")},
        {message::pacienteSemConsulta, QStringLiteral("paciente")},
        {message::dataInicialInformada, QStringLiteral("de")},
        {message::dataFinalInformada, QStringLiteral("ate")},
        {message::periodoEmOrdem, QStringLiteral("de")},
        {message::metodoInformado, QStringLiteral("metodo")},
        {message::tipoLaudoInformado, QStringLiteral("tipoLaudo")},
        {message::exameInformado, QStringLiteral("exame")},
    };
    // Only outer whitespace is forgiven; case and punctuation must match.
    const QString text = message.trimmed();
    for (const auto &[known, field] : fields)
        if (text == known)
            return field;
    return {};
}

} // namespace ntr::web
