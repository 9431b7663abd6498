// ntr-web as a browser meets it: the real program over HTTPS, in front of the real
// ntr-appserver with the demo database, rendering with the real ntr-host.
#include "tests/support/webbrowser.h"
#include "tests/support/webprocess.h"

#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;
using ntr::test::pdfText;
using ntr::test::runTool;
using ntr::test::showcaseReport;
using Browser = ntr::test::WebBrowser;

// Handed to WebProcess when the suite starts, then used to sign in both as the default operator
// and as RECEP02, so both accounts have to accept it.
const char *const password = "senha-de-teste-1";

/** How a file of the showcase's patient's sheet asked for today is handed over. */
std::string showcaseDisposition(const char *how, const char *extension)
{
    // With "inline" and ".pdf" on 22 January 2026 this gives inline;
    // filename="NTR600-000000000001-2026-01-22.pdf". The date is read at the moment of the call,
    // so the expectation holds while the server's answer falls on the same local day.
    return std::string(how) + "; filename=\"NTR600-000000000001-"
           + QDate::currentDate().toString(u"yyyy-MM-dd"_s).toStdString() + extension + '"';
}

// The tests share one running system, started before the first of them and stopped after the last.
// What a test leaves behind is therefore visible to those that follow: failed sign-ins, kept
// criteria, finished reports and lines of the audit trail. New tests should compare against a
// state they measured themselves, or put the state back.
class WebApi : public testing::Test
{
protected:
    static void SetUpTestSuite() { s_system = new ntr::test::WebProcess(password, 2, 4); }
    static void TearDownTestSuite()
    {
        delete s_system;
        s_system = nullptr;
    }
    // A fatal assertion in SetUp makes googletest skip the test's body, so a system that did not
    // come up is reported by its own problem text instead of by a failed request in each test.
    void SetUp() override { ASSERT_EQ(s_system->problem(), QString()); }

    static ntr::test::WebProcess *s_system;
};

ntr::test::WebProcess *WebApi::s_system = nullptr;

