/*
 * Keeps the screen's messages as lines of key and text and finds a text by scanning them from the
 * top. The list is built at the first call and shared by all later ones.
 */
#include "ntr60000/sheet/messages.h"

#include "platform/core/errors.h"

namespace ntr60000::sheet {

const QStringList &messageLines()
{
    // Keys are compared exactly, case included, so a key changed here must change wherever it is
    // passed. The %s marks are returned as they stand.
    static const QStringList lines = {
        QStringLiteral("Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' "
                       "não foi encontrado no diretório '%s'."),
        QStringLiteral("NovoCaption|Título do relatório"),
        QStringLiteral("NovoPrompt|Informe o título do relatório:"),
        QStringLiteral("Pac_Inf|Paciente deve ser informado."),
        QStringLiteral("Pac_Cad|Paciente não cadastrado."),
        QStringLiteral("DataIni_inf|Data inicial deve ser informada."),
        QStringLiteral("TipoLaudo|Tipo de Laudo"),
        QStringLiteral("TipoLaudo_nc|Não há Tipo de Laudo cadastrado."),
        QStringLiteral("TipoLaudo_inf|Tipo de Laudo deve ser informado."),
        QStringLiteral("DataFin_inf|Data final deve ser informada."),
        QStringLiteral("MetoAval|Método de Avaliação"),
        QStringLiteral("MetoVal_nc|Não há método de avaliação cadastrado."),
        QStringLiteral("Metodo_inf|Método deve ser informado."),
        QStringLiteral("Exame|Exame"),
        QStringLiteral("Exame_nc|Não há exame cadastrado para o paciente no período de consulta "
                       "informado."),
        QStringLiteral("Exame_inf|Exame deve ser informado."),
        QStringLiteral("DataIni<DataFin|Data inicial da consulta deve ser menor ou igual a data "
                       "final da consulta."),
        QStringLiteral("Paciente|Paciente"),
        QStringLiteral("Pac_Sem_Cons|Paciente não possui consulta cadastrada."),
        QStringLiteral("Fil_Inf|Filial deve ser informada."),
    };
    return lines;
}

QString messageText(const QString &key)
{
    for (const QString &line : messageLines()) {
        // The first bar ends the key, so every line needs one, and a text could itself contain
        // another.
        const qsizetype bar = line.indexOf(u'|');
        // The whole key has to match: "Exame" does not find the line of "Exame_nc".
        if (QStringView(line).left(bar) == key)
            return line.mid(bar + 1);
    }
    // Thrown as ntr::Error and not as a Refusal, since a missing key is no fault in the criteria.
    throw ntr::Error(
        QStringLiteral("A tabela de mensagens da tela não tem a chave \"%1\".").arg(key));
}

} // namespace ntr60000::sheet
