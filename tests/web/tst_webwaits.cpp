// ntr-web with one HTTP thread: a status the page has seen waits for the next one, and a crowd's
// sign-ins hash on a pool of their own, both without holding the thread from other requests.
#include "tests/support/webbrowser.h"
#include "tests/support/webprocess.h"

#include <QDeadlineTimer>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Browser = ntr::test::WebBrowser;
using namespace Qt::StringLiterals;

const char *const password = "senha-de-teste-1";

class WebOneThread : public testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(web.problem(), QString()); }

    // No wait on the way out for the reports' files, which these tests never fetch.
    ntr::test::WebProcess web{password, 1, 2, "threads=1\nesperaSaida=0\n"};
};

bool unfinished(const QJsonObject &status)
{
    return status.value(u"estado"_s) == u"fila"_s || status.value(u"estado"_s) == u"andamento"_s;
}

// Behind another report the second one is still queued at its first look, and every later
// look waits for a change: far sooner than the wait's limit of 25 s.
TEST_F(WebOneThread, AStatusThePageHasSeenWaitsForTheNextOneAndAnswersAtIt)
{
    Browser browser(web.port());
    ASSERT_EQ(browser.signIn(password)->status, 200);
    ASSERT_EQ(browser.post("/api/relatorios", ntr::test::showcaseReport("pdf"))->status, 202);
    const httplib::Result second
        = browser.post("/api/relatorios", ntr::test::showcaseReport("pdf"));
    ASSERT_EQ(second->status, 202);
    const std::string path
        = "/api/relatorios/" + Browser::json(second).value(u"id"_s).toString().toStdString();

    QJsonObject status = Browser::json(browser.get(path));
    int waited = 0;
    const QDeadlineTimer deadline(60000);
    while (unfinished(status) && !deadline.hasExpired()) {
        const QString seen = status.value(u"marca"_s).toString();
        ASSERT_FALSE(seen.isEmpty());
        status = Browser::json(browser.get(path + "?marca=" + seen.toStdString()));
        EXPECT_NE(status.value(u"marca"_s).toString(), seen) << "answered at the wait's limit";
        ++waited;
    }
    EXPECT_EQ(status.value(u"estado"_s), u"pronto"_s);
    EXPECT_GE(waited, 1);
}

TEST_F(WebOneThread, ARequestAmongManySignInsIsAnsweredWhileMostOfThemStillHash)
{
    constexpr int signIns = 40;
    std::atomic<int> answered = 0;
    std::atomic<int> succeeded = 0;
    std::vector<std::thread> crowd;
    for (int i = 0; i < signIns; ++i)
        crowd.emplace_back([&] {
            Browser browser(web.port());
            const httplib::Result result = browser.signIn(password);
            succeeded += result && result->status == 200;
            ++answered;
        });
    // Asked once the crowd is in: its first sign-in has been answered.
    while (answered == 0)
        std::this_thread::yield();
    Browser other(web.port());
    const httplib::Result page = other.get("/");
    const int answeredBefore = answered;
    for (std::thread &thread : crowd)
        thread.join();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_LT(answeredBefore, signIns / 2)
        << "the page waited behind the sign-ins' hashing on its HTTP thread";
    EXPECT_EQ(succeeded, signIns);
}

} // namespace
