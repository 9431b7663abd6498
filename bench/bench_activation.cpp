// From IniProc to the end of the screen's first activation, against the scripted application
// server on loopback: creation, layout, the busy indicator, connecting, GetTipoLaudo. The same
// server traffic (connect, GetTipoLaudo, close) is then timed alone, to give the share of the
// activation spent outside the server calls.
// Usage: bench_activation [--real]   (--real: against ntr-appserver over the demo database,
// started from this program's directory, instead of the scripted server)

#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/shell/moduleentry.h"
#include "ntr60000/shell/tfrmfichetiq.h"
#include "tests/support/appserverprocess.h"
#include "tests/support/recordinghost.h"
#include "tests/support/screenwindow.h"
#include "tests/support/scriptedserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    constexpr int rounds = 30;

    const bool real = QCoreApplication::arguments().contains(QStringLiteral("--real"));
    std::unique_ptr<ntr::test::AppServerProcess> realServer;
    if (real) {
        const QString bin = QCoreApplication::applicationDirPath();
        realServer = std::make_unique<ntr::test::AppServerProcess>(
            bin + QStringLiteral("/ntr-appserver"), bin + QStringLiteral("/ntr-dbgen"),
            QStringList{QStringLiteral("--demo")});
        if (!realServer->available()) {
            std::fprintf(stderr, "servidor indisponível: %s\n", qPrintable(realServer->problem()));
            return 1;
        }
    }

    ntr::test::ScriptedServer server;
    server.on(QStringLiteral("GetTipoLaudo"), [](const QJsonArray &) {
        const ntr::FieldDefs fields{ntr::FieldDef::text(QStringLiteral("IDMARCADO"), 1),
                                    ntr::FieldDef::text(QStringLiteral("CDTIPOLAUDO"), 3),
                                    ntr::FieldDef::text(QStringLiteral("NMTIPOLAUDO"), 30)};
        QList<QVariantList> rows;
        for (int i = 1; i <= 20; ++i)
            rows.append({QString(), QString::number(i).rightJustified(3, u'0'),
                         QStringLiteral("Tipo de laudo %1").arg(i)});
        return ntr::test::ScriptedServer::reply(ntr::test::ScriptedServer::packet(fields, rows));
    });

    ntr::test::RecordingHost host;
    ntr60000::test::ScreenWindow window(host);
    window.mainWindow().show(); // not activated: the figure is IniProc's own work
    host.context.webPort = real ? realServer->port() : server.port();
    host.context.accessKey = real ? realServer->accessKey() : server.accessKey();
    std::printf("servidor: %s\n", real ? "ntr-appserver (banco de demonstração)" : "roteirizado");

    std::vector<double> activation;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        window.open();
        activation.push_back(clock.nsecsElapsed() / 1e6);
        if (!host.errors.isEmpty()) {
            std::fprintf(stderr, "erro: %s\n", qPrintable(host.errors.constFirst()));
            return 1;
        }
        window.close();
    }

    std::vector<double> serverOnly;
    for (int round = 0; round < rounds; ++round) {
        ntr60000::FichEtiqData data;
        QElapsedTimer clock;
        clock.start();
        data.netFichEtiq.open();
        data.GetTipoLaudo();
        serverOnly.push_back(clock.nsecsElapsed() / 1e6);
        data.netFichEtiq.close();
    }

    const double total = median(activation);
    const double calls = median(serverOnly);
    std::printf("IniProc até o fim da primeira ativação (mediana de %d): %.2f ms "
                "(primeira vez %.2f ms)\n",
                rounds, total, activation.front());
    std::printf("conexão + GetTipoLaudo sozinhos: %.2f ms\n", calls);
    std::printf("fora das chamadas ao servidor: %.2f ms (%.0f%%)\n", total - calls,
                100.0 * (total - calls) / total);
    return 0;
}