TEST_F(WebApi, SignInTakesTheRightPasswordFromThisSiteOnly)
{
    // The case from another site sends the right password, so its 403 can come only from the
    // origin. The successful case runs last.
    struct Case
    {
        const char *what;
        const char *senha;
        std::string origin;
        int status;
        QString erro;
    };
    const Case cases[] = {
        {"wrong password", "senha-errada", "", 401, u"Operador ou senha inválidos."_s},
        {"another site", password, "https://atacante.example", 403,
         u"Pedido de entrada vindo de outro site recusado."_s},
        {"right password", password, "", 200, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Browser browser(s_system->port());
        browser.origin = c.origin;
        const httplib::Result result = browser.signIn(c.senha);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        // An absent "erro" reads as an empty string, which equals the QString() of the successful
        // case, so one comparison serves both outcomes.
        EXPECT_EQ(Browser::json(result).value(u"erro"_s).toString(), c.erro);
        const std::string cookie = result->get_header_value("Set-Cookie");
        if (c.status == 200) {
            EXPECT_TRUE(cookie.starts_with("ntr_sessao=")) << cookie;
            // The leading "; " ties each match to a cookie attribute, so the same word inside the
            // token's value would not count.
            for (const char *flag : {"; Secure", "; HttpOnly", "; SameSite=Strict"})
                EXPECT_NE(cookie.find(flag), std::string::npos) << cookie;
            EXPECT_EQ(Browser::json(result).value(u"nome"_s), u"Ana Beatriz Sá Nogueira"_s);
        } else {
            // httplib gives an empty string for an absent header, so this demands that a refused
            // sign-in sets no cookie at all.
            EXPECT_EQ(cookie, "");
        }
    }
}

TEST_F(WebApi, EveryAnswerCarriesTheBrowsersProtections)
{
    Browser browser(s_system->port());
    // Nobody has signed in here, so the three paths stand for the page itself, an API call without
    // a session and a file that does not exist. The headers must be present whatever the status.
    for (const std::string path : {"/", "/api/sessao", "/nada.html"}) {
        const httplib::Result result = browser.get(path);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->get_header_value("Content-Security-Policy"), "default-src 'self'")
            << path;
        EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(result->get_header_value("Referrer-Policy"), "no-referrer") << path;
    }
    EXPECT_EQ(browser.get("/api/sessao")->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(browser.get("/")->body, "<!doctype html><title>Ficha de Paciente</title>");
    // Three spellings of climbing out of the served files: plain dots, dots written as %2e, and a
    // climb that starts below a subdirectory. The answer has to be the same 404 in each case.
    for (const std::string path : {"/../ntr-web.ini", "/%2e%2e/ntr-web.ini", "/static/../web.key"})
        EXPECT_EQ(browser.get(path)->status, 404) << path;
}

TEST_F(WebApi, ASessionIsNeededItsCsrfTokenTooAndSignOutEndsIt)
{
    Browser browser(s_system->port());
    EXPECT_EQ(browser.get("/api/sessao")->status, 401);
    ASSERT_EQ(browser.signIn(password)->status, 200);
    const httplib::Result session = browser.get("/api/sessao");
    EXPECT_EQ(session->status, 200);
    EXPECT_EQ(Browser::json(session).value(u"operador"_s), u"NUTRI01"_s);
    EXPECT_EQ(Browser::json(session).value(u"filial"_s), u"0001"_s);
    EXPECT_EQ(Browser::json(session).value(u"nomeFilial"_s), u"Clínica Central São Paulo"_s);

    const bool withoutCsrf = false;
    // The session is valid at this point, as the calls above have just shown, so a 403 rather than
    // a 401 means that the cookie alone is not enough for a POST.
    EXPECT_EQ(
        browser
            .post("/api/paciente", {{u"filial"_s, u"0001"_s}, {u"codigo"_s, u"1"_s}}, withoutCsrf)
            ->status,
        403);
    // Here the third argument is left at its default and the call succeeds, in contrast to the
    // refused POST above.
    EXPECT_EQ(browser.post("/api/sair", {})->status, 204);
    EXPECT_EQ(browser.get("/api/sessao")->status, 401) << "the token is dead on the server";
}

TEST_F(WebApi, RepeatedWrongPasswordsMustWait)
{
    Browser browser(s_system->port());
    // The address also failed in the sign-in test; either way the fourth failure waits.
    for (int i = 0; i < 3; ++i)
        browser.signIn("senha-errada");
    const httplib::Result result = browser.signIn("senha-errada");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 429);
    const QJsonObject body = Browser::json(result);
    // The wait is in whole seconds, as the sleep below uses it, and a 429 must ask for at least
    // one. The sentence is compared by its beginning because what follows depends on the time
    // left.
    EXPECT_GE(body.value(u"espera"_s).toInt(), 1);
    EXPECT_TRUE(
        body.value(u"erro"_s).toString().startsWith(u"Muitas tentativas. Tente de novo em"_s));
    EXPECT_EQ(browser.signIn(password)->status, 429) << "even the right password waits its turn";
    // A wait of 2 sleeps 2100 ms; the extra 100 ms keeps the next attempt from landing right on
    // the limit. The wait was read before the right password was refused, so the last check also
    // requires that this refused attempt did not push the end further away. Ending on a successful
    // sign-in matters to the tests that follow, which use the same process.
    QThread::msleep(quint64(body.value(u"espera"_s).toInt()) * 1000 + 100);
    EXPECT_EQ(browser.signIn(password)->status, 200);
}

