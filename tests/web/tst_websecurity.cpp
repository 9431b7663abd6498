// The guards of ntr-web: the password file, the sessions, the back-off and the page's folder.
#include "web/passwordfile.h"
#include "web/sessionstore.h"
#include "web/signinthrottle.h"
#include "web/staticfiles.h"
#include "web/websettings.h"

#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace ntr::web;
using namespace Qt::StringLiterals;

// Exercises each guard directly in the test's own process, with no server or network. Files live
// in temporary folders, and sessions and back-off read a clock that moves only when a test
// advances it, so hours of idleness or waiting take no real time. Every test builds its own
// objects, and state passes between two of them only where a test means it to, as when two session
// stores open one database file.
class PasswordFileTest : public testing::Test
{
protected:
    // Declared first because path is built from it and file from path; members are initialised in
    // this order and destroyed in reverse, so the folder is removed last.
    QTemporaryDir dir;
    QString path = dir.filePath(u"senhas"_s);
    PasswordFile file{path};
};

TEST_F(PasswordFileTest, AStoredPasswordMatchesOnlyItselfAndOnlyForItsOperator)
{
    file.set(u"NUTRI01"_s, "correta-senha-1");
    file.set(u"NUTRI03"_s, "outra-senha-3");
    struct Case
    {
        const char *operador;
        QByteArray password;
        bool matches;
    };
    // Each stored password is tried with its own operator and with the other one. An operator
    // without an entry gets false, not an exception, and so does nutri01, since codes are compared
    // with their case.
    const Case cases[] = {
        {"NUTRI01", "correta-senha-1", true},
        {"NUTRI01", "correta-senha-2", false},
        {"NUTRI01", "", false},
        {"NUTRI03", "correta-senha-1", false},
        {"NUTRI03", "outra-senha-3", true},
        {"RECEP02", "correta-senha-1", false},
        {"nutri01", "correta-senha-1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(file.verify(QLatin1String(c.operador), c.password), c.matches)
            << c.operador << " " << c.password.constData();
}

TEST_F(PasswordFileTest, TheFileIsOwnerOnlyAndHoldsNoPasswordInClear)
{
    file.set(u"NUTRI01"_s, "segredo-de-teste");
    // Every permission bit of the group and of others; a single one left on the file would make
    // the intersection below non-empty.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & others, QFile::Permissions());
    EXPECT_TRUE(QFile::permissions(path).testFlags(QFile::ReadOwner | QFile::WriteOwner));
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray content = stored.readAll();
    EXPECT_FALSE(content.contains("segredo-de-teste"));
    // An entry is the operator's code, a colon and the Argon2id hash, which is why a code may not
    // contain a colon.
    EXPECT_TRUE(content.startsWith("NUTRI01:$argon2id$")) << content.constData();
}

TEST_F(PasswordFileTest, SettingAgainReplacesAndRemovingEndsTheOperatorsSignIn)
{
    file.set(u"NUTRI01"_s, "primeira-senha");
    file.set(u"NUTRI01"_s, "segunda-senha");
    EXPECT_FALSE(file.verify(u"NUTRI01"_s, "primeira-senha"));
    EXPECT_TRUE(file.verify(u"NUTRI01"_s, "segunda-senha"));
    // The result tells whether there was an entry to remove: true here, false for the repeated
    // call below.
    EXPECT_TRUE(file.remove(u"NUTRI01"_s));
    EXPECT_FALSE(file.verify(u"NUTRI01"_s, "segunda-senha"));
    EXPECT_FALSE(file.remove(u"NUTRI01"_s));
}

TEST_F(PasswordFileTest, AFileOthersMayReadIsRefusedNamingIt)
{
    file.set(u"NUTRI01"_s, "correta-senha-1");
    // One extra bit, read for others, is enough to have the file refused, though the password
    // asked about is the right one.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther);
    // A try block is used in place of EXPECT_THROW because the message is examined too: it must
    // name the file, so that whoever reads it knows which permissions to change.
    try {
        file.verify(u"NUTRI01"_s, "correta-senha-1");
        FAIL() << "a readable password file was used";
    } catch (const ntr::Error &error) {
        EXPECT_TRUE(error.message().contains(path)) << error.message().toStdString();
    }
}

TEST_F(PasswordFileTest, CodesTheFileCannotHoldAndShortPasswordsAreRefused)
{
    // The password is long enough, so each refusal is due to the code: empty, with a colon that
    // would end it early in the stored entry, with a line feed that would split the entry, with a
    // space, or 31 characters long.
    for (const QString &code : {u""_s, u"NUTRI:01"_s, u"NUTRI\n01"_s, u"A B"_s, QString(31, u'A')})
        EXPECT_THROW(file.set(code, "senha-longa-o-bastante"), ntr::Error) << code.toStdString();
    EXPECT_THROW(file.set(u"NUTRI01"_s, "curta"), ntr::Error);
    // None of the refused calls may leave a file behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(path));
}

/** A clock the test moves by hand. */
struct ManualClock
{
    // In milliseconds, the unit of the limits given to the stores and of the waits.
    qint64 now = 1'000'000;
    // The function returned reads now through this object, so a later change of now is seen at
    // once. The clock must outlive whatever holds the function, and the tests therefore declare it
    // first.
    Clock clock()
    {
        return [this] {
            return now;
        };
    }
};

// Calls with the same folder name the same file, which is how two stores come to share one
// database.
ntr::DatabaseConfig sessionsFile(const QTemporaryDir &dir)
{
    return ntr::DatabaseConfig::sqliteFile(dir.filePath(u"sessoes.db"_s));
}

TEST(SessionStore, TwoServersOnOneDatabaseShareSessionsAndCriteriaButNotTokens)
{
    ManualClock time;
    const QTemporaryDir dir;
    // Both stores allow 60 seconds idle and an hour in all.
    SessionStore first(sessionsFile(dir), 60'000, 3'600'000, time.clock());
    SessionStore second(sessionsFile(dir), 60'000, 3'600'000, time.clock());
    const Session opened = first.open(u"NUTRI01"_s, u"Ana"_s);
    // Criteria are kept under the operator's code, not under a session's token.
    first.keepCriteria(u"NUTRI01"_s, R"({"paciente":"000000000001"})");
    time.now += 30'000;
    const std::optional<Session> there = second.touch(opened.token);
    ASSERT_TRUE(there);
    EXPECT_EQ(there->operador, u"NUTRI01"_s);
    EXPECT_EQ(there->nome, u"Ana"_s);
    EXPECT_EQ(there->csrf, opened.csrf);
    EXPECT_EQ(second.keptCriteria(u"NUTRI01"_s), R"({"paciente":"000000000001"})");
    // Now 70 seconds have passed since the session was opened, more than the 60 allowed idle, but
    // only 40 since the second store touched it. The session lives only if that touch reached the
    // shared database.
    time.now += 40'000;
    EXPECT_TRUE(first.touch(opened.token)) << "the other server's request restarted its idle time";

    // The raw bytes of the database are searched, so the token would be found in whatever table or
    // column it had been written.
    QFile file(dir.filePath(u"sessoes.db"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(opened.token)) << "only the token's hash is stored";

    second.close(opened.token);
    EXPECT_FALSE(first.touch(opened.token));
    // Signing out at one server also drops the operator's kept criteria for the other.
    EXPECT_EQ(first.keptCriteria(u"NUTRI01"_s), QByteArray());
}

TEST(SessionStore, SessionsGoToAServerDatabaseOrToAFileOfNtrWebsOwn)
{
    struct Case
    {
        const char *what;
        QByteArray ini;
        QString driver;
        QString name; ///< relative to the INI's folder for a file
    };
    // With no sessoes setting, a SQLite [banco] leads to a separate file, here in the folder of
    // the password file, while PostgreSQL holds the sessions itself. A file name in sessoes wins
    // even over PostgreSQL, and the word banco asks for the main database even when it is SQLite.
    const Case cases[] = {
        {"a local SQLite database, which ntr-web may only read",
         "[web]\nsenhas=estado/senhas\n[banco]\ndriver=QSQLITE\nnome=clinica.db\n", u"QSQLITE"_s,
         u"estado/ntr-web-sessoes.db"_s},
        {"the cluster's PostgreSQL", "[banco]\ndriver=QPSQL\nnome=ntr\nhost=10.0.0.2\n", u"QPSQL"_s,
         u"ntr"_s},
        {"a file named", "[web]\nsessoes=outro.db\n[banco]\ndriver=QPSQL\nnome=ntr\n", u"QSQLITE"_s,
         u"outro.db"_s},
        {"the database asked for", "[web]\nsessoes=banco\n[banco]\ndriver=QSQLITE\nnome=c.db\n",
         u"QSQLITE"_s, u"c.db"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir dir;
        QFile ini(dir.filePath(u"ntr-web.ini"_s));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(c.ini);
        // Closed before the settings are read, so that the whole text is on disk.
        ini.close();
        const ntr::DatabaseConfig sessions = readPasswordSettings(ini.fileName()).sessions;
        EXPECT_EQ(sessions.driver, c.driver);
        // For PostgreSQL the name is that of a database and is compared as it stands; for SQLite
        // it is a path, resolved against the INI's folder.
        const QString expected
            = c.driver == u"QPSQL"_s ? c.name : QDir::cleanPath(dir.filePath(c.name));
        // Only an absolute name is tidied. A SQLite name left relative would differ from the
        // absolute path expected, so the case also proves that the name was resolved.
        EXPECT_EQ(QFileInfo(sessions.name).isAbsolute() ? QDir::cleanPath(sessions.name)
                                                        : sessions.name,
                  expected);
    }
}

TEST(SessionStore, ASessionEndsWhenIdleTooLongOrOpenTooLongOrSignedOut)
{
    constexpr qint64 minute = 60'000;
    struct Case
    {
        const char *what;
        QList<qint64> requestsAfterMinutes; ///< gaps between requests
        bool alive;
    };
    // The limits are 15 minutes idle and 8 hours in all, and reaching either exactly ends the
    // session: a gap of 15 fails, and 48 gaps of 10 make 480 minutes, the full 8 hours. With 47
    // gaps it is at 470 and lives. The parentheses matter: QList(48, 10) is 48 tens, while braces
    // would give the two numbers 48 and 10.
    const Case cases[] = {
        {"used every 14 minutes for an hour", {14, 14, 14, 14}, true},
        {"idle 15 minutes", {15}, false},
        {"used every 10 minutes for 8 hours", QList<qint64>(48, 10), false},
        {"used every 10 minutes for 7 h 50", QList<qint64>(47, 10), true},
    };
    for (const Case &c : cases) {
        ManualClock time;
        const QTemporaryDir dir;
        SessionStore store(sessionsFile(dir), 15 * minute, 8 * 60 * minute, time.clock());
        const Session session = store.open(u"NUTRI01"_s, u"Ana"_s);
        bool alive = true;
        // Each touch restarts the idle time, so only the gap counts towards that limit while the
        // sum of the gaps counts towards the other. The result kept is that of the last request.
        for (const qint64 gap : c.requestsAfterMinutes) {
            time.now += gap * minute;
            alive = store.touch(session.token).has_value();
        }
        EXPECT_EQ(alive, c.alive) << c.what;
    }
}

TEST(SessionStore, TokensAreRandom256BitsAndSignOutEndsTheSessionOnTheServer)
{
    ManualClock time;
    const QTemporaryDir dir;
    SessionStore store(sessionsFile(dir), 60'000, 3'600'000, time.clock());
    const Session a = store.open(u"NUTRI01"_s, QString());
    // An operator may have several sessions at once; opening this one does not end the first.
    const Session b = store.open(u"NUTRI01"_s, QString());
    // 256 bits written in hexadecimal, four bits to a character, take 64 characters.
    EXPECT_EQ(a.token.size(), 64);
    EXPECT_NE(a.token, b.token);
    EXPECT_NE(a.csrf, a.token);
    store.close(a.token);
    EXPECT_FALSE(store.touch(a.token));
    // Signing out ends the one session whose token was given, not the operator's others.
    EXPECT_TRUE(store.touch(b.token));
    // An empty token, as from a request without one, finds no session.
    EXPECT_FALSE(store.touch(QByteArray()));
}

TEST(SignInThrottle, FailuresBackOffPerOperatorAtAnAddressUntilASuccess)
{
    ManualClock time;
    SignInThrottle throttle({}, time.clock());
    const QString here = u"10.0.0.5"_s;
    // The wait is asked for before each failure is recorded, so the three zeros stand for 0, 1 and
    // 2 earlier failures.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(throttle.waitMs(here, u"NUTRI01"_s), 0) << "free attempt " << i + 1;
        throttle.failed(here, u"NUTRI01"_s);
    }
    // The fourth failure in a row waits one second, the fifth two.
    EXPECT_EQ(throttle.waitMs(here, u"NUTRI01"_s), 1000);
    EXPECT_EQ(throttle.waitMs(u"10.0.0.9"_s, u"NUTRI01"_s), 0) << "the operator, elsewhere";
    EXPECT_EQ(throttle.waitMs(here, u"NUTRI03"_s), 0) << "the address, another operator";
    // Exactly the wait just announced, after which the fourth failure doubles it to 2000.
    time.now += 1000;
    throttle.failed(here, u"NUTRI01"_s);
    EXPECT_EQ(throttle.waitMs(here, u"NUTRI01"_s), 2000);
    time.now += 2000;
    // The wait has run out, but the failures are still counted; only the success below clears
    // them. Without it the next failure would be the fifth in a row and bring a new wait.
    EXPECT_EQ(throttle.waitMs(here, u"NUTRI01"_s), 0);
    throttle.succeeded(here, u"NUTRI01"_s);
    throttle.failed(here, u"NUTRI01"_s);
    EXPECT_EQ(throttle.waitMs(here, u"NUTRI01"_s), 0) << "a success starts the count again";
}

// However many addresses fail for an operator, one that has not failed for him signs him in;
// and an address that tries many operators waits for every one of them.
TEST(SignInThrottle, NoAddressLocksAnOperatorOutOfAnother)
{
    ManualClock time;
    SignInThrottle throttle({}, time.clock());
    // Fifty addresses fail six times each, 300 failures for one operator, and an address not among
    // them still has nothing to wait for.
    for (int address = 1; address <= 50; ++address)
        for (int i = 0; i < 6; ++i)
            throttle.failed(u"10.0.1."_s + QString::number(address), u"NUTRI01"_s);
    EXPECT_EQ(throttle.waitMs(u"10.0.2.1"_s, u"NUTRI01"_s), 0);

    const QString sprayer = u"10.0.3.1"_s;
    // Each code fails only once, within the free attempts of an operator at an address. The wait
    // must come from a second count, kept for the address over all operators, and so it applies to
    // NUTRI01, who was not tried from here.
    for (int code = 0; code < 12; ++code)
        throttle.failed(sprayer, u"OPER%1"_s.arg(code));
    EXPECT_EQ(throttle.waitMs(sprayer, u"NUTRI01"_s), 1000) << "twelve failures, any operators";
    EXPECT_EQ(throttle.waitMs(u"10.0.3.2"_s, u"NUTRI01"_s), 0);
}

TEST(SignInThrottle, FailuresForOneOperatorFromEveryAddressAreLoggedWithHisCode)
{
    ManualClock time;
    QStringList lines;
    // The third argument receives each log line. It writes into lines, which is declared earlier
    // so that it outlives the throttle.
    SignInThrottle throttle({}, time.clock(), [&](const QString &line) { lines.append(line); });
    const auto failFrom = [&](int addresses, const QString &operador) {
        for (int address = 1; address <= addresses; ++address)
            throttle.failed(u"10.0.1."_s + QString::number(address), operador);
    };
    // Nine failures from nine addresses stay silent; the tenth, whatever its address, writes the
    // first line. The next lines come at 20 and 40, so a long run of failures adds ever fewer
    // lines to the log.
    failFrom(9, u"NUTRI01"_s);
    EXPECT_TRUE(lines.isEmpty());
    failFrom(1, u"NUTRI01"_s);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), u"entrada: 10 senhas erradas seguidas para o operador NUTRI01, de "
                             u"qualquer endereço (a última de 10.0.1.1)"_s);
    failFrom(29, u"NUTRI01"_s); // 39: one more line, at 20
    EXPECT_EQ(lines.size(), 2);
    failFrom(1, u"NUTRI01"_s); // 40
    EXPECT_EQ(lines.size(), 3);
    throttle.succeeded(u"10.0.9.9"_s, u"NUTRI01"_s);
    failFrom(9, u"NUTRI01"_s);
    EXPECT_EQ(lines.size(), 3) << "a success starts his count again";
    // A code from the request is one field of the line, whatever it holds.
    failFrom(10, u"X\n2027-01-01 FORJADA"_s);
    // This code has a count of its own, and its ten failures bring exactly one line.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_FALSE(lines.last().contains(u'\n')) << qPrintable(lines.last());
}

TEST(SignInThrottle, TheWaitStopsGrowingAtItsLimit)
{
    ManualClock time;
    // The last figure is the longest wait, 30 seconds.
    SignInThrottle throttle({0, 0, 10, 30'000}, time.clock());
    // A wait that doubles passes the limit early: from 1000 ms, five doublings already give
    // 32'000. The many failures after that must neither raise it nor overflow it into a smaller
    // number.
    for (int i = 0; i < 40; ++i)
        throttle.failed(u"a"_s, u"b"_s);
    EXPECT_EQ(throttle.waitMs(u"a"_s, u"b"_s), 30'000);
}

} // namespace

namespace {

TEST(StaticFiles, OnlyFilesInsideThePagesFolderAreServed)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(u"static/js"_s);
    // Two files lie inside the served folder and one beside it, so segredo.txt exists and can be
    // read: a 404 for it comes from the check of the folder, not from a missing file.
    for (const char *name : {"static/index.html", "static/js/app.js", "segredo.txt"}) {
        QFile file(root.filePath(QLatin1String(name)));
        file.open(QIODevice::WriteOnly);
        file.write(name);
    }
    // A link inside the folder to the file outside it. Its path has no dots to give it away, so it
    // is caught only if the link is followed before the folder is compared.
    QFile::link(root.filePath(u"segredo.txt"_s), root.filePath(u"static/atalho.txt"_s));
    const StaticFiles files(root.filePath(u"static"_s));
    struct Case
    {
        const char *path;
        int status;
        QByteArray contentType;
    };
    // The root path stands for index.html. Climbing out, following the link, a missing file and a
    // folder all give the same 404, so the answer does not tell whether something exists outside.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/js/app.js", 200, "text/javascript; charset=utf-8"},
        {"/../segredo.txt", 404, {}},
        {"/js/../../segredo.txt", 404, {}},
        {"/atalho.txt", 404, {}},
        {"/nada.html", 404, {}},
        {"/js", 404, {}},
    };
    for (const Case &c : cases) {
        WebRequest request;
        request.method = "GET";
        request.path = c.path;
        const WebResponse response = files.serve(request);
        EXPECT_EQ(response.status, c.status) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(response.contentType, c.contentType) << c.path;
            // The response names the file by its canonical path, so the folder is made canonical
            // too; otherwise a temporary folder reached through a link would fail the comparison.
            EXPECT_TRUE(response.file.startsWith(
                QFileInfo(root.filePath(u"static"_s)).canonicalFilePath()));
        } else {
            // A refusal must not carry a path, or the code that sends the response could still
            // have a file to send.
            EXPECT_TRUE(response.file.isEmpty()) << c.path;
        }
    }
}

} // namespace
