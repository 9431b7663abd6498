#include "appserver/patientsearch.h"

#include "appserver/packetlayouts.h"
#include "appserver/workerdatabase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace ntr::appserver {

namespace {

// The screen's patient search, in its two dialect layouts; both fold to the same text.
const QStringList generalLayout = {
    QStringLiteral("SELECT"),
    QStringLiteral("   CDPACIENTE,"),
    QStringLiteral("   NMPACIENTE,"),
    QStringLiteral("   DTCONSPACI"),
    QStringLiteral("FROM (SELECT"),
    QStringLiteral("                 P.CDPACIENTE,  P.NMPACIENTE,"),
    QStringLiteral("                 MAX(C.DTCONSPACI) AS DTCONSPACI"),
    QStringLiteral("             FROM"),
    QStringLiteral("                 PACIENTE P, CONSPACI C"),
    QStringLiteral("             WHERE"),
    QStringLiteral("                  (P.CDFILIAL = :P_CDFILIAL) AND"),
    QStringLiteral("                  (C.CDPACIENTE = P.CDPACIENTE)"),
    QStringLiteral("             GROUP BY "),
    QStringLiteral("                  P.CDPACIENTE, P.NMPACIENTE) PACICONS"),
    QStringLiteral("WHERE (CDPACIENTE = CDPACIENTE)"),
    QStringLiteral("ORDER BY NMPACIENTE"),
};

const QStringList compactLayout = {
    QStringLiteral("SELECT"),
    QStringLiteral("   CDPACIENTE,"),
    QStringLiteral("   NMPACIENTE,"),
    QStringLiteral("   DTCONSPACI"),
    QStringLiteral("FROM (SELECT P.CDPACIENTE,  P.NMPACIENTE,"),
    QStringLiteral("             MAX(C.DTCONSPACI) AS DTCONSPACI"),
    QStringLiteral("      FROM PACIENTE P, CONSPACI C"),
    QStringLiteral("      WHERE"),
    QStringLiteral("         (P.CDFILIAL = :P_CDFILIAL) AND"),
    QStringLiteral("         (C.CDPACIENTE = P.CDPACIENTE)"),
    QStringLiteral("      GROUP BY P.CDPACIENTE, P.NMPACIENTE) PACICONS"),
    QStringLiteral("WHERE (CDPACIENTE = CDPACIENTE)"),
    QStringLiteral("ORDER BY NMPACIENTE"),
};

/**
 * What the server runs for either registered layout. The registered text joins the
 * consultations on the patient code alone; patient codes are unique only within a branch, so
 * the consultations are read for the branch too, or a patient would show another branch's
 * consultation date (or appear without any consultation of its own). Each patient's latest
 * consultation is one backward seek in the consultations' primary key, instead of a scan of
 * all the branch's consultations, so the search takes the time of the branch's patients
 * whatever the number of consultations; a patient without any is left out, as by the
 * registered join. Equal names come in code order.
 */
const QString executedStatement
    = QStringLiteral("SELECT CDPACIENTE, NMPACIENTE, DTCONSPACI FROM ("
                     "SELECT P.CDPACIENTE, P.NMPACIENTE, "
                     "(SELECT MAX(C.DTCONSPACI) FROM CONSPACI C "
                     "WHERE C.CDFILIAL = P.CDFILIAL AND C.CDPACIENTE = P.CDPACIENTE) AS DTCONSPACI "
                     "FROM PACIENTE P WHERE P.CDFILIAL = :P_CDFILIAL) PACICONS "
                     "WHERE DTCONSPACI IS NOT NULL "
                     "ORDER BY NMPACIENTE, CDPACIENTE");

const QString branchParameter = QStringLiteral("P_CDFILIAL");

bool isRegistered(const QString &folded)
{
    static const QStringList registered = {foldBlanks(generalLayout.join(QLatin1Char('\n'))),
                                           foldBlanks(compactLayout.join(QLatin1Char('\n')))};
    return registered.contains(folded);
}

RpcError badParameters(const QString &why)
{
    return RpcError(rpccode::invalidParams,
                    QStringLiteral("Parâmetros da pesquisa inválidos: %1.").arg(why));
}

} // namespace

QString foldBlanks(const QString &statement)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return QString(statement).replace(blanks, QStringLiteral(" ")).trimmed();
}

PatientSearch::Request PatientSearch::parse(const QString &statementText,
                                            const QString &parameterText)
{
    if (!isRegistered(foldBlanks(statementText)))
        throw RpcError(rpccode::serverError,
                       QStringLiteral("Pesquisa não permitida: a instrução enviada não é uma das "
                                      "pesquisas registradas no servidor."));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(parameterText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw badParameters(
            QStringLiteral("esperado um objeto JSON como {\"P_CDFILIAL\":\"0001\"}"));
    const QJsonObject object = document.object();
    if (object.size() != 1 || !object.value(branchParameter).isString())
        throw badParameters(QStringLiteral("a pesquisa de pacientes recebe só o texto P_CDFILIAL"));
    const QString branch = object.value(branchParameter).toString();
    if (branch.size() > maxTextLength)
        throw badParameters(QStringLiteral("texto longo demais"));
    return {executedStatement, {{branchParameter, branch}}, branch};
}

CallResult PatientSearch::run(WorkerDatabase &db, const Request &request)
{
    return {db.selectNamed(layouts::vdPaciente(), request.statement, request.values).toJson(), {}};
}

} // namespace ntr::appserver
