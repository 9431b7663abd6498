// The demo sheet through ntr-web against the same ntr-host --batch run directly, side by side
// in one run: one user at a time (sign-in done, from the request to the file's last byte),
// then N users asking at once against N batch runs started at once.
#include "tests/support/webbrowser.h"
#include "tests/support/webprocess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

using namespace Qt::StringLiterals;
using ntr::test::WebBrowser;
using ntr::test::WebProcess;

const char *const password = "senha-de-bancada-1";

// Linux only: where /proc/loadavg cannot be opened, the text is "?" and the benchmark goes on
// without the figure.
QByteArray loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// Takes the list by value so that sorting leaves the caller's rounds in order. With an even count
// it gives the upper of the two middle values: for 4 rounds, index 2, the third smallest.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Runs the two sides and checks the sheets they leave. It keeps only a reference to the
// WebProcess, which must outlive it, and setReference() has to come before rightSheets(), which
// compares against that text.
class Bench
{
public:
    explicit Bench(const WebProcess &web)
        : m_web(web)
    {}

    // Uses the settings file of the web server's own host, so both sides work from the same
    // configuration. The options must ask for the same sheet as showcaseReport("pdf") in fetch(),
    // or rightSheets() would count no web sheet as right.
    QStringList batchArguments(const QString &pdf) const
    {
        return {u"--batch"_s,  u"--config"_s,      m_web.hostSettingsPath(),
                u"--filial"_s, u"0001"_s,          u"--paciente"_s,
                u"1"_s,        u"--de"_s,          u"01/01/2024"_s,
                u"--ate"_s,    u"31/12/2026"_s,    u"--layout"_s,
                u"NTR600"_s,   u"--salvar-como"_s, pdf};
    }

    /** count batch runs started at once; the seconds until the last has finished. */
    double directRuns(int count, const QString &stem)
    {
        QElapsedTimer timer;
        timer.start();
        // A QProcess can be neither copied nor moved, so the vector holds pointers and can grow
        // while earlier runs are already going.
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < count; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            // start() does not wait for the process to end, so the runs overlap instead of
            // following one another.
            runs.back()->start(QStringLiteral(NTR_HOST_PATH), batchArguments(file(stem, i)));
        }
        // Waiting in start order still measures the slowest run: the wait for a process that has
        // already finished returns at once.
        for (const auto &run : runs)
            run->waitForFinished(120000);
        return double(timer.nsecsElapsed()) / 1e9;
    }

    /** count signed-in users asking at once; the seconds until the last file has arrived. */
    double webRuns(std::vector<std::unique_ptr<WebBrowser>> &users, const QString &stem)
    {
        // One place more than there are users, for the calling thread: with 8 users the ninth
        // arrival opens the barrier. Thread creation thus stays out of the measured time.
        std::barrier start(qsizetype(users.size()) + 1);
        std::vector<std::thread> threads;
        // i is captured by value because the loop goes on changing it. The rest is captured by
        // reference, which holds because every thread is joined before this method returns. Each
        // thread has a browser and a file of its own.
        for (size_t i = 0; i < users.size(); ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                fetch(*users[i], file(stem, int(i)));
            });
        QElapsedTimer timer;
        start.arrive_and_wait();
        timer.start();
        for (std::thread &thread : threads)
            thread.join();
        return double(timer.nsecsElapsed()) / 1e9;
    }

    /** How many of the count files of stem hold the reference sheet. */
    int rightSheets(int count, const QString &stem) const
    {
        // Called by main() after the clock has stopped, so reading the PDFs adds nothing to the
        // times.
        int right = 0;
        for (int i = 0; i < count; ++i)
            right += int(ntr::test::pdfText(file(stem, i)) == m_reference);
        return right;
    }

    // Keeps the text of the PDF rather than its bytes, so two files that differ only outside their
    // text count as the same sheet.
    void setReference(const QString &pdf) { m_reference = ntr::test::pdfText(pdf); }
    // Looks for the demo patient's name. Without this check an empty reference could equal the
    // empty text of a failed web sheet and count it as right.
    bool hasReference() const { return m_reference.contains(u"Maria da Conceição Araújo"_s); }

    // For stem "um-0-web" and i 0 the name is "um-0-web-0.pdf". The stem carries the round and the
    // side, so a sheet left by one run is not taken for that of another.
    QString file(const QString &stem, int i) const
    {
        return m_web.path(u"%1-%2.pdf"_s.arg(stem).arg(i));
    }

