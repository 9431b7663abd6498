// The report queue and what it asks of ntr-host, with a stand-in batch at the process boundary.
#include "web/batchinvocation.h"
#include "web/reportqueue.h"
#include "web/statuswaits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <mutex>

#include <gtest/gtest.h>

namespace {

using namespace ntr::web;
using namespace Qt::StringLiterals;
using State = ReportStatus::State;

/**
 * A worker as ntr-host --batch --trabalhador is one, behaving by the patient code of each
 * report line: "ok" prints two progress lines and writes the file, "vazio" writes it and ends
 * with 3, "erro" is refused naming the patient, "queda" dies of a signal, "lento" sleeps. It
 * notes in the shared folder how many reports run at once and which process served each.
 */
const char *const standInWorker = R"sh(#!/bin/sh
shared=$(dirname "$0")
while IFS= read -r line; do
  paciente=$(printf '%s' "$line" | sed -n 's/.*"paciente":"\([^"]*\)".*/\1/p')
  arquivo=$(printf '%s' "$line" | sed -n 's/.*"salvar-como":"\([^"]*\)".*/\1/p')
  touch "$shared/running.$$"; ls "$shared" | grep -c '^running\.' >> "$shared/seen"
  echo $$ >> "$shared/served"
  case "$paciente" in
    ok) echo "Consulta 1 de 2"; echo "Consulta 2 de 2"; echo PDF > "$arquivo"; sleep 0.3
        echo '{"saida":0}' ;;
    vazio) echo PDF > "$arquivo"
        echo '{"saida":3,"mensagem":"Nenhuma consulta de Fulano entre 01/01/2000 e 31/12/2000."}' ;;
    erro) echo '{"saida":1,"mensagem":"Paciente não cadastrado.","campo":"paciente"}' ;;
    queda) rm "$shared/running.$$"; kill -SEGV $$ ;;
    lento) sleep 30 ;;
  esac
  rm -f "$shared/running.$$"
done
)sh";

/** Runs the event loop for a while, so that the queue's timer has its turn. */
void letTimersRun(int milliseconds)
{
    QTest::qWait(milliseconds);
}

class ReportQueueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        program = shared.filePath(u"ntr-host"_s);
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(standInWorker);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    /** The limits given, the jobs' folders in the test's own folder. */
    ReportQueueLimits limits(int running, int waiting, int deadlineSeconds, int keepSeconds) const
    {
        // Limits not set here keep their defaults; the tests on a worker's share, fetched files
        // and kept bytes set theirs afterwards.
        ReportQueueLimits limits;
        limits.running = running;
        limits.waiting = waiting;
        limits.deadlineSeconds = deadlineSeconds;
        limits.keepSeconds = keepSeconds;
        limits.jobsFolder = shared.filePath(u"trabalhos"_s);
        limits.sweepMilliseconds = 20;
        return limits;
    }

    // Builds a queue on the program path as it stands at the time of the call, with the real clock
    // unless a test hands in one it can move.
    std::unique_ptr<ReportQueue> queue(ReportQueueLimits limits, Clock clock = steadyClock())
    {
        const auto setup = [](const QString &) {
            return QStringList();
        };
        // The two keys are the ones the script's sed expressions look for, so a rename has to be
        // made in both places. The values are put in unescaped, which suits the plain patient
        // words and temporary paths used here.
        const auto prepare = [](const ReportRequest &request, const QString &folder) {
            return (u"{\"paciente\":\""_s + request.paciente + u"\",\"salvar-como\":\""_s
                    + QDir(folder).filePath(reportFileName(request)) + u"\"}"_s)
                .toUtf8();
        };
        return std::make_unique<ReportQueue>(program, setup, prepare, limits, std::move(clock));
    }

    static ReportRequest request(const QString &paciente, const QString &operador = u"NUTRI01"_s)
    {
        ReportRequest r;
        r.operador = operador;
        r.paciente = paciente;
        return r;
    }

    /** Runs the event loop until the job has finished or 20 s have passed. */
    static ReportStatus
    finished(ReportQueue &queue, const QByteArray &id, const QString &operador = u"NUTRI01"_s)
    {
        const QDeadlineTimer deadline(20000);
        // An empty status, as for another operator's job, ends the wait at once and comes back as
        // a default ReportStatus. When time runs out the last status is returned, still queued or
        // running, so the caller's own comparison fails.
        std::optional<ReportStatus> status = queue.status(id, operador);
        while (status && (status->state == State::Queued || status->state == State::Running)
               && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            status = queue.status(id, operador);
        }
        return status.value_or(ReportStatus{});
    }

    /** The process that served each report, in order. */
    QList<QByteArray> servers() const
    {
        QFile served(shared.filePath(u"served"_s));
        // Trimmed before the split, because the last newline would otherwise add an empty entry:
        // two reports served by process 12 give two entries, not three. A file that cannot be
        // opened gives an empty list.
        return served.open(QIODevice::ReadOnly) ? served.readAll().trimmed().split('\n')
                                                : QList<QByteArray>();
    }

    QTemporaryDir shared;
    // The path started as a worker; a test can point it elsewhere as long as it does so before
    // calling queue().
    QString program;
};

