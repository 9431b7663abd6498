#pragma once

#include "appserver/rpc.h"

#include <QString>
#include <QVariantMap>

namespace ntr::appserver {

class WorkerDatabase;

using wire::searchMethodName;
using wire::searchServerName;

/**
 * The search service. It runs only registered statements: the client's statement text is
 * compared, blanks folded, with each registered text, and the registered statement is what
 * runs, its names in Portuguese order whatever the database. Parameters come from the parameter
 * text, a JSON object of strings
 * ({"P_CDFILIAL":"0001"}), and are always bound, never pasted into the statement.
 */
class PatientSearch
{
public:
    struct Request
    {
        QVariantMap values; ///< parameter name (without ":") to value
        QString branch;     ///< P_CDFILIAL, checked against the operator
    };

    /** Checks both arguments; throws RpcError (not allowed, bad parameters). */
    static Request parse(const QString &statementText, const QString &parameterText);

    /** Runs an accepted request; result {"data":PACKET}. */
    static CallResult run(WorkerDatabase &db, const Request &request);
};

} // namespace ntr::appserver
