/*
 * Runs the application server as a separate process for tests, on a SQLite file or on a PostgreSQL
 * cluster of its own, and sends it JSON-RPC requests over HTTP. The RunningServer constructor
 * works in a fixed order: issue operator keys, create and fill the database, start the server,
 * connect the client. A step that fails leaves its reason in m_problem and ends the construction
 * without an exception, so that has to be looked at before any call is sent. serverFor shares one
 * instance per backend until stopAllServers, and the data files and logs live in the instance's
 * temporary directory.
 */
#include "serverfixture.h"

#include "database/database.h"
#include "database/schema.h"
#include "tests/support/appserverprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Debian's place for the PostgreSQL server programs, which it keeps off the PATH. Program names
// are appended directly, so the final slash is needed.
const QString pgBin = QStringLiteral("/usr/lib/postgresql/15/bin/");

// Binding with port 0 lets the system choose a free port, and getsockname then tells which one it
// was.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A local static is built on first use, so it does not depend on the order in which other static
// objects are set up.
std::map<Backend, std::unique_ptr<RunningServer>> &servers()
{
    static std::map<Backend, std::unique_ptr<RunningServer>> all;
    return all;
}

} // namespace

RunningServer &serverFor(Backend backend)
{
    // The index operator adds an empty pointer for a new backend, and the server is started only
    // then. One that failed to start stays in its slot with its problem, so later tests do not try
    // again.
    auto &slot = servers()[backend];
    if (!slot)
        slot = std::make_unique<RunningServer>(backend);
    return *slot;
}

// Destroys the shared servers, which stops their processes. Without this call they would live
// until static destruction, after main has returned. A later serverFor starts a fresh one.
void stopAllServers()
{
    servers().clear();
}

RunningServer::RunningServer(Backend backend, const QStringList &extraArguments)
    : m_backend(backend)
{
    // FANTASMA has a key but no record in OPERADOR; WEB01 is a gateway.
    for (const QString &op :
         {QStringLiteral("NUTRI01"), QStringLiteral("RECEP02"), QStringLiteral("NUTRI03"),
          QStringLiteral("FANTASMA"), QStringLiteral("WEB01")}) {
        const QString keyFile = m_dir.filePath(op + QStringLiteral(".chave"));
        QFile file(keyFile);
        const QString issue = op == QLatin1String("WEB01")
                                  ? QStringLiteral("--emitir-chave-gateway")
                                  : QStringLiteral("--emitir-chave");
        // The file is opened only after the command has succeeded, because the command is what
        // writes it. All the keys are issued into the same keys file, which startServer later
        // passes on.
        if (!run({QStringLiteral(NTR_APPSERVER_PATH), QStringLiteral("--keys-file"), keysFile(),
                  issue, op, keyFile})
            || !file.open(QIODevice::ReadOnly)) {
            m_problem = QStringLiteral("--emitir-chave failed");
            return;
        }
        m_keys.insert(op, QString::fromLatin1(file.readAll().trimmed()));
    }

    if (backend == Backend::SQLite) {
        const QString db = m_dir.filePath(QStringLiteral("demo.db"));
        if (!run({QStringLiteral(NTR_APPSERVER_PATH), QStringLiteral("--init-db"), db,
                  QStringLiteral("--demo")})) {
            m_problem = QStringLiteral("--init-db failed");
            return;
        }
        // contentFingerprint opens this same demo.db, so the two names must stay equal.
        startServer({QStringLiteral("--db-name"), db}, extraArguments);
    } else {
        startPostgres();
        // startPostgres has already set the reason in m_problem.
        if (!m_pgStarted)
            return;
        // Used both to fill the database and to start the server, so both reach the same cluster.
        const QStringList connection = {QStringLiteral("--driver"),  QStringLiteral("QPSQL"),
                                        QStringLiteral("--db-host"), QStringLiteral("127.0.0.1"),
                                        QStringLiteral("--db-port"), QString::number(m_pgPort),
                                        QStringLiteral("--db-user"), QStringLiteral("postgres")};
        // The demo data goes into the "postgres" database that initdb creates, so no createdb is
        // needed first.
        if (!run(QStringList{QStringLiteral(NTR_APPSERVER_PATH), QStringLiteral("--init-db"),
                             QStringLiteral("postgres"), QStringLiteral("--demo")}
                 + connection)) {
            m_problem = QStringLiteral("--init-db on PostgreSQL failed");
            return;
        }
        startServer(QStringList{QStringLiteral("--db-name"), QStringLiteral("postgres")}
                        + connection,
                    extraArguments);
    }
}