TEST_F(ReportQueueTest, TheBatchsExitStatusAndMessageBecomeTheReportsState)
{
    struct Case
    {
        const char *paciente;
        State state;
        QString error;
        QString field;
        bool file;
    };
    // Exit status 0 becomes Done; 3 becomes Empty, with its message and its file; 1 becomes Failed
    // with the message and field of the worker's answer. The crash leaves no answer line, so the
    // queue supplies the sentence itself.
    const Case cases[] = {
        {"ok", State::Done, QString(), QString(), true},
        {"vazio", State::Empty, u"Nenhuma consulta de Fulano entre 01/01/2000 e 31/12/2000."_s,
         QString(), true},
        {"erro", State::Failed, u"Paciente não cadastrado."_s, u"paciente"_s, false},
        {"queda", State::Failed,
         u"O relatório não pôde ser gerado: o gerador terminou sem dizer por quê."_s, QString(),
         false},
    };
    const auto reports = queue(limits(4, 4, 20, 60));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.paciente);
        const std::optional<QByteArray> id = reports->submit(request(QLatin1String(c.paciente)));
        ASSERT_TRUE(id);
        const ReportStatus status = finished(*reports, *id);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.error, c.error);
        EXPECT_EQ(status.field, c.field);
        EXPECT_EQ(!status.file.isEmpty() && QFile::exists(status.file), c.file);
    }
}

TEST_F(ReportQueueTest, ProgressIsTheBatchsLastConsultationLine)
{
    const auto reports = queue(limits(1, 1, 20, 60));
    const QByteArray id = reports->submit(request(u"ok"_s)).value();
    // The worker prints "1 de 2", then "2 de 2", then its JSON answer: the later line replaces the
    // earlier, and the answer is not taken for progress.
    EXPECT_EQ(finished(*reports, id).progress, u"Consulta 2 de 2"_s);
}

TEST_F(ReportQueueTest, AReportPastItsDeadlineIsStoppedAndSaysSo)
{
    // The worker would sleep 30 s and finished() gives up after 20, so a Failed state within that
    // time comes from the 1 s deadline.
    const auto reports = queue(limits(1, 1, 1, 60));
    const QByteArray id = reports->submit(request(u"lento"_s)).value();
    const ReportStatus status = finished(*reports, id);
    EXPECT_EQ(status.state, State::Failed);
    EXPECT_TRUE(status.error.contains(u"não ficou pronto em 1 s"_s)) << status.error.toStdString();
}

TEST_F(ReportQueueTest, AtMostTheLimitRunAtOnceAndPastTheQueueTheServerIsBusy)
{
    const auto reports = queue(limits(2, 3, 20, 60));
    QList<std::pair<QByteArray, QString>> ids;
    for (int i = 0; i < 5; ++i) {
        // Each report has an operator of its own, so no refusal can come from one operator's share
        // and the sixth is turned away for lack of room alone.
        const QString operador = u"NUTRI0%1"_s.arg(i);
        ids << std::pair(reports->submit(request(u"ok"_s, operador)).value(), operador);
    }
    ReportQueue::Refusal why{};
    EXPECT_FALSE(reports->submit(request(u"ok"_s, u"NUTRI09"_s), &why))
        << "two running and three waiting: full";
    EXPECT_EQ(why, ReportQueue::Refusal::Full);
    for (const auto &[id, operador] : ids)
        EXPECT_EQ(finished(*reports, id, operador).state, State::Done);
    QFile seen(shared.filePath(u"seen"_s));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    // Each worker counts the running.* files just after adding its own, one line per report: five
    // lines, none above 2.
    const QList<QByteArray> counts = seen.readAll().trimmed().split('\n');
    EXPECT_EQ(counts.size(), 5);
    for (const QByteArray &count : counts)
        EXPECT_LE(count.toInt(), 2);
    EXPECT_TRUE(reports->submit(request(u"ok"_s))) << "room again once they finished";
}

