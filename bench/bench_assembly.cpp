// The report record assembly of 1,000 consultations against the real application server on
// SQLite, its calls one by one and over several connections at once, next to as many plain
// round trips (GetTipoLaudo) in the same run, and the memory the finished record set takes
// next to the bytes of its text. See README.md.
#include "ntr60000/calls/fichetiqdata.h"
#include "ntr60000/record/reportassembly.h"
#include "ntr60000/record/reportrecordlayout.h"
#include "platform/core/errors.h"
#include "platform/hostapi/hostservices.h"
#include "tests/support/appserverprocess.h"
#include "tests/support/recordinghost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>

#include <malloc.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace Qt::StringLiterals;

constexpr int consultationCount = 1000;
constexpr int callsPerAssembly = 2 + 6 * consultationCount;

/** The generated patient's criteria, as the screen would pass them. */
class BenchInputs : public ntr60000::AssemblyInputs
{
public:
    QString branchCode() const override { return u"0001"_s; }
    QString patientCode() const override { return u"000000000001"_s; }
    QDateTime periodStart() const override { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }
    QDateTime periodEnd() const override { return QDateTime(QDate(2100, 1, 1), QTime(0, 0)); }
    bool examListSelected() const override { return false; }
    QString &examList() override { return m_list; }
    QWidget *mainWindow() const override { return nullptr; }
    QString patientRequiredMessage() const override { return u"Paciente deve ser informado."_s; }
    void focusPatientField() override {}

private:
    QString m_list;
};

long residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // /proc files report no size, so read them whole rather than testing for their end.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

/** Bytes of every value of the set as text (UTF-8), blobs as their bytes. */
qint64 textBytes(ntr::ClientDataSet &cdsRelat)
{
    qint64 bytes = 0;
    for (cdsRelat.first(); !cdsRelat.eof(); cdsRelat.next()) {
        for (int i = 0; i < cdsRelat.fieldCount(); ++i) {
            const ntr::Field field = cdsRelat.field(i);
            if (!field.isNull())
                bytes += field.asBytes().size();
        }
    }
    return bytes;
}

int run(const QString &binDir, int connections)
{
    std::printf("Gerando 1 paciente com %d consultas e iniciando o ntr-appserver...\n",
                consultationCount);
    ntr::test::AppServerProcess server(
        binDir + u"/ntr-appserver"_s, binDir + u"/ntr-dbgen"_s,
        {u"--patients"_s, u"1"_s, u"--consultations"_s, QString::number(consultationCount)});
    if (!server.available()) {
        std::fprintf(stderr, "servidor indisponível: %s\n", qPrintable(server.problem()));
        return 1;
    }
    ntr::test::RecordingHost host;
    host.context.webPort = server.port();
    host.context.accessKey = server.accessKey();

    ntr60000::FichEtiqData data;
    BenchInputs inputs;
    ntr::ClientDataSet cdsRelat(u"cdsRelat"_s);
    ntr60000::createReportRecordSet(cdsRelat);
    QString stUltServico;
    ntr60000::ReportAssembly assembly(inputs, data, cdsRelat, stUltServico);

    // One warm-up of each, so every measurement starts on an open connection and a warm cache.
    assembly.run();
    data.GetTipoLaudo();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < callsPerAssembly; ++i)
        data.GetTipoLaudo();
    const double roundTrips = timer.nsecsElapsed() / 1e9;

    // The packets and the connection are as large before the measured assembly as after it,
    // so what the record set holds shows as the growth over its emptied state.
    host.context.serverConnections = 1;
    cdsRelat.emptyDataSet();
    malloc_trim(0);
    const long emptyKiB = residentKiB();
    timer.restart();
    assembly.run();
    const double oneByOne = timer.nsecsElapsed() / 1e9;
    malloc_trim(0);
    const long filledKiB = residentKiB();
    const double setBytes = double(filledKiB - emptyKiB) * 1024.0;
    const QJsonObject recordsOneByOne = cdsRelat.data().toJson();

    host.context.serverConnections = connections;
    assembly.run(); // warms the other connections' server threads
    timer.restart();
    assembly.run();
    const double atOnce = timer.nsecsElapsed() / 1e9;
    const bool sameRecords = cdsRelat.data().toJson() == recordsOneByOne;

    const int records = cdsRelat.recordCount();
    const qint64 text = textBytes(cdsRelat);

    std::printf("registros: %d (iguais nos dois modos: %s)\n", records,
                sameRecords ? "sim" : "NÃO");
    std::printf("montagem (%d chamadas), 1 conexão: %.3f s\n", callsPerAssembly, oneByOne);
    std::printf("montagem (%d chamadas), %d conexões: %.3f s\n", callsPerAssembly, connections,
                atOnce);
    std::printf("%d GetTipoLaudo: %.3f s\n", callsPerAssembly, roundTrips);
    std::printf("razão montagem / ida e volta: %.2f (meta <= 3)\n", oneByOne / roundTrips);
    std::printf("razão montagem com %d conexões / (ida e volta / %d): %.2f\n", connections,
                connections, atOnce / (roundTrips / connections));
    std::printf("cdsRelat em memória: %.2f MB; texto: %.2f MB; razão %.2f (meta <= 3)\n",
                setBytes / 1e6, double(text) / 1e6, setBytes / double(text));
    std::printf("memória residente: vazio %ld KiB, cheio %ld KiB\n", emptyKiB, filledKiB);
    ntr::installHostServices(nullptr);
    return records == consultationCount && sameRecords ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        // --conexoes N: the connections of the assembly at once (4 by default).
        const QStringList args = QCoreApplication::arguments();
        const qsizetype option = args.indexOf(u"--conexoes"_s);
        const int connections = option >= 0 && option + 1 < args.size()
                                    ? std::max(2, args.at(option + 1).toInt())
                                    : ntr::HostContext().serverConnections;
        return run(QCoreApplication::applicationDirPath(), connections);
    } catch (const ntr::Error &error) {
        std::fprintf(stderr, "erro: %s\n", error.what());
        return 1;
    }
}