// The application server goes first because it uses the database; PostgreSQL follows with a fast
// stop, which does not wait for clients to leave. Both must end before the temporary directory
// with their files goes away.
RunningServer::~RunningServer()
{
    if (m_server.state() == QProcess::Running) {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }
    if (m_pgStarted)
        run(asPostgres({pgBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"),
                        m_dir.filePath(QStringLiteral("pgdata")), QStringLiteral("-m"),
                        QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")}));
}

QStringList RunningServer::asPostgres(const QStringList &command) const
{
    // initdb and postgres refuse to run as root; CI runs as root.
    if (::geteuid() != 0)
        return command;
    // As root, "initdb -D x" becomes "runuser -u postgres -- initdb -D x". The "--" ends runuser's
    // own options, so that -D goes to the command.
    return QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                       QStringLiteral("--")}
           + command;
}

// Waits up to two minutes and returns true only for a normal exit with code 0. The output is also
// handed over when the command fails, but not when it could not start or ran out of time.
bool RunningServer::run(const QStringList &command, QString *output) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(120000))
        return false;
    const QString text = QString::fromUtf8(process.readAll());
    if (output)
        *output = text;
    // The exit status is tested first, because the exit code means something only after a normal
    // exit.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fprintf(stderr, "%s: %s\n", qPrintable(command.join(QLatin1Char(' '))), qPrintable(text));
        return false;
    }
    return true;
}

