#include "appserver/patientsearch.h"

#include "appserver/fichetiqmodule.h"
#include "appserver/workerdatabase.h"
#include "protocol/fichetiqcontract.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace ntr::appserver {

namespace {

/**
 * What the server runs for either registered layout, with the names in Portuguese order
 * (collation, the database's clause for it). The registered text joins the consultations on
 * the patient code alone; patient codes are unique only within a branch, so the consultations
 * are read for the branch too, or a patient would show another branch's consultation date (or
 * appear without any consultation of its own). Each patient's latest consultation is one
 * backward seek in the consultations' primary key, instead of a scan of all the branch's
 * consultations, so the search takes the time of the branch's patients whatever the number of
 * consultations; a patient without any is left out, as by the registered join. Equal names come
 * in code order.
 */
QString executedStatement(const QString &collation)
{
    return QStringLiteral("SELECT CDPACIENTE, NMPACIENTE, DTCONSPACI FROM ("
                          "SELECT P.CDPACIENTE, P.NMPACIENTE, "
                          "(SELECT MAX(C.DTCONSPACI) FROM CONSPACI C "
                          "WHERE C.CDFILIAL = P.CDFILIAL AND C.CDPACIENTE = P.CDPACIENTE) "
                          "AS DTCONSPACI "
                          "FROM PACIENTE P WHERE P.CDFILIAL = :P_CDFILIAL) PACICONS "
                          "WHERE DTCONSPACI IS NOT NULL "
                          "ORDER BY NMPACIENTE%1, CDPACIENTE")
        .arg(collation);
}

const QString branchParameter = QStringLiteral("P_CDFILIAL");

bool isRegistered(const QString &folded)
{
    static const QStringList registered
        = {protocol::foldBlanks(protocol::patientSearchLines().join(QLatin1Char('\n'))),
           protocol::foldBlanks(protocol::patientSearchDialectLines().join(QLatin1Char('\n')))};
    return registered.contains(folded);
}

RpcError badParameters(const QString &why)
{
    return RpcError(rpccode::invalidParams,
                    QStringLiteral("Parâmetros da pesquisa inválidos: %1.").arg(why));
}

} // namespace

PatientSearch::Request PatientSearch::parse(const QString &statementText,
                                            const QString &parameterText)
{
    if (!isRegistered(protocol::foldBlanks(statementText)))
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
    return {{{branchParameter, branch}}, branch};
}

CallResult PatientSearch::run(WorkerDatabase &db, const Request &request)
{
    return {db.selectNamed(answerPacket(protocol::method::GetVDPaciente),
                           executedStatement(db.portugueseCollation()), request.values),
            {}};
}

} // namespace ntr::appserver
