#pragma once

#include "web/reportqueue.h"
#include "web/webmessage.h"

#include <QString>

namespace ntr {
class TdtmDBGeral;
}

namespace ntr::web {

/** What GET /saude found: whether this ntr-web can serve a report now. */
struct Health
{
    bool database = false;
    bool server = false;
    bool draining = false;

    /** 200 when both answer and it is not on its way out, else 503 (a balancer's test). */
    WebResponse response() const;
};

/**
 * Whether the database answers a trivial statement on the module's connection (opened again
 * once when the statement fails on a broken one); on the thread that owns the connection.
 */
bool databaseAnswers(TdtmDBGeral &module);

/** Whether one of the application servers of hosts ("h1[:porta],h2") takes a connection. */
bool serverAnswers(const QString &hosts, int defaultPort, int timeoutMs);

/** The report queue's counts in Prometheus' text format, for GET /metricas. */
WebResponse metricsResponse(const ReportQueue::Counts &counts);

} // namespace ntr::web
