#pragma once

#include <QString>

namespace ntr::web {

// The screen's own messages that the page's checks give before a report is queued, word for
// word as the screen shows them, with the criterion each one points at.
namespace message {
inline const QString filialInformada = QStringLiteral("Filial deve ser informada.");
inline const QString pacienteInformado = QStringLiteral("Paciente deve ser informado.");
inline const QString pacienteNaoCadastrado = QStringLiteral("Paciente não cadastrado.");
inline const QString pacienteSemConsulta
    = QStringLiteral("Paciente não possui consulta cadastrada.");
inline const QString dataInicialInformada = QStringLiteral("Data inicial deve ser informada.");
inline const QString dataFinalInformada = QStringLiteral("Data final deve ser informada.");
inline const QString periodoEmOrdem
    = QStringLiteral("Data inicial da consulta deve ser menor ou igual a data final da consulta.");
inline const QString metodoInformado = QStringLiteral("Método deve ser informado.");
inline const QString tipoLaudoInformado = QStringLiteral("Tipo de Laudo deve ser informado.");
inline const QString exameInformado = QStringLiteral("Exame deve ser informado.");
/** The date edit's refusal of a text that is no date. */
inline QString dataInvalida(const QString &typed)
{
    return QStringLiteral("Data inválida: %1. Informe uma data existente no formato dd/mm/aaaa.")
        .arg(typed);
}
} // namespace message

/** The criterion a message of the screen names, in the page's terms ("paciente"), or empty. */
QString fieldNamedBy(const QString &message);

} // namespace ntr::web