// Prepares a new cluster and starts it. On any failure m_pgStarted stays false and m_problem holds
// the reason, which is how the constructor knows to stop.
void RunningServer::startPostgres()
{
    if (!QFileInfo::exists(pgBin + QStringLiteral("initdb"))) {
        m_problem = QStringLiteral("PostgreSQL 15 server programs not installed");
        // Kept apart from the other problems, so that a missing installation can be told from a
        // failed start.
        m_notInstalled = true;
        return;
    }
    // The temporary directory belongs to root and is closed to others, so the postgres user could
    // not create pgdata in it. It changes owner before initdb runs; root can still write its own
    // files there.
    if (::geteuid() == 0) {
        const passwd *postgres = ::getpwnam("postgres");
        if (!postgres) {
            m_problem = QStringLiteral("running as root without a postgres user");
            return;
        }
        if (::chown(QFile::encodeName(m_dir.path()).constData(), postgres->pw_uid, postgres->pw_gid)
            != 0) {
            m_problem = QStringLiteral("cannot hand the temporary directory to postgres");
            return;
        }
    }
    const QString data = m_dir.filePath(QStringLiteral("pgdata"));
    // "trust" lets local connections in without a password, which is why the connection arguments
    // name only a user.
    if (!run(asPostgres({pgBin + QStringLiteral("initdb"), QStringLiteral("-D"), data,
                         QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"),
                         QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8")}))) {
        m_problem = QStringLiteral("initdb failed");
        return;
    }
    // Kept in m_pgPort so that a restart comes back on the port the application server was told
    // about.
    m_pgPort = freeLoopbackPort();
    m_pgStarted = pgCtlStart();
    if (!m_pgStarted)
        m_problem = QStringLiteral("pg_ctl start failed");
}

bool RunningServer::pgCtlStart()
{
    // The socket goes into the temporary directory, as the system's usual one may not be writable.
    // fsync=off gives up crash protection for speed, which is fine for data thrown away after the
    // tests. With port 40123 the text begins "-p 40123 -k".
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                .arg(m_pgPort)
                                .arg(m_dir.path());
    // The database outlives pg_ctl, so -l sends its output to a file and not into the pipe that
    // run reads. -w makes pg_ctl return only when the database accepts connections or the start
    // has failed.
    return run(asPostgres({pgBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"),
                           m_dir.filePath(QStringLiteral("pgdata")), QStringLiteral("-o"), options,
                           QStringLiteral("-l"), m_dir.filePath(QStringLiteral("pg.log")),
                           QStringLiteral("-w"), QStringLiteral("start")}));
}

// Takes the database away while the application server keeps running; startPostgresAgain brings it
// back.
bool RunningServer::stopPostgres()
{
    return run(asPostgres({pgBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"),
                           m_dir.filePath(QStringLiteral("pgdata")), QStringLiteral("-m"),
                           QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")}));
}

bool RunningServer::startPostgresAgain()
{
    // Same data directory and same port as before, so the running server's connection settings
    // still fit.
    return pgCtlStart();
}

// For SQLite the answer is a file path without connection arguments. For PostgreSQL an empty
// database is created first, and a failed createdb gives an empty result.
RunningServer::Database RunningServer::newDatabase(const QString &name)
{
    if (m_backend == Backend::SQLite)
        return {path(name + QStringLiteral(".db")), {}};
    const QStringList connection = {QStringLiteral("--driver"),        QStringLiteral("QPSQL"),
                                    QStringLiteral("--banco-host"),    QStringLiteral("127.0.0.1"),
                                    QStringLiteral("--banco-porta"),   QString::number(m_pgPort),
                                    QStringLiteral("--banco-usuario"), QStringLiteral("postgres")};
    if (!run(asPostgres({pgBin + QStringLiteral("createdb"), QStringLiteral("-h"),
                         QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(m_pgPort), QStringLiteral("-U"),
                         QStringLiteral("postgres"), name})))
        return {};
    return {name, connection};
}

// Needs a running server: without one the process id is 0, which kill takes as the caller's whole
// process group. The result is the exit code if the server ends by itself after the signal, and -1
// if the signal killed it or it is still running after ten seconds.
int RunningServer::stopWith(int signal)
{
    ::kill(pid_t(m_server.processId()), signal);
    if (!m_server.waitForFinished(10000) || m_server.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_server.exitCode();
}

void RunningServer::startServer(const QStringList &databaseArguments,
                                const QStringList &extraArguments)
{
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // Errors go to a file of their own, so standard output can be searched for the port, and the
    // text is at hand if the start fails.
    m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.err")));
    // Port 0 lets the server choose a free port, so several test runs do not collide; the real one
    // is then read from its output.
    m_server.start(QStringLiteral(NTR_APPSERVER_PATH),
                   QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                               QStringLiteral("--keys-file"), keysFile(), QStringLiteral("--audit"),
                               auditPath(), QStringLiteral("--log"), logPath(),
                               QStringLiteral("--threads"), QStringLiteral("4")}
                       + databaseArguments + extraArguments);
    QString seen;
    m_port = ntr::test::waitForListeningPort(m_server, seen);
    // 0 means that no port was announced. The message joins what the server printed with its error
    // file, so the cause shows in the test result.
    if (m_port == 0) {
        QFile err(m_dir.filePath(QStringLiteral("server.err")));
        err.open(QIODevice::ReadOnly);
        m_problem
            = QStringLiteral("server did not start: ") + seen + QString::fromUtf8(err.readAll());
        return;
    }
    // Made only once the server listens; post uses it without a check, so it must not be called
    // after a failed start.
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
    // Small requests leave at once instead of waiting to be joined with later data, and keep-alive
    // lets the calls share one connection.
    m_client->set_tcp_nodelay(true);
    m_client->set_keep_alive(true);
    m_client->set_read_timeout(30, 0);
}

Reply RunningServer::post(const QString &server,
                          const QByteArray &body,
                          const QString &operatorCode,
                          const std::string &authorization)
{
    httplib::Headers headers;
    // An empty authorization or operator leaves its header out altogether, so a test can send a
    // request without credentials.
    if (!authorization.empty())
        headers.emplace("Authorization", authorization);
    if (!operatorCode.isEmpty())
        headers.emplace("X-Operador", operatorCode.toStdString());
    const auto result = m_client->Post(("/rpc/" + server.toStdString()).c_str(), headers,
                                       body.constData(), size_t(body.size()), "application/json");
    Reply reply;
    // With no answer, as after a timeout or a lost connection, the reply keeps its initial values.
    if (result) {
        reply.status = result->status;
        reply.text = QByteArray::fromStdString(result->body);
        // Text that is not a JSON object gives an empty body; the raw answer can still be read in
        // text.
        reply.body = QJsonDocument::fromJson(reply.text).object();
    }
    return reply;
}

Reply RunningServer::call(const QString &method,
                          const QJsonArray &params,
                          const QString &operatorCode,
                          const QString &server)
{
    // The id can be the same in every request, as each HTTP answer belongs to its own request.
    const QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("id"), 1},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    // The operator header and the key come from the same code, so they match; a test that needs
    // them to differ calls post itself.
    return post(server, QJsonDocument(request).toJson(QJsonDocument::Compact), operatorCode,
                bearer(operatorCode));
}

// Sums up the database as one text, so that a test can compare the state before and after some
// calls. It has the row count of each schema table, such as "OPERADOR=4", and for SQLite also a
// hash of the whole file. On PostgreSQL a change that keeps the counts does not show.
QString RunningServer::contentFingerprint()
{
    ntr::DatabaseConfig config;
    if (m_backend == Backend::SQLite) {
        config.name = m_dir.filePath(QStringLiteral("demo.db"));
    } else {
        config.driver = QStringLiteral("QPSQL");
        config.name = QStringLiteral("postgres");
        config.host = QStringLiteral("127.0.0.1");
        config.port = m_pgPort;
        config.user = QStringLiteral("postgres");
    }
    QStringList counts;
    {
        // The inner block ends the life of the connection object and its queries before
        // removeDatabase, which otherwise warns that the connection is still in use.
        QSqlDatabase db = ntr::openDatabase(config, QStringLiteral("fingerprint"), true);
        for (const QString &table : ntr::database::schemaTables()) {
            // A table name cannot be a bound value, so it is put into the text; the names come
            // from the schema's own list.
            QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table), db);
            query.next();
            counts.append(table + QLatin1Char('=') + query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fingerprint"));
    if (m_backend == Backend::SQLite) {
        // The hash also shows an update that leaves every row count the same.
        QFile file(config.name);
        file.open(QIODevice::ReadOnly);
        counts.append(QString::fromLatin1(
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
    }
    return counts.join(QLatin1Char(' '));
}
