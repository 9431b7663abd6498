// The shared database connection that ntr-web's lookups (and the desktop's statements) run on,
// after the PostgreSQL server behind it restarted.
#include "platform/db/dtmdbgeral.h"
#include "platform/db/tadoibquery.h"
#include "tests/appserver/serverfixture.h"

#include <gtest/gtest.h>

namespace {

using namespace ntr;

TEST(SharedConnection, AStatementAfterThePostgreSQLServerRestartedRunsOnANewConnection)
{
    RunningServer server(Backend::PostgreSQL);
    if (server.skippable())
        GTEST_SKIP() << server.whyUnavailable().toStdString();
    ASSERT_TRUE(server.available()) << server.whyUnavailable().toStdString();
    DatabaseConfig config;
    config.driver = QStringLiteral("QPSQL");
    config.name = QStringLiteral("postgres");
    config.host = QStringLiteral("127.0.0.1");
    config.port = server.postgresPort();
    config.user = QStringLiteral("postgres");
    TdtmDBGeral module(config, QStringLiteral("compartilhada-reiniciada"));
    // TADOIBQuery is given no connection of its own here, so it runs on whichever module this call
    // makes the shared one.
    setDtmDBGeral(&module);
    TADOIBQuery branches(QStringLiteral("qryFilial"));
    branches.SQL = {QStringLiteral("SELECT COUNT(*) AS N FROM FILIAL")};
    const auto count = [&] {
        // Closed first so that Open sends the statement again instead of leaving the earlier rows
        // in place.
        branches.Close();
        branches.Open();
        return branches.FieldByName(QStringLiteral("N")).asString();
    };
    // Opens the connection before the restart; without this first run there would be none to
    // break.
    const QString before = count();
    EXPECT_NE(before, QString());

    // Nothing uses the module between stop and start, so the next count is the first to meet the
    // broken connection.
    ASSERT_TRUE(server.stopPostgres());
    ASSERT_TRUE(server.startPostgresAgain());
    EXPECT_EQ(count(), before) << "the connection that was open is broken; a new one answers";
    setDtmDBGeral(nullptr);
}

} // namespace
