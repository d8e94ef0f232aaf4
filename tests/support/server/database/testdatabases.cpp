/*
 * Runs a private PostgreSQL server for the tests through the installed initdb and pg_ctl. The
 * first shared() call does the whole setup in init(): find the programs, make the folder, create
 * the data, add a login rule, start the server and leave a watchdog behind. Both programs go
 * through runAsOwner(), so m_binDir, m_dir and m_asPostgresUser must be set before it is called.
 * createDatabase() uses ODBC instead and needs the port that start() stored.
 */
#include "tests/support/server/database/testdatabases.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>

#include <algorithm>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace tolmarc::test {

namespace {

// The newest installed PostgreSQL's program folder.
QString findBinDir()
{
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, because as text "9" would sort after "16". A name that is no whole
    // number, such as "9.6", counts as 0 and is tried last.
    std::sort(versions.begin(), versions.end(),
        [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = root.filePath(*it + QStringLiteral("/bin"));
        if (QFileInfo(bin + QStringLiteral("/initdb")).isExecutable())
            return bin;
    }
    return QString();
}

// Listening on port 0 lets the system pick a free port. The probe closes on return, so the port is
// not reserved and start() must cope with losing it; 0 means failure.
int freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Changes the owner of this one path, not of what lies in it, so init() calls it for each folder.
bool chownTree(const QString &path, uid_t uid, gid_t gid)
{
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// Stops the shared server once every test of the program has run.
class ServerEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { PostgresServer::stopShared(); }
};

PostgresServer *g_server = nullptr;
// Kept because a failed start is not tried again: later shared() calls hand out this same text.
QString g_startError;

} // namespace

PostgresServer *PostgresServer::shared(QString *error)
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto *server = new PostgresServer;
        if (server->init(&g_startError)) {
            g_server = server;
            ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
        } else {
            // start() is the last step of init() that can fail, so m_running is false here and the
            // delete only removes the temporary folder.
            delete server;
        }
    }
    if (!g_server && error)
        *error = g_startError;
    return g_server;
}

void PostgresServer::stopShared()
{
    // The destructor stops the server. Deleting null does nothing, so a second call is harmless.
    delete g_server;
    g_server = nullptr;
}

PostgresServer::PostgresServer() = default;

PostgresServer::~PostgresServer()
{
    // Must come before the members are destroyed, since m_dir then deletes the data folder the
    // server works in.
    if (m_running)
        stop();
    if (g_server == this)
        g_server = nullptr;
}

bool PostgresServer::init(QString *error)
{
    m_binDir = findBinDir();
    if (m_binDir.isEmpty()) {
        *error = QStringLiteral("no PostgreSQL server programs below /usr/lib/postgresql");
        return false;
    }
    m_dir
        = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolmarc-pg-XXXXXX"));
    if (!m_dir->isValid()) {
        *error = QStringLiteral("no temporary folder: ") + m_dir->errorString();
        return false;
    }
    const QString sockets = m_dir->filePath(QStringLiteral("sockets"));
    QDir().mkpath(sockets);
    m_asPostgresUser = ::geteuid() == 0;
    if (m_asPostgresUser) {
        const passwd *user = ::getpwnam("postgres");
        if (!user) {
            *error = QStringLiteral("running as root and there is no user postgres");
            return false;
        }
        // A temporary folder is open to its owner only, so without this the user postgres could
        // neither enter it nor create the data folder. The sockets folder was made by root and
        // needs its own change.
        if (!chownTree(m_dir->path(), user->pw_uid, user->pw_gid)
            || !chownTree(sockets, user->pw_uid, user->pw_gid)) {
            *error = QStringLiteral("cannot hand the server folder to the user postgres");
            return false;
        }
    }
    // -U names the superuser that connectionString() logs in as, and --no-locale keeps sorting
    // independent of the machine's locale.
    if (!runAsOwner(QStringLiteral("initdb"),
            {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-U"),
                QString::fromLatin1(kUser), QStringLiteral("-A"), QStringLiteral("trust"),
                QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                QStringLiteral("--no-sync")},
            error))
        return false;
    // The password user logs in with its password; every other user is
    // trusted. The first matching line counts.
    QFile access(m_dir->filePath(QStringLiteral("data/pg_hba.conf")));
    if (!access.open(QIODevice::ReadWrite)) {
        *error = QStringLiteral("cannot read pg_hba.conf: ") + access.errorString();
        return false;
    }
    const QByteArray lines = QByteArray("host all ") + kPasswordUser
        + " 127.0.0.1/32 scram-sha-256\n" + access.readAll();
    // readAll() left the position at the end. The new text is longer than the old, so writing from
    // the start leaves no old remains.
    if (!access.seek(0) || access.write(lines) != lines.size()) {
        *error = QStringLiteral("cannot write pg_hba.conf: ") + access.errorString();
        return false;
    }
    // Closing flushes the buffered text, which the server reads when it starts.
    access.close();
    if (!start(error))
        return false;
    startWatchdog();
    return true;
}

