/*
 * Answers the two monitoring requests: whether this process can serve a report, and how its report
 * queue is doing. databaseAnswers and serverAnswers each probe one dependency and block while they
 * do it. Their results fill a Health, whose response() turns them into a status and a small JSON
 * body. metricsResponse touches neither dependency and formats the counts it is given.
 */
#include "web/healthcheck.h"

#include "platform/core/errors.h"
#include "platform/db/dtmdbgeral.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTcpSocket>

namespace ntr::web {

namespace {

QLatin1String answer(bool ok)
{
    return ok ? QLatin1String("ok") : QLatin1String("falha");
}

} // namespace

WebResponse Health::response() const
{
    // Draining makes the status 503 even while both dependencies answer. The body then has estado
    // "saindo" with banco and servidor still "ok", which tells a planned exit from a failure.
    const bool ready = database && server && !draining;
    WebResponse response;
    response.status = ready ? 200 : 503;
    response.contentType = "application/json; charset=utf-8";
    response.body = QJsonDocument(QJsonObject{
                                      {QStringLiteral("estado"),
                                       draining ? QLatin1String("saindo") : answer(ready)},
                                      {QStringLiteral("banco"), answer(database)},
                                      {QStringLiteral("servidor"), answer(server)},
                                  })
                        .toJson(QJsonDocument::Compact);
    // A stored copy of this answer would hide a change of state from whoever polls it.
    response.addHeader("Cache-Control", "no-store");
    return response;
}

bool databaseAnswers(TdtmDBGeral &module)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery query(module.adcGeral());
        if (query.exec(QStringLiteral("SELECT 1")) && query.next())
            return true;
        // A successful reopen is not taken as an answer: the statement has to run on the new
        // connection before true is returned. A reopen that throws settles the matter at once.
        try {
            module.reopen();
        } catch (const DatabaseError &) {
            return false;
        }
    }
    return false;
}

bool serverAnswers(const QString &hosts, int defaultPort, int timeoutMs)
{
    // The entries are tried in order and the first that connects decides. With "h1:9000,h2" and a
    // default port of 8000, h1 is tried on 9000 and then h2 on 8000. The timeout applies to each
    // entry, so three silent hosts at 2000 ms can hold the caller for about 6 seconds.
    for (const QString &entry : hosts.split(u',', Qt::SkipEmptyParts)) {
        const QString trimmed = entry.trimmed();
        const qsizetype colon = trimmed.lastIndexOf(u':');
        bool ok = colon > 0;
        const int port = ok ? trimmed.mid(colon + 1).toInt(&ok) : defaultPort;
        QTcpSocket socket;
        socket.connectToHost(ok ? trimmed.left(colon) : trimmed,
                             ok ? quint16(port) : quint16(defaultPort));
        if (socket.waitForConnected(timeoutMs))
            return true;
    }
    return false;
}

WebResponse metricsResponse(const ReportQueue::Counts &counts)
{
    QByteArray text;
    const auto metric = [&](const char *name, const char *type, const char *help) {
        text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    };
    // Twelve significant digits keep large counters exact: 1234567 is written as such, where the
    // default of six would give 1.23457e+06.
    const auto value = [&](const QByteArray &series, double number) {
        text += series + ' ' + QByteArray::number(number, 'g', 12) + '\n';
    };
    metric("ntr_web_relatorios_andamento", "gauge", "Relatórios sendo gerados agora.");
    value("ntr_web_relatorios_andamento", counts.running);
    metric("ntr_web_relatorios_fila", "gauge", "Relatórios na fila, à espera da vez.");
    value("ntr_web_relatorios_fila", counts.waiting);
    metric("ntr_web_relatorios_recusados_total", "counter",
           "Pedidos de relatório recusados (fila cheia ou saindo).");
    value("ntr_web_relatorios_recusados_total", double(counts.refused));
    metric("ntr_web_relatorios_total", "counter", "Relatórios terminados, por resultado.");
    value("ntr_web_relatorios_total{resultado=\"pronto\"}", double(counts.done));
    value("ntr_web_relatorios_total{resultado=\"vazio\"}", double(counts.empty));
    value("ntr_web_relatorios_total{resultado=\"erro\"}", double(counts.failed));
    metric("ntr_web_relatorio_segundos", "histogram",
           "Do pedido ao fim do relatório, em segundos.");
    // Refused, waiting and running reports are not part of this sum. With 5 done, 1 empty and 2
    // failed, both the +Inf bucket and the count are 8; the format requires those two to be equal.
    const qint64 finished = counts.done + counts.empty + counts.failed;
    for (std::size_t i = 0; i < ReportQueue::durationBounds.size(); ++i)
        value("ntr_web_relatorio_segundos_bucket{le=\""
                  + QByteArray::number(ReportQueue::durationBounds[i]) + "\"}",
              double(counts.byDuration.at(i)));
    value("ntr_web_relatorio_segundos_bucket{le=\"+Inf\"}", double(finished));
    value("ntr_web_relatorio_segundos_sum", counts.secondsInAll);
    value("ntr_web_relatorio_segundos_count", double(finished));
    WebResponse response;
    response.contentType = "text/plain; version=0.0.4; charset=utf-8";
    response.body = text;
    response.addHeader("Cache-Control", "no-store");
    return response;
}

} // namespace ntr::web
