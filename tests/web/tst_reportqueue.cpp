// The report queue and what it asks of ntr-host, with a stand-in batch at the process boundary.
#include "web/batchinvocation.h"
#include "web/reportqueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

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

    std::unique_ptr<ReportQueue> queue(ReportQueueLimits limits)
    {
        const auto setup = [](const QString &) {
            return QStringList();
        };
        const auto prepare = [](const ReportRequest &request, const QString &folder) {
            return (u"{\"paciente\":\""_s + request.paciente + u"\",\"salvar-como\":\""_s
                    + QDir(folder).filePath(u"ficha.pdf"_s) + u"\"}"_s)
                .toUtf8();
        };
        return std::make_unique<ReportQueue>(program, setup, prepare, limits, steadyClock());
    }

    static ReportRequest request(const QString &paciente)
    {
        ReportRequest r;
        r.operador = u"NUTRI01"_s;
        r.paciente = paciente;
        return r;
    }

    /** Runs the event loop until the job has finished or 20 s have passed. */
    static ReportStatus finished(ReportQueue &queue, const QByteArray &id)
    {
        const QDeadlineTimer deadline(20000);
        std::optional<ReportStatus> status = queue.status(id, u"NUTRI01"_s);
        while (status && (status->state == State::Queued || status->state == State::Running)
               && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            status = queue.status(id, u"NUTRI01"_s);
        }
        return status.value_or(ReportStatus{});
    }

    /** The process that served each report, in order. */
    QList<QByteArray> servers() const
    {
        QFile served(shared.filePath(u"served"_s));
        return served.open(QIODevice::ReadOnly) ? served.readAll().trimmed().split('\n')
                                                : QList<QByteArray>();
    }

    QTemporaryDir shared;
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
    const Case cases[] = {
        {"ok", State::Done, QString(), QString(), true},
        {"vazio", State::Empty, u"Nenhuma consulta de Fulano entre 01/01/2000 e 31/12/2000."_s,
         QString(), true},
        {"erro", State::Failed, u"Paciente não cadastrado."_s, u"paciente"_s, false},
        {"queda", State::Failed,
         u"O relatório não pôde ser gerado: o gerador terminou sem dizer por quê."_s, QString(),
         false},
    };
    const auto reports = queue({4, 4, 20, 60});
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
    const auto reports = queue({1, 1, 20, 60});
    const QByteArray id = reports->submit(request(u"ok"_s)).value();
    EXPECT_EQ(finished(*reports, id).progress, u"Consulta 2 de 2"_s);
}

TEST_F(ReportQueueTest, AReportPastItsDeadlineIsStoppedAndSaysSo)
{
    const auto reports = queue({1, 1, 1, 60});
    const QByteArray id = reports->submit(request(u"lento"_s)).value();
    const ReportStatus status = finished(*reports, id);
    EXPECT_EQ(status.state, State::Failed);
    EXPECT_TRUE(status.error.contains(u"não ficou pronto em 1 s"_s)) << status.error.toStdString();
}

TEST_F(ReportQueueTest, AtMostTheLimitRunAtOnceAndPastTheQueueTheServerIsBusy)
{
    const auto reports = queue({2, 3, 20, 60});
    QList<QByteArray> ids;
    for (int i = 0; i < 5; ++i)
        ids << reports->submit(request(u"ok"_s)).value();
    EXPECT_FALSE(reports->submit(request(u"ok"_s))) << "two running and three waiting: full";
    for (const QByteArray &id : ids)
        EXPECT_EQ(finished(*reports, id).state, State::Done);
    QFile seen(shared.filePath(u"seen"_s));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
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
    ReportQueueLimits limits{1, 8, 20, 60};
    limits.reportsPerWorker = 3;
    const auto reports = queue(limits);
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
    program = shared.filePath(u"nao-existe"_s);
    const auto reports = queue({1, 1, 20, 60});
    const QByteArray id = reports->submit(request(u"ok"_s)).value();
    const ReportStatus status = finished(*reports, id);
    EXPECT_EQ(status.state, State::Failed);
    EXPECT_EQ(status.error, u"O gerador de relatórios %1 não pôde ser iniciado."_s.arg(program));
    EXPECT_TRUE(reports->submit(request(u"ok"_s))) << "its place is free again";
}

TEST_F(ReportQueueTest, AReportIsOnlyItsOwnOperatorsAndItsFolderGoesWithIt)
{
    const auto reports = queue({1, 1, 20, 1});
    const QByteArray id = reports->submit(request(u"ok"_s)).value();
    EXPECT_FALSE(reports->status(id, u"NUTRI03"_s));
    const ReportStatus status = finished(*reports, id);
    EXPECT_EQ(status.state, State::Done);
    // Kept for a second: after it, neither the job nor its folder is left.
    QTest::qWait(1100);
    EXPECT_FALSE(reports->status(id, u"NUTRI01"_s));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(status.file).absolutePath()));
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
    request.paciente = u"\"--imprimir\n"_s;
    request.de = u"01/01/2024"_s;
    request.ate = u"31/12/2026"_s;
    request.modelo = u"NTR600"_s;
    request.format = ReportRequest::Format::Xlsx;
    request.exame = u"001,003"_s;
    const QByteArray line = invocation.jobLine(request, folder.path());
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1) << "one report, one line";
    const QJsonObject job = QJsonDocument::fromJson(line).object();
    EXPECT_EQ(job.value(u"operador"_s), u"NUTRI03"_s);
    EXPECT_EQ(job.value(u"paciente"_s), u"\"--imprimir\n"_s) << "a value stays a value";
    EXPECT_EQ(job.value(u"exame"_s), u"001,003"_s);
    EXPECT_FALSE(job.contains(u"metodo"_s)) << "\"Todos\"";
    EXPECT_EQ(job.value(u"salvar-como"_s), folder.filePath(u"ficha.xlsx"_s));
}

} // namespace