TEST_F(WebApi, TheListsAreWhatTheScreenOffersTheOperator)
{
    Browser browser(s_system->port());
    ASSERT_EQ(browser.signIn(password)->status, 200);
    const QJsonArray branches
        = Browser::json(browser.get("/api/filiais")).value(u"filiais"_s).toArray();
    QStringList codes;
    for (const QJsonValue branch : branches)
        codes << branch[u"codigo"_s].toString();
    // The list comparison covers the order too, not just which branches are offered.
    EXPECT_EQ(codes, (QStringList{u"0001"_s, u"0002"_s}));

    const QJsonArray layouts
        = Browser::json(browser.get("/api/modelos")).value(u"modelos"_s).toArray();
    // A fatal check, because first() must not be called on an empty array.
    ASSERT_FALSE(layouts.isEmpty());
    EXPECT_EQ(layouts.first()[u"codigo"_s], u"NTR600"_s);

    // The name is typed in lower case and without accents, yet has to find "Maria da Conceição
    // Araújo": the search ignores both differences.
    const QJsonArray found
        = Browser::json(browser.post("/api/pacientes", {{u"filial"_s, u"0001"_s},
                                                        {u"nome"_s, u"maria da conceicao"_s}}))
              .value(u"pacientes"_s)
              .toArray();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()[u"nome"_s], u"Maria da Conceição Araújo"_s);

    const QJsonArray methods
        = Browser::json(browser.post("/api/listas", {{u"lista"_s, u"metodo"_s}}))
              .value(u"itens"_s)
              .toArray();
    EXPECT_FALSE(methods.isEmpty());
}