// Warm workers: one process takes report after report; a worker that died is replaced, and so
// is one that has served its share.
TEST_F(ReportQueueTest, OneWarmWorkerServesReportAfterReportAndIsReplacedWhenItDiesOrIsDone)
{
    // With a single slot, and each report awaited before the next, the lines in served follow the
    // order of submission and can be compared by index.
    ReportQueueLimits few = limits(1, 8, 20, 60);
    few.reportsPerWorker = 3;
    const auto reports = queue(few);
    // A refusal such as "erro" does not end the worker, whose loop goes on to the next line;
    // "queda" does.
    const char *const patients[] = {"ok", "erro", "queda", "ok", "ok", "ok", "ok"};
    const State states[] = {State::Done, State::Failed, State::Failed, State::Done,
                            State::Done, State::Done,   State::Done};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const QByteArray id = reports->submit(request(QLatin1String(patients[i]))).value();
        EXPECT_EQ(finished(*reports, id).state, states[i]);
    }
    const QList<QByteArray> served = servers();
    ASSERT_EQ(served.size(), 7);
    // ok, erro and the crash on the first worker; three more on the next, the last on a third.
    EXPECT_EQ(served.at(1), served.at(0));
    EXPECT_EQ(served.at(2), served.at(0));
    EXPECT_NE(served.at(3), served.at(2)) << "the worker that died was not replaced";
    EXPECT_EQ(served.at(4), served.at(3));
    EXPECT_EQ(served.at(5), served.at(3));
    EXPECT_NE(served.at(6), served.at(5)) << "the worker was kept past its share";
}

TEST_F(ReportQueueTest, AWorkerThatCannotStartFailsItsReportSayingWhich)
{
    // Changed before the queue is built. No file has this name, so the process cannot start at
    // all, which is another case than a worker that dies after starting.
    program = shared.filePath(u"nao-existe"_s);
    const auto reports = queue(limits(1, 1, 20, 60));
    const QByteArray id = reports->submit(request(u"ok"_s)).value();
    const ReportStatus status = finished(*reports, id);
    EXPECT_EQ(status.state, State::Failed);
    EXPECT_EQ(status.error, u"O gerador de relatórios %1 não pôde ser iniciado."_s.arg(program));
    EXPECT_TRUE(reports->submit(request(u"ok"_s))) << "its place is free again";
}

TEST_F(ReportQueueTest, AReportIsOnlyItsOwnOperatorsAndItsFolderGoesWithIt)
{
    const auto reports = queue(limits(1, 1, 20, 1));
    const QByteArray id = reports->submit(request(u"ok"_s)).value();
    // Another operator gets no status at all, just as for an id that is gone, and not a state that
    // would show the report exists.
    EXPECT_FALSE(reports->status(id, u"NUTRI03"_s));
    const ReportStatus status = finished(*reports, id);
    EXPECT_EQ(status.state, State::Done);
    // Kept for a second: after it, neither the job nor its folder is left.
    QTest::qWait(1100);
    EXPECT_FALSE(reports->status(id, u"NUTRI01"_s));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(status.file).absolutePath()));
}

TEST_F(ReportQueueTest, OneOperatorHoldsAtMostItsShareAndTheOthersStillGetIn)
{
    const auto reports = queue(limits(1, 7, 20, 60)); // eight places: two each at most
    // Slow reports, so neither place is given back while the test runs. The third is refused
    // although six of the eight places are free, hence OwnShare and not Full.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(reports->submit(request(u"lento"_s)));
    ReportQueue::Refusal why{};
    EXPECT_FALSE(reports->submit(request(u"lento"_s), &why));
    EXPECT_EQ(why, ReportQueue::Refusal::OwnShare);
    EXPECT_TRUE(reports->submit(request(u"ok"_s, u"NUTRI02"_s)));
}

