/*
 * Runs one search call on a connection of its own and loads the rows it returns into the data set.
 */
#include "platform/net/serversearch.h"

#include "platform/core/wireformat.h"
#include "platform/data/clientdataset.h"
#include "platform/hostapi/hostservices.h"
#include "platform/net/tnetconnection.h"

namespace ntr {

void loadServerSearch(ClientDataSet &dataSet, const QStringList &sqlLines, const QString &paramText)
{
    TNetConnection connection;
    connection.setServerName(QString(wire::searchServerName));
    // An error the server answers with then comes back in result for CheckResultServ to judge; a
    // failed connection still throws from call().
    connection.setThrowException(false);
    connection.beforeConnect = [](TNetConnection &net) {
        net.setHost(WebURL());
        net.setPort(WebPort());
    };
    const ServerResult result
        = connection.call(QString(wire::searchMethodName),
                          {RpcArg::text(sqlLines.join(u'\n')), RpcArg::text(paramText)});
    connection.close();
    dataSet.setData(CheckResultServ(result, true, 0));
}

} // namespace ntr