private:
    // Runs on a user's thread and reports no failure: it returns without writing a file, and the
    // lack has to show later in rightSheets().
    static void fetch(WebBrowser &browser, const QString &pdf)
    {
        QString id;
        // Polled as web/API.md asks a page to.
        const QJsonObject status = browser.finishedReport(ntr::test::showcaseReport("pdf"), &id);
        if (status.value(u"estado"_s) != u"pronto"_s)
            return;
        const httplib::Result sheet
            = browser.get("/api/relatorios/" + id.toStdString() + "/arquivo");
        // The result is false when no HTTP response came at all, so it is tested before its status
        // is read.
        if (!sheet || sheet->status != 200)
            return;
        QFile out(pdf);
        if (out.open(QIODevice::WriteOnly))
            out.write(sheet->body.data(), qint64(sheet->body.size()));
    }

    const WebProcess &m_web;
    QString m_reference;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption rounds(u"rodadas"_s, u"Rodadas de cada lado (5)."_s, u"N"_s, u"5"_s);
    const QCommandLineOption usersOption(u"usuarios"_s, u"Usuários ao mesmo tempo (8)."_s, u"N"_s,
                                         u"8"_s);
    parser.addOptions({rounds, usersOption});
    parser.process(application);
    // toInt() gives 0 for a text that is no number, so "abc", 0 and negative values all become 1.
    // The medians then have at least one value.
    const int roundCount = std::max(1, parser.value(rounds).toInt());
    const int userCount = std::max(1, parser.value(usersOption).toInt());

    // Every user signs in as the one demo operator, who may hold a quarter of the places
    // (running plus queued): a queue of three times the users lets all of them run at once.
    const WebProcess web(password, userCount, 3 * userCount);
    if (!web.problem().isEmpty()) {
        std::fprintf(stderr, "bench_web: %s\n", qPrintable(web.problem()));
        return 1;
    }
    Bench bench(web);
    // This run is left out of the results. It takes the cost of a first start away from round one,
    // and its sheet becomes the reference for the web sheets.
    bench.directRuns(1, u"aquecimento"_s);
    bench.setReference(bench.file(u"aquecimento"_s, 0));
    if (!bench.hasReference()) {
        std::fprintf(stderr, "bench_web: the direct batch wrote no sheet\n");
        return 1;
    }
    // Each user has a browser of its own, signed in here so that the sign-in is not part of the
    // measured time.
    std::vector<std::unique_ptr<WebBrowser>> users;
    for (int i = 0; i < userCount; ++i) {
        users.push_back(std::make_unique<WebBrowser>(web.port()));
        if (!users.back()->signIn(password)) {
            std::fprintf(stderr, "bench_web: sign-in failed\n");
            return 1;
        }
    }
    // The one-user rounds have their own browser, warmed up by one report whose time is dropped,
    // as on the direct side.
    std::vector<std::unique_ptr<WebBrowser>> one;
    one.push_back(std::make_unique<WebBrowser>(web.port()));
    one.back()->signIn(password);
    bench.webRuns(one, u"aquecimento-web"_s);

    std::printf("cores %d, load before %s\n", QThread::idealThreadCount(),
                loadAverage().constData());
    QList<double> direct;
    QList<double> throughWeb;
    int right = 0;
    // Both sides run within each round, so a change in the machine's load over time falls on both
    // and not on one alone.
    for (int round = 0; round < roundCount; ++round) {
        const QString stem = u"um-%1"_s.arg(round);
        direct << bench.directRuns(1, stem + u"-direto"_s);
        throughWeb << bench.webRuns(one, stem + u"-web"_s);
        right += bench.rightSheets(1, stem + u"-web"_s);
        std::printf("one user, round %d: batch %.3f s, ntr-web %.3f s\n", round + 1, direct.last(),
                    throughWeb.last());
    }
    // A ratio above 1 means the web side is slower: medians of 2.0 s for the batch and 2.5 s for
    // the web give 1.25.
    std::printf(
        "one user: median batch %.3f s, ntr-web %.3f s, ratio %.2f; right sheets %d of %d\n",
        median(direct), median(throughWeb), median(throughWeb) / median(direct), right, roundCount);

    QList<double> directAll;
    QList<double> webAll;
    int rightAll = 0;
    for (int round = 0; round < roundCount; ++round) {
        const QString stem = u"varios-%1"_s.arg(round);
        directAll << bench.directRuns(userCount, stem + u"-direto"_s);
        webAll << bench.webRuns(users, stem + u"-web"_s);
        rightAll += bench.rightSheets(userCount, stem + u"-web"_s);
        std::printf("%d users, round %d: batch %.3f s, ntr-web %.3f s\n", userCount, round + 1,
                    directAll.last(), webAll.last());
    }
    std::printf("%d users: median batch %.3f s, ntr-web %.3f s, ratio %.2f; right sheets %d of "
                "%d\n",
                userCount, median(directAll), median(webAll), median(webAll) / median(directAll),
                rightAll, userCount * roundCount);
    std::printf("load after %s\n", loadAverage().constData());
    // The exit code depends on the sheets and not on the times: with 8 users and 5 rounds, 5 and
    // 40 right sheets are needed for 0.
    return right == roundCount && rightAll == userCount * roundCount ? 0 : 1;
}