TEST_F(WebApi, APatientSearchComesInPagesWithTheCount)
{
    Browser browser(s_system->port());
    ASSERT_EQ(browser.signIn(password)->status, 200);
    // An empty name matches the whole branch, so the cases differ just in their paging fields. The
    // object is taken by value, which lets the helper add the branch and name without changing the
    // case's own copy.
    const auto search = [&](QJsonObject asked) {
        asked.insert(u"filial"_s, u"0001"_s);
        asked.insert(u"nome"_s, QString());
        return Browser::json(browser.post("/api/pacientes", asked));
    };
    // This one large page is the reference for the cases below. The check that its row count
    // equals the total proves that nobody was cut off, so a row's position in it is its true
    // offset.
    const QJsonObject everyone = search({{u"limite"_s, 200}});
    const int total = everyone.value(u"total"_s).toInt();
    ASSERT_GT(total, 12);
    ASSERT_EQ(everyone.value(u"pacientes"_s).toArray().size(), total);
    struct Case
    {
        const char *what;
        QJsonObject asked;
        int from;
        int rows;
    };
    // With a total of 30, the last two start at 28 and get 2 rows although 10 were asked for; a
    // start of 35 gets no rows but still reports 30; and a limit of 100000 is cut to 200, which
    // returns the 30 there are.
    const Case cases[] = {
        {"the first ten", {{u"limite"_s, 10}}, 0, 10},
        {"the next ten", {{u"inicio"_s, 10}, {u"limite"_s, 10}}, 10, 10},
        {"the last two", {{u"inicio"_s, total - 2}, {u"limite"_s, 10}}, total - 2, 2},
        {"past the end", {{u"inicio"_s, total + 5}}, total, 0},
        {"no more than the largest page", {{u"limite"_s, 100000}}, 0, std::min(total, 200)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QJsonObject page = search(c.asked);
        EXPECT_EQ(page.value(u"total"_s).toInt(), total);
        const QJsonArray rows = page.value(u"pacientes"_s).toArray();
        ASSERT_EQ(rows.size(), c.rows);
        // An empty page has no first row to compare, so the "from" of the case past the end is not
        // used.
        if (c.rows > 0) {
            // Comparing the whole row with the same offset in the reference requires separate
            // requests to sort the patients alike; otherwise pages could repeat or skip someone.
            EXPECT_EQ(rows.first(), everyone.value(u"pacientes"_s).toArray().at(c.from));
        }
    }
}

TEST_F(WebApi, CriteriaKeptOnTheServerComeBackToTheNextSessionUntilSignOut)
{
    Browser first(s_system->port());
    ASSERT_EQ(first.signIn(password, "RECEP02")->status, 200);
    const httplib::Result session = first.get("/api/sessao");
    // A clean start is assumed: no earlier test may leave criteria kept for RECEP02. The sign-out
    // at the end of this test restores that state.
    EXPECT_FALSE(Browser::json(session).contains(u"criterios"_s));
    // The remaining time arrives as header text. It must lie above 60 and at most at 15 * 60 =
    // 900, so a fresh session has nearly its full time without the test depending on the exact
    // second.
    const int remaining = std::stoi(session->get_header_value("X-Sessao-Restante"));
    EXPECT_GT(remaining, 60);
    EXPECT_LE(remaining, 15 * 60);

    const QJsonObject criteria{{u"filial"_s, u"0001"_s},
                               {u"paciente"_s, u"000000000001"_s},
                               {u"de"_s, u"01/01/2024"_s},
                               {u"exame"_s, QJsonArray{u"001"_s, u"003"_s}}};
    EXPECT_EQ(first.post("/api/criterios", criteria)->status, 204);
    // Text and lists of text were accepted just above; an object, a number and a text of 300
    // characters are not. These refusals come after the good save, so the comparison in the second
    // session also shows that a refused body does not replace what was kept.
    for (const auto &[what, refused] :
         {std::pair{"a nested object", QJsonObject{{u"de"_s, QJsonObject{}}}},
          std::pair{"a number", QJsonObject{{u"de"_s, 3}}},
          std::pair{"a long text", QJsonObject{{u"de"_s, QString(300, u'x')}}}})
        EXPECT_EQ(first.post("/api/criterios", refused)->status, 400) << what;

    // The second session opens while the first is still signed in, so the criteria belong to the
    // operator and not to one session.
    Browser second(s_system->port());
    ASSERT_EQ(second.signIn(password, "RECEP02")->status, 200);
    EXPECT_EQ(Browser::json(second.get("/api/sessao")).value(u"criterios"_s).toObject(), criteria);
    Browser otherOperator(s_system->port());
    ASSERT_EQ(otherOperator.signIn(password)->status, 200);
    EXPECT_FALSE(Browser::json(otherOperator.get("/api/sessao")).contains(u"criterios"_s));

    EXPECT_EQ(second.post("/api/sair", {})->status, 204);
    // The question goes through the first browser, which did not sign out itself: the criteria are
    // dropped for the operator, not just for the session that ended.
    EXPECT_FALSE(Browser::json(first.get("/api/sessao")).contains(u"criterios"_s))
        << "signing out forgets them";
}

TEST_F(WebApi, TheHealthPathAndTheMetricsSpeakForTheAdministrator)
{
    Browser browser(s_system->port());
    // Asked before signing in, so the health path must answer without a session. The comparison
    // below takes the whole object, so an added field would fail it too.
    const httplib::Result health = browser.get("/saude");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(
        Browser::json(health),
        (QJsonObject{{u"estado"_s, u"ok"_s}, {u"banco"_s, u"ok"_s}, {u"servidor"_s, u"ok"_s}}));

    ASSERT_EQ(browser.signIn(password)->status, 200);
    QString id;
    // One finished report guarantees that the counters below have something to show even when this
    // test runs alone.
    EXPECT_EQ(browser.finishedReport(showcaseReport("csv"), &id).value(u"estado"_s), u"pronto"_s);
    const httplib::Result metrics = browser.get("/metricas");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->get_header_value("Content-Type"),
              "text/plain; version=0.0.4; charset=utf-8");
    QMap<QString, double> series;
    for (const QString &line : QString::fromStdString(metrics->body).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // A sample line is a name, optional labels and a value, such as
        // ntr_web_relatorios_total{resultado="pronto"} 1. Splitting at the last space keeps the
        // labels whole in the key, even if a label contained a space.
        const qsizetype space = line.lastIndexOf(u' ');
        series.insert(line.left(space), line.mid(space + 1).toDouble());
    }
    // The default of -1 makes an absent series fail; with the usual default of 0 it would pass for
    // an idle server.
    EXPECT_EQ(series.value(u"ntr_web_relatorios_andamento"_s, -1), 0);
    EXPECT_EQ(series.value(u"ntr_web_relatorios_fila"_s, -1), 0);
    EXPECT_GE(series.value(u"ntr_web_relatorios_total{resultado=\"pronto\"}"_s), 1);
    // The reports counted by outcome must add up to the number of timed ones. The +Inf bucket
    // takes in every duration, so it has to equal that count as well. A report that ended without
    // being timed, or was timed twice, would break the equality.
    const double finished = series.value(u"ntr_web_relatorios_total{resultado=\"pronto\"}"_s)
                            + series.value(u"ntr_web_relatorios_total{resultado=\"vazio\"}"_s)
                            + series.value(u"ntr_web_relatorios_total{resultado=\"erro\"}"_s);
    EXPECT_EQ(series.value(u"ntr_web_relatorio_segundos_count"_s), finished);
    EXPECT_EQ(series.value(u"ntr_web_relatorio_segundos_bucket{le=\"+Inf\"}"_s), finished);
    EXPECT_GT(series.value(u"ntr_web_relatorio_segundos_sum"_s), 0);
    // Prometheus buckets are cumulative: a report of 0.4 s counts in 0.5 and in each larger bound,
    // but not in 0.1 or 0.25. The counts may therefore stay level or rise, not fall. An absent
    // bound reads as -1 and fails, since "below" starts at 0.
    double below = 0;
    for (const char *bound : {"0.1", "0.25", "0.5", "1", "2", "5", "10", "30", "60", "120"}) {
        const double count = series.value(
            u"ntr_web_relatorio_segundos_bucket{le=\"%1\"}"_s.arg(QLatin1String(bound)), -1);
        EXPECT_GE(count, below) << bound;
        below = count;
    }
}