TEST_F(ReportQueueTest, AFreedSlotGoesToTheOperatorWithFewestRunningAndTheQueueSaysThePlace)
{
    const auto reports = queue(limits(2, 10, 20, 60));
    // Holds one of the two slots throughout, so the slot that comes free is the quick report's.
    // Twelve places in all leave room for NUTRI01's three reports.
    reports->submit(request(u"lento"_s)).value();
    const QByteArray quick = reports->submit(request(u"ok"_s)).value();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50); // both run
    const QByteArray ownSecond = reports->submit(request(u"ok"_s)).value();
    const QByteArray other = reports->submit(request(u"ok"_s, u"NUTRI02"_s)).value();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Places count from 1 in order of arrival, even though the next slot will go to the report in
    // place 2.
    EXPECT_EQ(reports->status(ownSecond, u"NUTRI01"_s)->position, 1);
    EXPECT_EQ(reports->status(other, u"NUTRI02"_s)->position, 2);

    EXPECT_EQ(finished(*reports, quick).state, State::Done);
    // NUTRI01 still has one running; NUTRI02 none, so its report goes first.
    const QDeadlineTimer deadline(5000);
    // Stops as soon as the other report leaves the queue: that one takes about 0.3 s, and after it
    // the slot could go to ownSecond, which must still be seen waiting.
    while (reports->status(other, u"NUTRI02"_s)->state == State::Queued && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(reports->status(other, u"NUTRI02"_s)->state, State::Queued);
    const ReportStatus waiting = reports->status(ownSecond, u"NUTRI01"_s).value();
    EXPECT_EQ(waiting.state, State::Queued);
    EXPECT_EQ(waiting.position, 1);
}

TEST_F(ReportQueueTest, AReportThatWaitedItsWholeDeadlineInTheQueueSaysToTryAgain)
{
    const qint64 start = 1'000'000;
    qint64 now = start;
    // The queue reads the time through this lambda, so the test can move it by twenty seconds
    // without waiting for them. The variable is declared first because the queue refers to it for
    // as long as it lives.
    const auto reports = queue(limits(1, 4, 20, 60), [&] { return now; });
    reports->submit(request(u"lento"_s)).value();
    const QByteArray behind = reports->submit(request(u"ok"_s, u"NUTRI02"_s)).value();
    // At 19,000 ms the report is one second short of its 20 s and stays queued; at 20,000 it has
    // reached the limit and fails, so the boundary itself counts as late.
    now = start + 19'000;
    letTimersRun(100);
    EXPECT_EQ(reports->status(behind, u"NUTRI02"_s)->state, State::Queued);
    now = start + 20'000;
    letTimersRun(100);
    const ReportStatus status = reports->status(behind, u"NUTRI02"_s).value();
    EXPECT_EQ(status.state, State::Failed);
    EXPECT_EQ(status.error,
              u"O servidor esteve ocupado demais para fazer o relatório em 20 s. Tente de novo."_s);
}