void PostgresServer::startWatchdog()
{
    // A test program that crashes never stops its server: a detached shell
    // waits for this process to end, then stops the server and removes its
    // folder. After a normal end both are gone already and it does nothing.
    const QString pgCtl = m_binDir + QStringLiteral("/pg_ctl");
    const QString stop = m_asPostgresUser
        ? QStringLiteral("/usr/sbin/runuser -u postgres -- \"$3\"")
        : QStringLiteral("\"$3\"");
    // The word "sh" after the script becomes $0, so $1 is this process's id, $2 the folder and $3
    // pg_ctl. kill -0 sends no signal and only tests that the process exists.
    const QString script = QStringLiteral(
        "while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; "
        "if [ -f \"$2/data/postmaster.pid\" ]; then %1 -D \"$2/data\" -m immediate "
        "-w stop; fi; rm -rf \"$2\"")
                               .arg(stop);
    QProcess::startDetached(QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), script, QStringLiteral("sh"), QString::number(::getpid()),
            m_dir->path(), pgCtl});
}

bool PostgresServer::runAsOwner(
    const QString &program, const QStringList &arguments, QString *error, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The server's user must be able to enter the working folder.
    process.setWorkingDirectory(m_dir->path());
    const QString path = m_binDir + QLatin1Char('/') + program;
    if (m_asPostgresUser)
        process.start(QStringLiteral("/usr/sbin/runuser"),
            QStringList {
                QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), path}
                + arguments);
    else
        process.start(path, arguments);
    // Success means ending within the timeout with exit code 0; a crash, a timeout or a failed
    // launch all land here.
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(" failed: ") + process.errorString()
                + QStringLiteral("\n") + QString::fromLocal8Bit(process.readAll());
        // After a timeout the program is still running; its output was collected above first.
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return true;
}

bool PostgresServer::start(QString *error)
{
    if (m_running)
        return true;
    // A port taken since the last start (or between probing and listening) is
    // retried on another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // m_port is 0 until a start succeeds, so the first start may try five ports, while a
        // restart tries its old one once.
        const int port = m_port ? m_port : freeLoopbackPort();
        if (!port)
            continue;
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 "
                                               "-c fsync=off -c max_connections=20 "
                                               "-c shared_buffers=16MB")
                                    .arg(port)
                                    .arg(m_dir->filePath(QStringLiteral("sockets")));
        // -w waits until the server is ready, for up to 60 seconds, which is below runAsOwner()'s
        // default of 120000 ms, so pg_ctl gives up first.
        if (runAsOwner(QStringLiteral("pg_ctl"),
                {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")),
                    QStringLiteral("-l"), m_dir->filePath(QStringLiteral("server.log")),
                    QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                    QStringLiteral("-o"), options, QStringLiteral("start")},
                error)) {
            m_port = port;
            m_running = true;
            return true;
        }
        if (m_port)
            break; // a restart keeps its port: the clients know it
    }
    return false;
}

bool PostgresServer::stop(QString *error)
{
    if (!m_running)
        return true;
    // Fast mode disconnects clients instead of waiting for them to leave.
    const bool ok = runAsOwner(QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-m"),
            QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
        error);
    // After a failure m_running stays true, so the destructor tries once more. m_port is kept for
    // the next start().
    if (ok)
        m_running = false;
    return ok;
}

QString PostgresServer::createDatabase(QString *error)
{
    // Through a connection of the test's own rather than the createdb
    // program: a test program under ThreadSanitizer with many threads running
    // sometimes never saw such a child end.
    const QString name = QStringLiteral("t%1").arg(++m_databases);
    const QString connection = QStringLiteral("tolmarc-test-createdb-%1").arg(name);
    bool ok = false;
    {
        // The inner block destroys db and query before removeDatabase(), which requires that
        // nothing still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connection);
        // A connection needs an existing database, and initdb always creates "postgres".
        db.setDatabaseName(connectionString(QStringLiteral("postgres")));
        if (db.open()) {
            QSqlQuery query(db);
            // An identifier cannot be a bound value; the name is only "t" and a number, so it
            // needs no quoting.
            ok = query.exec(QStringLiteral("CREATE DATABASE ") + name);
            if (!ok && error)
                *error = QStringLiteral("CREATE DATABASE failed: ") + query.lastError().text();
            query.finish();
            db.close();
        } else if (error) {
            *error = QStringLiteral("no connection to the server: ") + db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    // An empty name tells the caller of the failure. The number is used up either way: if t1
    // fails, the next is t2.
    return ok ? name : QString();
}

QString PostgresServer::connectionString(const QString &database) const
{
    // With port 40001 and database t1 this ends in "PORT=40001;DATABASE=t1;UID=tolmarc;". No
    // password is given, as this user is trusted.
    return QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=%1;PORT=%2;DATABASE=%3;UID=%4;")
        .arg(QString::fromLatin1(kHost))
        .arg(m_port)
        .arg(database, QString::fromLatin1(kUser));
}

} // namespace tolmarc::test
