/*
 * Runs a private cupsd for the printing tests and drives it with the CUPS command line tools. The
 * constructor builds a server root in m_dir, starts the daemon, adds the queue and last points
 * this process's client at the socket. When a step it checks fails, it stores the reason in
 * m_problem and returns, so problem() is to be read before the queue is used. pause() and
 * waitingJobs() reach the server by passing m_socket to a tool through run().
 */
#include "cupsqueue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <dlfcn.h>

namespace {

void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text.toUtf8());
}

/**
 * The CUPS client library keeps the server it first talked to; tell it the test's own, as
 * CUPS_SERVER would have before its first use.
 */
void pointClientAt(const QByteArray &socket)
{
    qputenv("CUPS_SERVER", socket);
    if (void *library = dlopen("libcups.so.2", RTLD_NOW | RTLD_GLOBAL)) {
        using SetServer = void (*)(const char *);
        if (auto setServer = reinterpret_cast<SetServer>(dlsym(library, "cupsSetServer")))
            setServer(socket.constData());
    }
}

} // namespace

CupsQueue::CupsQueue()
{
    const QString root = m_dir.path();
    for (const char *folder : {"etc/ppd", "spool/tmp", "cache", "state/certs", "log", "out",
                               "bin/backend", "bin/daemon"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    // QTemporaryDir opens its folder to the owner alone. The hex digits are owner, user, group and
    // other, so 0x7755 is mode 0755 and lets processes under another account pass through.
    QFile::setPermissions(root, QFileDevice::Permissions(0x7755));
    // The queue's device: a backend that writes the job into the file its address names. CUPS
    // runs a backend only through its own cups-exec, and as root only when none else may read it.
    const QString backend = root + QStringLiteral("/bin/backend/ntrfile");
    // Stripping the scheme turns ntrfile:/tmp/x/out/saida.pdf into the bare path. CUPS gives a
    // backend the job's file as sixth argument, or the data on standard input when there is none.
    writeFile(backend, QStringLiteral("#!/bin/sh\nout=\"${DEVICE_URI#ntrfile:}\"\n"
                                      "if [ -n \"$6\" ]; then cat \"$6\" > \"$out\"; "
                                      "else cat > \"$out\"; fi\n"));
    QFile::setPermissions(backend, QFileDevice::Permissions(0x7000));
    QFile::link(QStringLiteral("/usr/lib/cups/daemon/cups-exec"),
                root + QStringLiteral("/bin/daemon/cups-exec"));
    m_socket = root + QStringLiteral("/cups.sock");
    writeFile(root + QStringLiteral("/etc/cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                             "DefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                             "    Allow all\n  </Limit>\n</Policy>\n")
                  .arg(m_socket));
    writeFile(root + QStringLiteral("/etc/cups-files.conf"),
              QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\n"
                             "TempDir %1/spool/tmp\nCacheDir %1/cache\nStateDir %1/state\n"
                             "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                             "PageLog %1/log/page_log\nSystemGroup root\nServerBin %1/bin\n")
                  .arg(root));
    const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
    if (!QFileInfo(cupsd).isExecutable()) {
        m_problem = QStringLiteral("%1 is missing: run scripts/bootstrap").arg(cupsd);
        return;
    }
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground, so m_cupsd follows the server itself and the
    // destructor can stop it.
    m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"),
                          root + QStringLiteral("/etc/cupsd.conf"), QStringLiteral("-s"),
                          root + QStringLiteral("/etc/cups-files.conf")});
    m_cupsd.waitForStarted();
    QDeadlineTimer deadline(10000);
    // The socket file shows that cupsd is listening; lpadmin has nothing to connect to before
    // that.
    while (!QFileInfo::exists(m_socket) && !deadline.hasExpired()
           && m_cupsd.state() == QProcess::Running)
        QThread::msleep(50);
    if (!QFileInfo::exists(m_socket)) {
        m_cupsd.waitForFinished(100);
        m_problem
            = QStringLiteral("cupsd did not start: ") + QString::fromLocal8Bit(m_cupsd.readAll());
        return;
    }
    QString said;
    // After -p, -E enables the queue and lets it accept jobs; before it, lpadmin would read a
    // request for encryption. The raw model leaves jobs unfiltered.
    if (!run(QStringLiteral("lpadmin"),
             {QStringLiteral("-h"), m_socket, QStringLiteral("-p"), QString::fromLatin1(name),
              QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("ntrfile:") + outputFile(),
              QStringLiteral("-m"), QStringLiteral("raw")},
             &said)) {
        m_problem = QStringLiteral("lpadmin refused the queue: ") + said;
        return;
    }
    pointClientAt(m_socket.toLocal8Bit());
}

CupsQueue::~CupsQueue()
{
    // The daemon has to end before the members are destroyed, because m_dir then removes the
    // folder it works in.
    if (m_cupsd.state() == QProcess::Running) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000))
            m_cupsd.kill();
    }
}

QString CupsQueue::outputFile() const
{
    return m_dir.filePath(QStringLiteral("out/saida.pdf"));
}

bool CupsQueue::pause()
{
    return run(QStringLiteral("cupsdisable"),
               {QStringLiteral("-h"), m_socket, QString::fromLatin1(name)});
}

int CupsQueue::waitingJobs()
{
    QString listed;
    run(QStringLiteral("lpstat"),
        {QStringLiteral("-h"), m_socket, QStringLiteral("-o"), QString::fromLatin1(name)}, &listed);
    // lpstat -o prints a line per job. Skipping empty parts keeps the final newline from counting:
    // two lines give 2, no output gives 0.
    return int(listed.split(u'\n', Qt::SkipEmptyParts).size());
}

bool CupsQueue::waitForOutput(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        // Size alone is not enough, as the file grows while the backend still writes; the job
        // leaves the list once it is done. A missing file has size 0.
        if (QFileInfo(outputFile()).size() > 0 && waitingJobs() == 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool CupsQueue::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(10000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    // A program that could not start still reports a normal exit with code 0, so finished must be
    // tested too.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
