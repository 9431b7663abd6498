/*
 * Checks a branch and an operator's access to it with two parameterised queries in order: first
 * that the branch exists, then that a row pairs it with the operator. Both refusals end in one
 * helper, which throws or shows the text and gives an empty name. The name returned is read from
 * the first query's row, so that query object has to live until the end.
 */
#include "platform/db/validafilial.h"

#include "platform/db/tadoibquery.h"
#include "platform/hostapi/hostservices.h"

namespace ntr {

namespace {

/** Opens a one-statement query with its parameters bound. */
void openWith(TADOIBQuery &query,
              const QStringList &lines,
              const QList<std::pair<QString, QString>> &params)
{
    query.SQL = lines;
    for (const auto &[name, value] : params)
        query.ParamByName(name).setAsString(value);
    query.Open();
}

QString refuse(const QString &text, bool raise)
{
    // With raise true this throws, so the empty name is returned only with raise false.
    MensErro(text, raise);
    return {};
}

} // namespace

QString ValidaFilial(const QString &filial, const QString &operador, bool raise)
{
    TADOIBQuery branch(QStringLiteral("ValidaFilial"));
    openWith(branch,
             {QStringLiteral("SELECT NMFILIAL"), QStringLiteral("FROM FILIAL"),
              QStringLiteral("WHERE CDFILIAL = :P_CDFILIAL")},
             {{QStringLiteral("P_CDFILIAL"), filial}});
    if (branch.Query().isEmpty())
        return refuse(QStringLiteral("Filial não cadastrada."), raise);

    TADOIBQuery access(QStringLiteral("ValidaFilial"));
    openWith(access,
             {QStringLiteral("SELECT CDFILIAL"), QStringLiteral("FROM OPERFILI"),
              QStringLiteral("WHERE CDOPERADOR = :P_CDOPERADOR"),
              QStringLiteral("  AND CDFILIAL = :P_CDFILIAL")},
             {{QStringLiteral("P_CDOPERADOR"), operador}, {QStringLiteral("P_CDFILIAL"), filial}});
    if (access.Query().isEmpty())
        return refuse(QStringLiteral("Operador sem permissão de acesso à filial."), raise);

    return branch.FieldByName(QStringLiteral("NMFILIAL")).asString();
}

} // namespace ntr