TEST_F(ReportQueueTest, AFetchedFileGoesSoonAnUnfetchedOneLaterByTheTimerAlone)
{
    const qint64 start = 1'000'000;
    qint64 now = start;
    const Clock movable = [&] {
        return now;
    };
    // Two periods are at work: 600 s for a file nobody fetched, 30 s for one that was. The clock
    // stands still while both reports finish, so both periods count from start.
    ReportQueueLimits keeping = limits(2, 2, 20, 600);
    keeping.fetchedKeepSeconds = 30;
    const auto reports = queue(keeping, movable);
    const QByteArray fetched = reports->submit(request(u"ok"_s)).value();
    const QByteArray unfetched = reports->submit(request(u"ok"_s)).value();
    const QString fetchedFolder = QFileInfo(finished(*reports, fetched).file).absolutePath();
    const QString unfetchedFolder = QFileInfo(finished(*reports, unfetched).file).absolutePath();
    reports->fetched(fetched);
    struct Step
    {
        qint64 at;
        bool fetchedLeft;
        bool unfetchedLeft;
    };
    const Step steps[] = {
        {29'000, true, true},   // "baixar de novo" still works
        {30'000, false, true},  // fetched and kept its time
        {599'000, false, true}, // never fetched: she may still come for it
        {600'000, false, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.at);
        now = start + step.at;
        // Only the event loop runs here: the steps ask the queue for nothing, so a folder that
        // vanishes was removed by the timer.
        letTimersRun(100);
        EXPECT_EQ(QFileInfo::exists(fetchedFolder), step.fetchedLeft);
        EXPECT_EQ(QFileInfo::exists(unfetchedFolder), step.unfetchedLeft);
    }
}

TEST_F(ReportQueueTest, PastTheSpaceForKeptFilesTheOldestGoFirst)
{
    ReportQueueLimits keeping = limits(1, 4, 20, 600);
    keeping.keptBytes = 10; // each stand-in file has 4 bytes: two fit
    const auto reports = queue(keeping);
    QStringList folders;
    // Finished one after another, so folder 0 is the oldest. Three files make 12 bytes, over the
    // 10 allowed; removing the first leaves 8, which fits. The keeping time of 600 s rules out age
    // as the cause.
    for (int i = 0; i < 3; ++i) {
        const QByteArray id = reports->submit(request(u"ok"_s)).value();
        folders << QFileInfo(finished(*reports, id).file).absolutePath();
    }
    letTimersRun(100);
    EXPECT_FALSE(QFileInfo::exists(folders.at(0)));
    EXPECT_TRUE(QFileInfo::exists(folders.at(1)));
    EXPECT_TRUE(QFileInfo::exists(folders.at(2)));
}

TEST_F(ReportQueueTest, AtStartTheFoldersOfRunsNoLongerAliveAreRemoved)
{
    // Its id, taken while it ran, names a run that has ended: what it left is litter.
    QProcess ended;
    ended.start(u"true"_s);
    ASSERT_TRUE(ended.waitForStarted());
    // Read before the process ends, because QProcess gives 0 as the id afterwards.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    QProcess alive;
    alive.start(u"sleep"_s, {u"30"_s});
    ASSERT_TRUE(alive.waitForStarted());
    const QDir jobs(shared.filePath(u"trabalhos"_s));
    // A name that starts with a process id and a dash ties the folder to a run: it goes if that
    // process has ended and stays if it is alive. "outra-coisa" has no id in front, so it is left
    // alone.
    const struct
    {
        QString name;
        bool left;
    } cases[] = {
        {u"%1-antigo"_s.arg(endedPid), false},
        {u"%1-vivo"_s.arg(alive.processId()), true},
        {u"outra-coisa"_s, true},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(jobs.mkpath(c.name));
        QFile file(jobs.filePath(c.name + u"/ficha.pdf"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Building the queue does the clearing: the checks follow at once, without a turn of the event
    // loop for the timer.
    const auto reports = queue(limits(1, 1, 20, 60));
    for (const auto &c : cases)
        EXPECT_EQ(jobs.exists(c.name), c.left) << c.name.toStdString();
    alive.kill();
    alive.waitForFinished();
}

TEST(BatchInvocation, TheSettingsNameTheServerAndTheCriteriaGoDownThePipeAsValues)
{
    QTemporaryDir folder;
    ntrhost::HostSettings server;
    server.servidorHost = u"servidor.clinica"_s;
    server.servidorPorta = 8601;
    server.servidorTls = true;
    server.banco.name = u"/var/lib/ntr/ntr.sqlite"_s;
    const BatchInvocation invocation(server, u"/etc/ntr/gateway.chave"_s);
    // Besides returning the arguments, this call writes ntr-host.ini into the folder, so it has to
    // come before the settings are read.
    const QStringList arguments = invocation.workerArguments(folder.path());

    const QString ini = folder.filePath(u"ntr-host.ini"_s);
    const QSettings settings(ini, QSettings::IniFormat);
    EXPECT_EQ(settings.value(u"servidor/chave"_s).toString(), u"/etc/ntr/gateway.chave"_s);
    EXPECT_EQ(settings.value(u"servidor/host"_s).toString(), u"servidor.clinica"_s);
    EXPECT_EQ(settings.value(u"servidor/tls"_s).toString(), u"true"_s);
    EXPECT_EQ(settings.value(u"banco/nome"_s).toString(), u"/var/lib/ntr/ntr.sqlite"_s);
    EXPECT_FALSE(settings.contains(u"contexto/operador"_s)) << "the operator comes per report";
    // No criterion on the command line, which every user of the machine can read.
    EXPECT_EQ(arguments, (QStringList{u"--batch"_s, u"--config="_s + ini, u"--trabalhador"_s}));

    ReportRequest request;
    request.operador = u"NUTRI03"_s;
    request.filial = u"0002"_s;
    // A quote, something that looks like an option, and a newline: the quote and the newline would
    // break the one-line JSON job if they were not escaped.
    request.paciente = u"\"--imprimir\n"_s;
    request.de = u"01/01/2024"_s;
    request.ate = u"31/12/2026"_s;
    request.modelo = u"NTR600"_s;
    request.format = ReportRequest::Format::Xlsx;
    request.exame = u"001,003"_s;
    request.day = QDate(2027, 1, 4);
    const QByteArray line = invocation.jobLine(request, folder.path());
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1) << "one report, one line";
    const QJsonObject job = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(job.value(u"operador"_s), u"NUTRI03"_s);
    EXPECT_EQ(job.value(u"paciente"_s), u"\"--imprimir\n"_s) << "a value stays a value";
    EXPECT_EQ(job.value(u"exame"_s), u"001,003"_s);
    EXPECT_FALSE(job.contains(u"metodo"_s)) << "\"Todos\"";
    EXPECT_EQ(job.value(u"salvar-como"_s),
              folder.filePath(u"NTR600-_--imprimir-2027-01-04.xlsx"_s));
}

TEST(BatchInvocation, TheWorkersReadFromTheReplicaTheSettingsName)
{
    const struct
    {
        const char *what;
        QString replicaHost; ///< empty: none
    } cases[] = {{"a replica", u"replica.clinica"_s}, {"none", QString()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ntrhost::HostSettings server;
        server.banco.driver = u"QPSQL"_s;
        server.banco.name = u"ntr"_s;
        server.banco.host = u"primario.clinica"_s;
        server.banco.port = 5432;
        server.bancoHostLeitura = c.replicaHost;
        // Port and greatest delay are set in both cases, so the host alone decides whether there
        // is a replica.
        server.bancoPortaLeitura = 5433;
        server.bancoAtrasoMaximo = 12;
        // Called for the settings file it writes; the returned arguments are not needed here.
        BatchInvocation(server, u"/etc/ntr/gateway.chave"_s).workerArguments(folder.path());

        // As the worker itself reads its settings.
        const ntrhost::HostSettings worker
            = ntrhost::readHostSettings(folder.filePath(u"ntr-host.ini"_s));
        const std::optional<ntr::DatabaseConfig> replica = ntrhost::readReplicaOf(worker);
        EXPECT_EQ(worker.banco.host, u"primario.clinica"_s);
        ASSERT_EQ(replica.has_value(), !c.replicaHost.isEmpty());
        if (!replica)
            continue;
        EXPECT_EQ(replica->host, c.replicaHost);
        EXPECT_EQ(replica->port, 5433);
        // The name was set for the main database only, so the replica takes it over from there;
        // host and port are its own.
        EXPECT_EQ(replica->name, u"ntr"_s);
        EXPECT_EQ(worker.bancoAtrasoMaximo, 12);
    }
}

// The name is made of layout, patient code, ISO day and extension. In "../../etc/x" each slash
// becomes an underscore, giving ".._.._etc_x": the dots stay, but without slashes the result is
// still a single file name inside its folder.
TEST(ReportFileName, SaysTheLayoutThePatientsCodeAndTheDayNeverTheNameWithTheFormatsExtension)
{
    const struct
    {
        const char *what;
        ReportRequest::Format format;
        QString modelo;
        QString paciente;
        QString expected;
    } cases[] = {
        {"sheet", ReportRequest::Format::Pdf, u"NTR600"_s, u"000000000001"_s,
         u"NTR600-000000000001-2027-01-04.pdf"_s},
        {"spreadsheet", ReportRequest::Format::Xlsx, u"NTR600A"_s, u"000000000042"_s,
         u"NTR600A-000000000042-2027-01-04.xlsx"_s},
        {"text", ReportRequest::Format::Csv, u"NTR600"_s, u"000000000001"_s,
         u"NTR600-000000000001-2027-01-04.csv"_s},
        {"a code that would leave the folder", ReportRequest::Format::Pdf, u"NTR600"_s,
         u"../../etc/x"_s, u"NTR600-.._.._etc_x-2027-01-04.pdf"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ReportRequest request;
        request.format = c.format;
        request.modelo = c.modelo;
        request.paciente = c.paciente;
        request.day = QDate(2027, 1, 4);
        EXPECT_EQ(reportFileName(request), c.expected);
    }
}

/** What the page is told of a status, for telling one status from the next. */
QString said(const ReportStatus &status)
{
    // Error and file are left out, so a change in those alone would look like no change to the
    // tests that compare these strings.
    return u"%1|%2|%3"_s.arg(int(status.state)).arg(status.progress).arg(status.position);
}

/** The answers a StatusWaits sent, from its own thread. */
class SentAnswers
{
public:
    void add(const QString &answer)
    {
        const std::lock_guard lock(m_mutex);
        m_sent << answer;
    }
    QStringList sent()
    {
        const std::lock_guard lock(m_mutex);
        // A copy made under the lock, so the caller's list does not change when the other thread
        // adds an answer.
        return m_sent;
    }

private:
    std::mutex m_mutex;
    QStringList m_sent;
};

// The limit is far past the test's own deadline: only a change can have sent each answer.
TEST_F(ReportQueueTest, AHeldStatusGoesAtItsReportsNextChangeEachTime)
{
    const auto reports = queue(limits(1, 4, 20, 60));
    StatusWaits waits(std::chrono::minutes(5));
    // The queue's changes reach the held answers through this call; without it a hold would last
    // its full five minutes.
    reports->onChange([&] { waits.changed(); });
    const QByteArray id = reports->submit(request(u"ok"_s)).value();
    const auto current = [&] {
        return reports->status(id, u"NUTRI01"_s).value_or(ReportStatus{});
    };

    QStringList seen{said(current())};
    SentAnswers answers;
    const QDeadlineTimer deadline(20000);
    while (current().state != State::Done && !deadline.hasExpired()) {
        const QString last = seen.last();
        // An answer is due once the status differs from the last one told. That one is copied into
        // the condition, because seen grows while the test goes on.
        waits.hold([&, last] { return said(current()) != last; },
                   [&] { answers.add(said(current())); });
        // seen starts with an entry that was never sent, so a hold has been answered when the
        // sizes match: the first at 1 and 1, then the append makes seen 2 and the next hold waits
        // for a second answer.
        while (answers.sent().size() < seen.size() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (answers.sent().size() == seen.size())
            seen << answers.sent().last();
    }
    ASSERT_EQ(current().state, State::Done);
    // Each answer told something new, and the last one the finished report.
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]) << seen.join(u" ; "_s).toStdString();
    EXPECT_EQ(seen.last(), said(current()));
    EXPECT_GE(seen.size(), 3) << "queued, then running or its progress, then done: "
                              << seen.join(u" ; "_s).toStdString();
}

TEST(StatusWaits, WithoutAChangeAnAnswerGoesAtItsLimitOrOnTheWayOut)
{
    SentAnswers answers;
    {
        StatusWaits waits(std::chrono::milliseconds(50));
        waits.hold([] { return false; }, [&] { answers.add(u"no limite"_s); });
        const QDeadlineTimer deadline(5000);
        // Sleeping is enough here, as StatusWaits answers from a thread of its own and needs no
        // event loop.
        while (answers.sent().isEmpty() && !deadline.hasExpired())
            QThread::msleep(5);
        EXPECT_EQ(answers.sent(), QStringList{u"no limite"_s});
    }
    {
        StatusWaits waits(std::chrono::minutes(5));
        waits.hold([] { return false; }, [&] { answers.add(u"na saída"_s); });
        // With a condition that is never met and a limit of five minutes, the release is what
        // sends this answer in time.
        waits.releaseAll();
        waits.hold([] { return false; }, [&] { answers.add(u"depois da saída"_s); });
    }
    // The first two from the waits' thread, the last at once from the one holding it.
    QStringList sent = answers.sent();
    sent.sort();
    EXPECT_EQ(sent, (QStringList{u"depois da saída"_s, u"na saída"_s, u"no limite"_s}));
}

} // namespace
