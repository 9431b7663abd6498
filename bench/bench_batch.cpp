// What a user waits for: ntr-host --batch writing the sheet of one patient with 1,000
// consultations, to PDF and to CSV, against the real ntr-appserver over SQLite. With
// --pacientes N the database holds N such patients, so the same batch runs over N times the
// consultations.
#include "tests/support/appserverprocess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

using namespace Qt::StringLiterals;

// The consultations generated for each patient, so the database holds this many times the number
// given with --pacientes.
constexpr int consultationCount = 1000;

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

/** User plus system CPU of the waited-for children so far. */
double childrenCpu()
{
    // The kernel adds a child's time here only once it has been waited for, so a batch still
    // running does not show yet. The total also covers earlier children, which is why batch()
    // takes the difference of two readings.
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/** User plus system CPU of a running process, from /proc. */
double processCpu(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The cut starts after the last ')' and its space, so a name such as "(a b) c)" cannot shift
    // the fields. Index 0 is then the process state, the third field of the line, which puts user
    // time (field 14) at index 11 and system time (field 15) at index 12.
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // The kernel gives both times in clock ticks. At 100 ticks a second, 250 user and 50 system
    // ticks make 3.0 s, and differences under 0.01 s are lost.
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    // The fallback ends in a newline like the real file, because the callers' printf formats add
    // none.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?\n");
}

/** Pins every thread of a running process to one CPU. */
bool pin(qint64 pid, const QString &cpu)
{
    QProcess taskset;
    taskset.start(u"taskset"_s, {u"-a"_s, u"-p"_s, u"-c"_s, cpu, QString::number(pid)});
    // With -a the threads that already exist are moved too; threads started later inherit the CPU
    // from the thread that creates them. False also covers a taskset that could not be started.
    return taskset.waitForFinished() && taskset.exitStatus() == QProcess::NormalExit
           && taskset.exitCode() == 0;
}

// One measured batch, its times in seconds. A Run counts as failed until batch() has seen the
// expected exit code.
struct Run
{
    double wall = 0;
    double hostCpu = 0;
    double serverCpu = 0;
    qint64 bytes = 0;
    bool ok = false;
};

// Owns the generated database's server and the temporary folder with the settings and the outputs,
// and runs one host process per batch() against them. The constructor leaves without writing
// ntr-host.ini when the server did not start, so check server().available() before calling
// batch().
class Bench
{
public:
    Bench(const QString &binDir,
          const QString &reportsDir,
          const QString &hostCpu,
          int patients,
          const QString &connections)
        : m_binDir(binDir)
        , m_hostCpu(hostCpu)
        , m_server(binDir + u"/ntr-appserver"_s,
                   binDir + u"/ntr-dbgen"_s,
                   {u"--patients"_s, QString::number(patients), u"--consultations"_s,
                    QString::number(consultationCount)})
    {
        if (!m_server.available())
            return;
        QFile ini(m_dir.filePath(u"ntr-host.ini"_s));
        ini.open(QIODevice::WriteOnly);
        QByteArray settings = m_server.hostSettings(reportsDir);
        // The line goes directly under the section header, so that it belongs to [servidor]: "8"
        // gives "[servidor]", then "conexoes=8". With an empty value no line is added and the
        // host's default applies.
        if (!connections.isEmpty())
            settings.replace("[servidor]\n", "[servidor]\nconexoes=" + connections.toUtf8() + '\n');
        ini.write(settings);
    }

    const ntr::test::AppServerProcess &server() const { return m_server; }

    /** The batch's file fileName, in the bench's own folder. */
    QString output(const QString &fileName) const { return m_dir.filePath(fileName); }

    /** The batch over the whole period, or over a day without consultations (its start-up). */
    Run batch(const QString &fileName, bool withConsultations = true)
    {
        const QString output = this->output(fileName);
        // Without this, a batch that writes nothing would report the size of the previous round's
        // file.
        QFile::remove(output);
        QStringList arguments{u"--batch"_s,
                              u"--config"_s,
                              m_dir.filePath(u"ntr-host.ini"_s),
                              u"--filial"_s,
                              u"0001"_s,
                              u"--paciente"_s,
                              u"000000000001"_s,
                              u"--de"_s,
                              withConsultations ? u"01/01/2024"_s : u"01/01/2000"_s,
                              u"--ate"_s,
                              withConsultations ? u"31/12/2026"_s : u"01/01/2000"_s,
                              u"--salvar-como"_s,
                              output};
        QString program = m_binDir + u"/ntr-host"_s;
        if (!m_hostCpu.isEmpty()) {
            // taskset replaces itself with the host in the same process, so the exit code and the
            // CPU time read below are still the host's.
            arguments = QStringList{u"-c"_s, m_hostCpu, program} + arguments;
            program = u"taskset"_s;
        }
        QProcess host;
        // The run without consultations is expected to end with a non-zero code, so its error
        // output is captured instead of appearing among the results.
        host.setProcessChannelMode(withConsultations ? QProcess::ForwardedErrorChannel
                                                     : QProcess::SeparateChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Keeps what the host places under its runtime directory inside the bench's folder, apart
        // from the user's session.
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_dir.path());
        host.setProcessEnvironment(environment);
        const double cpuBefore = childrenCpu();
        // Both CPU readings come before the clock starts, so reading /proc does not count as wall
        // time.
        const double serverBefore = processCpu(m_server.processId());
        QElapsedTimer clock;
        clock.start();
        host.start(program, arguments);
        Run run;
        // A period without consultations ends with its own exit code, 3.
        run.ok = host.waitForFinished(600000) && host.exitStatus() == QProcess::NormalExit
                 && host.exitCode() == (withConsultations ? 0 : 3);
        run.wall = clock.nsecsElapsed() / 1e9;
        // Valid only after waitForFinished(), which collects the child and so adds its time to the
        // total.
        run.hostCpu = childrenCpu() - cpuBefore;
        run.serverCpu = processCpu(m_server.processId()) - serverBefore;
        // The size is 0 when the batch left no file.
        run.bytes = QFileInfo(output).size();
        return run;
    }

private:
    QString m_binDir;
    QString m_hostCpu;
    // Removed with everything in it when the Bench goes. Being declared before the server, it
    // outlives it.
    QTemporaryDir m_dir;
    ntr::test::AppServerProcess m_server;
};

void print(const char *format, const Run &run)
{
    std::printf("%-4s  %s  parede %6.2f s  CPU do host %6.2f s  CPU do servidor %5.2f s  "
                "%lld bytes\n",
                format, run.ok ? "ok   " : "FALHA", run.wall, run.hostCpu, run.serverCpu,
                static_cast<long long>(run.bytes));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"ntr-host --batch para 1 paciente com 1.000 consultas, em PDF, CSV e XLSX, num banco de "
        "N pacientes assim; e num dia sem consultas (a partida)."_s);
    parser.addHelpOption();
    const QCommandLineOption hostCpu(u"cpu-host"_s, u"CPU em que o ntr-host roda."_s, u"N"_s);
    const QCommandLineOption serverCpu(u"cpu-servidor"_s, u"CPU em que o ntr-appserver roda."_s,
                                       u"N"_s);
    const QCommandLineOption rounds(u"rodadas"_s, u"Execuções de cada formato (3)."_s, u"N"_s,
                                    u"3"_s);
    const QCommandLineOption patients(
        u"pacientes"_s, u"Pacientes no banco, cada um com 1.000 consultas (1)."_s, u"N"_s, u"1"_s);
    const QCommandLineOption records(
        u"registros"_s,
        u"Grava também os registros do relatório (Salvar Como em JSON) em ARQUIVO, para o "
        "bench_report_peer --dados."_s,
        u"ARQUIVO"_s);
    const QCommandLineOption connections(
        u"conexoes"_s, u"conexoes= do ntr-host.ini (sem esta opção, o valor padrão)."_s, u"N"_s);
    parser.addOptions({hostCpu, serverCpu, rounds, patients, records, connections});
    parser.process(application);

    const int patientCount = parser.value(patients).toInt();
    // toInt() gives 0 for text that is not a number, so that is refused here as well.
    if (patientCount < 1) {
        std::fprintf(stderr, "--pacientes precisa ser 1 ou mais\n");
        return 2;
    }
    const QString binDir = QCoreApplication::applicationDirPath();
    std::printf("Gerando %d paciente(s) com %d consultas cada e iniciando o ntr-appserver...\n",
                patientCount, consultationCount);
    Bench bench(binDir, QStringLiteral(NTR_REPORTS_DIR), parser.value(hostCpu), patientCount,
                parser.value(connections));
    if (!bench.server().available()) {
        std::fprintf(stderr, "servidor indisponível: %s\n", qPrintable(bench.server().problem()));
        return 1;
    }
    // Pinned before the warm-up, so every batch meets the server on the same CPU.
    if (parser.isSet(serverCpu) && !pin(bench.server().processId(), parser.value(serverCpu))) {
        std::fprintf(stderr, "não foi possível fixar o servidor na CPU %s\n",
                     qPrintable(parser.value(serverCpu)));
        return 1;
    }
    std::printf("Carga média no início: %s", loadAverage().constData());
    // One warm-up, so every measured run finds the database and the fonts in the page cache.
    bench.batch(u"aquecimento.pdf"_s);
    bool ok = true;
    // The file extension is the only thing that differs between the formats' batches.
    for (const char *format : {"pdf", "csv", "xlsx"}) {
        for (int i = 0; i < parser.value(rounds).toInt(); ++i) {
            const Run run = bench.batch(u"ficha."_s + QLatin1String(format));
            print(format, run);
            // A failed round makes the exit code 1, but the remaining rounds still run and print.
            ok = ok && run.ok;
        }
    }
    // The start-up and the end of a batch: the same patient on a day without consultations.
    for (int i = 0; i < parser.value(rounds).toInt(); ++i) {
        // Its times are the fixed cost inside every batch above: at 0.5 s here, a 2.0 s PDF spent
        // about 1.5 s on the consultations.
        const Run run = bench.batch(u"vazio.csv"_s, false);
        print("0", run);
        ok = ok && run.ok;
    }
    std::printf("Carga média no fim: %s", loadAverage().constData());
    if (parser.isSet(records)) {
        const QString target = parser.value(records);
        // QFile::copy() does not overwrite, so an existing target has to go first.
        QFile::remove(target);
        // An extra batch outside the printed measurements. The file is copied out because the
        // bench's folder disappears at exit, and only if the batch succeeded.
        const bool saved = bench.batch(u"registros.json"_s).ok
                           && QFile::copy(bench.output(u"registros.json"_s), target);
        if (!saved)
            std::fprintf(stderr, "não foi possível gravar os registros em %s\n",
                         qPrintable(target));
        ok = ok && saved;
    }
    return ok ? 0 : 1;
}
