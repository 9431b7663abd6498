// The report queue and what it asks of ntr-host, with a stand-in batch at the process boundary.
#include "web/batchinvocation.h"
#include "web/reportqueue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ntr::web;
using namespace Qt::StringLiterals;
using State = ReportStatus::State;

/**
 * Behaves by the patient code as ntr-host --batch does for its outcomes: "ok" prints two
 * progress lines and writes the file, "vazio" writes it and ends with 3, "erro" ends with 1,
 * "queda" dies of a signal, "lento" sleeps; it notes in the shared folder how many run at once.
 * A refusal names its criterion by its field id on standard output, as the batch does.
 */
const char *const standInBatch = R"(#!/bin/sh
paciente=; arquivo=
for a in "$@"; do
  case "$a" in
    --paciente=*) paciente=${a#--paciente=} ;;
    --salvar-como=*) arquivo=${a#--salvar-como=} ;;
  esac
done
shared=$(dirname "$0")
touch "$shared/running.$$"; ls "$shared" | grep -c '^running\.' >> "$shared/seen"
case "$paciente" in
  ok) echo "Consulta 1 de 2"; echo "Consulta 2 de 2"; echo PDF > "$arquivo"; sleep 0.3; code=0 ;;
  vazio) echo PDF > "$arquivo"; echo "Nenhuma consulta de Fulano entre 01/01/2000 e 31/12/2000." >&2; code=3 ;;
  erro) echo "Paciente não cadastrado." >&2; echo "Recusado: paciente"; code=1 ;;
  queda) kill -SEGV $$ ;;
  lento) exec sleep 30 ;;
esac
rm "$shared/running.$$"
exit $code
)";

class ReportQueueTest : public testing::Test
{
protected:
    void SetUp() override
    {
        program = shared.filePath(u"ntr-host"_s);
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(standInBatch);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::unique_ptr<ReportQueue> queue(ReportQueueLimits limits)
    {
        const auto prepare = [](const ReportRequest &request, const QString &folder) {
            return QStringList{u"--paciente="_s + request.paciente,
                               u"--salvar-como="_s + QDir(folder).filePath(u"ficha.pdf"_s)};
        };
        return std::make_unique<ReportQueue>(program, prepare, limits, steadyClock());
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

TEST(BatchInvocation, TheSettingsNameTheGatewayKeyAndTheOperatorAndEveryValueStaysAValue)
{
    QTemporaryDir folder;
    ntrhost::HostSettings server;
    server.servidorHost = u"servidor.clinica"_s;
    server.servidorPorta = 8601;
    server.servidorTls = true;
    server.banco.name = u"/var/lib/ntr/ntr.sqlite"_s;
    const BatchInvocation invocation(server, u"/etc/ntr/gateway.chave"_s);
    ReportRequest request;
    request.operador = u"NUTRI03"_s;
    request.filial = u"0002"_s;
    request.paciente = u"--imprimir"_s;
    request.de = u"01/01/2024"_s;
    request.ate = u"31/12/2026"_s;
    request.modelo = u"NTR600"_s;
    request.format = ReportRequest::Format::Xlsx;
    request.exame = u"001,003"_s;
    const QStringList arguments = invocation.prepare(request, folder.path());

    const QString ini = folder.filePath(u"ntr-host.ini"_s);
    const QSettings settings(ini, QSettings::IniFormat);
    EXPECT_EQ(settings.value(u"contexto/operador"_s).toString(), u"NUTRI03"_s);
    EXPECT_EQ(settings.value(u"contexto/filial"_s).toString(), u"0002"_s);
    EXPECT_EQ(settings.value(u"servidor/chave"_s).toString(), u"/etc/ntr/gateway.chave"_s);
    EXPECT_EQ(settings.value(u"servidor/host"_s).toString(), u"servidor.clinica"_s);
    EXPECT_EQ(settings.value(u"servidor/tls"_s).toString(), u"true"_s);
    EXPECT_EQ(settings.value(u"banco/nome"_s).toString(), u"/var/lib/ntr/ntr.sqlite"_s);

    // The criteria never on the command line: in an owner-only file beside the settings.
    const QString criteria = folder.filePath(u"criterios"_s);
    const QStringList expected{u"--batch"_s, u"--config="_s + ini, u"--criterios="_s + criteria,
                               u"--salvar-como="_s + folder.filePath(u"ficha.xlsx"_s),
                               u"--progresso"_s};
    EXPECT_EQ(arguments, expected);
    QFile file(criteria);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(file.readAll(), QByteArray("filial=0002\npaciente=--imprimir\nde=01/01/2024\n"
                                         "ate=31/12/2026\nlayout=NTR600\nexame=001,003\n"));
}

} // namespace