TEST_F(WebApi, AReportThisServerDoesNotHoldSaysItWasInterruptedAndHowToGoOn)
{
    Browser browser(s_system->port());
    ASSERT_EQ(browser.signIn(password)->status, 200);
    // Behind a balancer, the report of an ntr-web that stopped: another one never held it.
    for (const std::string suffix : {"", "/arquivo", "/paginas"}) {
        // The session is valid, so the 404 speaks of the report. The status, file and pages paths
        // must agree on it; the sentence is compared below for the status path.
        const httplib::Result result
            = browser.get("/api/relatorios/0123456789abcdef0123456789abcdef" + suffix);
        ASSERT_TRUE(result) << suffix;
        EXPECT_EQ(result->status, 404) << suffix;
    }
    EXPECT_EQ(Browser::json(browser.get("/api/relatorios/0123456789abcdef0123456789abcdef"))
                  .value(u"erro"_s),
              u"O relatório foi interrompido (o servidor que o fazia parou). Peça-o de novo."_s);
}

TEST_F(WebApi, AnOperatorGetsOnlyHisBranchesAndTheServerHearsHisName)
{
    Browser browser(s_system->port());
    ASSERT_EQ(browser.signIn(password, "RECEP02")->status, 200);
    const QJsonArray branches
        = Browser::json(browser.get("/api/filiais")).value(u"filiais"_s).toArray();
    ASSERT_EQ(branches.size(), 1);
    EXPECT_EQ(branches.first()[u"codigo"_s], u"0001"_s);

    const QString refused = u"Operador sem permissão de acesso à filial."_s;
    // The rest of the body is the showcase report used elsewhere in these tests, so the branch is
    // what gets it refused.
    QJsonObject otherBranch = showcaseReport("pdf");
    otherBranch.insert(u"filial"_s, u"0002"_s);
    // Four ways to reach a branch's data, each with its own body. They must give the same sentence
    // and point to the same field, so that a branch hidden from the list cannot be reached by
    // naming it in a request.
    for (const auto &[path, body] :
         {std::pair{"/api/paciente", QJsonObject{{u"filial"_s, u"0002"_s}, {u"codigo"_s, u"1"_s}}},
          std::pair{"/api/relatorios", otherBranch},
          std::pair{"/api/consultas",
                    QJsonObject{{u"filial"_s, u"0002"_s}, {u"paciente"_s, u"1"_s}}},
          std::pair{"/api/pacientes",
                    QJsonObject{{u"filial"_s, u"0002"_s}, {u"nome"_s, u"a"_s}}}}) {
        const httplib::Result result = browser.post(path, body);
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 422) << path;
        EXPECT_EQ(Browser::json(result).value(u"erro"_s), refused) << path;
        EXPECT_EQ(Browser::json(result).value(u"campo"_s), u"filial"_s) << path;
    }

    const QJsonObject days = Browser::json(
        browser.post("/api/consultas", {{u"filial"_s, u"0001"_s}, {u"paciente"_s, u"1"_s}}));
    EXPECT_EQ(days,
              (QJsonObject{{u"primeira"_s, u"10/02/2024"_s}, {u"ultima"_s, u"22/01/2026"_s}}));

    // The trail is shared with the earlier tests. Remembering its length and reading from there on
    // looks at just what the next request added, which relies on the trail growing at its end.
    const qsizetype auditedBefore = s_system->auditTrail().size();
    EXPECT_EQ(
        browser.post("/api/paciente", {{u"filial"_s, u"0001"_s}, {u"codigo"_s, u"1"_s}})->status,
        200);
    EXPECT_TRUE(s_system->auditTrail().mid(auditedBefore).contains(u"RECEP02 via WEB01"_s))
        << s_system->auditTrail().mid(auditedBefore).toStdString();
}

