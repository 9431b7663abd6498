// From IniProc to the end of the screen's first activation, against the scripted application
// server on loopback: creation, layout, the busy indicator, connecting, GetTipoLaudo. The same
// server traffic (connect, GetTipoLaudo, close) is then timed alone, to give the share of the
// activation spent outside the server calls.

#include "ntr60000/server/fichetiqdata.h"
#include "ntr60000/shell/moduleentry.h"
#include "ntr60000/shell/tfrmfichetiq.h"
#include "tests/support/recordinghost.h"
#include "tests/support/scriptedserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

ntr::FieldDef textField(const QString &name, int size)
{
    ntr::FieldDef field;
    field.name = name;
    field.size = size;
    return field;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    constexpr int rounds = 30;

    ntr::test::ScriptedServer server;
    server.on(QStringLiteral("GetTipoLaudo"), [](const QJsonArray &) {
        const ntr::FieldDefs fields{textField(QStringLiteral("IDMARCADO"), 1),
                                    textField(QStringLiteral("CDTIPOLAUDO"), 3),
                                    textField(QStringLiteral("NMTIPOLAUDO"), 30)};
        QList<QVariantList> rows;
        for (int i = 1; i <= 20; ++i)
            rows.append({QString(), QString::number(i).rightJustified(3, u'0'),
                         QStringLiteral("Tipo de laudo %1").arg(i)});
        return ntr::test::ScriptedServer::reply(ntr::test::ScriptedServer::packet(fields, rows));
    });

    ntr::test::RecordingHost host;
    QMainWindow mainWindow;
    auto *area = new QMdiArea;
    mainWindow.setCentralWidget(area);
    mainWindow.resize(1100, 700);
    mainWindow.show();
    host.context.mainWindow = &mainWindow;
    host.context.webPort = server.port();
    host.context.accessKey = server.accessKey();

    std::vector<double> activation;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        IniProc();
        activation.push_back(clock.nsecsElapsed() / 1e6);
        if (!host.errors.isEmpty()) {
            std::fprintf(stderr, "erro: %s\n", qPrintable(host.errors.constFirst()));
            return 1;
        }
        frmFichEtiq->subWindow()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