TEST_F(WebApi, APatientIsCheckedAsThePatientFieldChecksIt)
{
    Browser browser(s_system->port());
    ASSERT_EQ(browser.signIn(password)->status, 200);
    struct Case
    {
        const char *what;
        QString filial;
        QString codigo;
        int status;
        QString erro;
        QString campo;
    };
    // The failures point to the field at fault through "campo". In the last case the code typed as
    // 1 comes back as 000000000001, filled with zeros to twelve digits.
    const Case cases[] = {
        {"no branch", QString(), u"1"_s, 422, u"Filial deve ser informada."_s, u"filial"_s},
        {"unknown branch", u"9999"_s, u"1"_s, 422, u"Filial não cadastrada."_s, u"filial"_s},
        {"no patient", u"0001"_s, QString(), 422, u"Paciente deve ser informado."_s, u"paciente"_s},
        {"unknown patient", u"0001"_s, u"424242"_s, 422, u"Paciente não cadastrado."_s,
         u"paciente"_s},
        {"the branch's code rule", u"0001"_s, u"1"_s, 200, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const httplib::Result result
            = browser.post("/api/paciente", {{u"filial"_s, c.filial}, {u"codigo"_s, c.codigo}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        const QJsonObject body = Browser::json(result);
        EXPECT_EQ(body.value(u"erro"_s).toString(), c.erro);
        EXPECT_EQ(body.value(u"campo"_s).toString(), c.campo);
        if (c.status == 200) {
            EXPECT_EQ(body.value(u"codigo"_s), u"000000000001"_s);
            EXPECT_EQ(body.value(u"nome"_s), u"Maria da Conceição Araújo"_s);
            // The two dates are compared with each other and not with a fixed day, so the check
            // does not tie itself to a date.
            EXPECT_EQ(body.value(u"de"_s), body.value(u"ate"_s));
        }
    }
}

TEST_F(WebApi, TheScreensChecksRefuseAReportBeforeItIsQueued)
{
    Browser browser(s_system->port());
    ASSERT_EQ(browser.signIn(password)->status, 200);
    struct Case
    {
        const char *what;
        QJsonObject changes;
        QString erro;
        QString campo;
    };
    // Dates are day first. In the reversed period 01/02/2026 is 1 February, after 31 January,
    // although as plain text "01/02" sorts before "31/01"; the check has to compare real dates.
    // Two cases carry two mistakes at once, and the sentence expected there fixes which check
    // speaks first: report type before method, patient before period.
    const Case cases[] = {
        {"reversed period",
         {{u"de"_s, u"01/02/2026"_s}, {u"ate"_s, u"31/01/2026"_s}},
         u"Data inicial da consulta deve ser menor ou igual a data final da consulta."_s,
         u"de"_s},
        {"no end", {{u"ate"_s, u""_s}}, u"Data final deve ser informada."_s, u"ate"_s},
        {"no such day",
         {{u"de"_s, u"31/02/2026"_s}},
         u"Data inválida: 31/02/2026. Informe uma data existente no formato dd/mm/aaaa."_s,
         u"de"_s},
        // Save As asks for the report types before the methods.
        {"both lists empty",
         {{u"metodo"_s, QJsonArray()}, {u"tipoLaudo"_s, QJsonArray()}},
         u"Tipo de Laudo deve ser informado."_s,
         u"tipoLaudo"_s},
        {"exams empty", {{u"exame"_s, QJsonArray()}}, u"Exame deve ser informado."_s, u"exame"_s},
        {"patient before period",
         {{u"paciente"_s, u"424242"_s}, {u"ate"_s, u""_s}},
         u"Paciente não cadastrado."_s,
         u"paciente"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject body = showcaseReport("pdf");
        // insert() replaces a key that is already there, so each case is a complete report with
        // just its listed fields altered.
        for (auto change = c.changes.begin(); change != c.changes.end(); ++change)
            body.insert(change.key(), change.value());
        const httplib::Result result = browser.post("/api/relatorios", body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 422);
        EXPECT_EQ(Browser::json(result).value(u"erro"_s).toString(), c.erro);
        EXPECT_EQ(Browser::json(result).value(u"campo"_s).toString(), c.campo);
    }
}

TEST_F(WebApi, TheSheetThroughTheWebIsTheSheetTheBatchPrints)
{
    const QString direct = s_system->path(u"direta.pdf"_s);
    // The reference sheet comes straight from ntr-host, without the web in between. Its patient,
    // period and layout must stay in step with what showcaseReport asks for, or the texts compared
    // below would differ for that reason alone.
    ASSERT_TRUE(runTool(QStringLiteral(NTR_HOST_PATH),
                        {u"--batch"_s, u"--config"_s, s_system->hostSettingsPath(), u"--filial"_s,
                         u"0001"_s, u"--paciente"_s, u"1"_s, u"--de"_s, u"01/01/2024"_s, u"--ate"_s,
                         u"31/12/2026"_s, u"--layout"_s, u"NTR600"_s, u"--salvar-como"_s, direct}));

    Browser browser(s_system->port());
    ASSERT_EQ(browser.signIn(password)->status, 200);
    const QJsonObject days = Browser::json(
        browser.post("/api/consultas", {{u"filial"_s, u"0001"_s}, {u"paciente"_s, u"1"_s}}));
    EXPECT_EQ(days,
              (QJsonObject{{u"primeira"_s, u"10/02/2024"_s}, {u"ultima"_s, u"22/01/2026"_s}}));

    // Taken after the batch run and the query for the days, so the slice read below begins with
    // the report's own calls.
    const qsizetype auditedBefore = s_system->auditTrail().size();
    QString id;
    const QJsonObject status = browser.finishedReport(showcaseReport("pdf"), &id);
    ASSERT_EQ(status.value(u"estado"_s), u"pronto"_s) << QJsonDocument(status).toJson().constData();
    EXPECT_EQ(status.value(u"progresso"_s), u"Consulta 3 de 3"_s);

    const httplib::Result file = browser.get("/api/relatorios/" + id.toStdString() + "/arquivo");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->get_header_value("Content-Type"), "application/pdf");
    EXPECT_EQ(file->get_header_value("Content-Disposition"), showcaseDisposition("inline", ".pdf"));
    const QString throughWeb = s_system->path(u"web.pdf"_s);
    // pdfText reads from a path, so the downloaded body is first written to disk.
    QFile saved(throughWeb);
    saved.open(QIODevice::WriteOnly);
    saved.write(QByteArray::fromStdString(file->body));
    saved.close();
    // Text is compared instead of bytes, because two PDFs of the same sheet can differ in details
    // such as their creation date. The check for emptiness comes first: two extractions that both
    // yielded nothing would otherwise count as equal.
    const QString expected = pdfText(direct);
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(pdfText(throughWeb), expected);

    // Each call made for the web's report went through the gateway, in the operator's name.
    const QStringList audited
        = s_system->auditTrail().mid(auditedBefore).split(u'\n', Qt::SkipEmptyParts);
    // Needed before all_of, which is true for an empty range and would pass if nothing had been
    // audited.
    ASSERT_FALSE(audited.isEmpty());
    EXPECT_TRUE(std::all_of(audited.cbegin(), audited.cend(), [](const QString &line) {
        return line.contains(u"NUTRI01 via WEB01"_s);
    })) << s_system->auditTrail().toStdString();

    // This browser has not signed in: knowing a report's id does not replace a session.
    Browser stranger(s_system->port());
    EXPECT_EQ(stranger.get("/api/relatorios/" + id.toStdString() + "/arquivo")->status, 401);
}

TEST_F(WebApi, AnEmptyPeriodAnswersWithTheBatchsSentenceAndItsPage)
{
    Browser browser(s_system->port());
    ASSERT_EQ(browser.signIn(password)->status, 200);
    // The year 2000 lies before this patient's first consultation, 10/02/2024, so the report ends
    // as "vazio" instead of "pronto". That still leaves a file to fetch, answered with 200.
    QJsonObject body = showcaseReport("xlsx");
    body.insert(u"de"_s, u"01/01/2000"_s);
    body.insert(u"ate"_s, u"31/12/2000"_s);
    QString id;
    const QJsonObject status = browser.finishedReport(body, &id);
    EXPECT_EQ(status.value(u"estado"_s), u"vazio"_s);
    EXPECT_EQ(status.value(u"erro"_s),
              u"Nenhuma consulta de Maria da Conceição Araújo entre 01/01/2000 e 31/12/2000."_s);
    // baixar=1 turns the disposition from inline into attachment; the PDF test fetches without it
    // and expects inline.
    const httplib::Result file
        = browser.get("/api/relatorios/" + id.toStdString() + "/arquivo?baixar=1");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->get_header_value("Content-Disposition"),
              showcaseDisposition("attachment", ".xlsx"));
}

} // namespace

namespace {

struct CommandRun
{
    int exitCode = -1;
    QString err;
};

// Runs ntr-web to its end and keeps what it wrote to standard error. A crash becomes -1, which
// cannot be mistaken for the 0, 1 and 2 the test below expects.
CommandRun runWeb(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(NTR_WEB_PATH), arguments);
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

TEST(WebCommandLine, PasswordsAreSetFromAnOwnerOnlyFileAndRemovedByName)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"ntr-web.ini"_s);
    const QString passwords = dir.filePath(u"senhas"_s);
    QFile settings(ini);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // The password file is given as a relative name and is expected beside the ini, in the
    // temporary directory, whatever directory the program runs in.
    settings.write("[web]\nsenhas=senhas\n");
    settings.close();
    const auto secretFile = [&](const char *name, QFile::Permissions permissions) {
        QFile file(dir.filePath(QLatin1String(name)));
        file.open(QIODevice::WriteOnly);
        file.write("senha-de-linha-1\n");
        file.close();
        // Set explicitly after writing, since the mode of a newly created file depends on the
        // environment's umask.
        file.setPermissions(permissions);
        return file.fileName();
    };
    const QString readable = secretFile("aberta", QFile::ReadOwner | QFile::WriteOwner
                                                      | QFile::ReadGroup | QFile::ReadOther);
    const QString ownerOnly = secretFile("fechada", QFile::ReadOwner | QFile::WriteOwner);
    const QStringList config{u"--config"_s, ini};
    struct Case
    {
        const char *what;
        QStringList arguments;
        int exitCode;
        QString said;
        bool passwordsFile;
    };
    // The cases run in this order against one password file. The refused secret file leaves it
    // uncreated, the owner-only one creates it, and both removals leave it in place, even the one
    // that takes out the operator just added. An empty "said" is contained in any text, so the
    // successful cases do not check the error output.
    const Case cases[] = {
        {"a file others may read",
         {u"--definir-senha"_s, u"NUTRI01"_s, u"--senha-de"_s, readable},
         1,
         readable,
         false},
        {"an owner-only file",
         {u"--definir-senha"_s, u"NUTRI01"_s, u"--senha-de"_s, ownerOnly},
         0,
         QString(),
         true},
        {"an operator without one",
         {u"--remover-senha"_s, u"NUTRI09"_s},
         1,
         u"O operador NUTRI09 não tem senha"_s,
         true},
        {"the operator with one", {u"--remover-senha"_s, u"NUTRI01"_s}, 0, QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CommandRun run = runWeb(config + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
        EXPECT_EQ(QFile::exists(passwords), c.passwordsFile);
    }
    // A call without its settings exits with 2, apart from the 1 of a request that was understood
    // but refused.
    EXPECT_EQ(runWeb({u"--definir-senha"_s, u"NUTRI01"_s}).exitCode, 2) << "no --config";
}

} // namespace
