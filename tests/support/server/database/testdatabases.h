#pragma once

// Real databases for the tests of the database layer.
//
// PostgresServer: one PostgreSQL server per test program, started on first
// use and stopped when the program's tests have run. It runs from a temporary
// folder (data, log and a socket folder of its own) on a free port of
// 127.0.0.1 with password-less loopback access for the user "tolmarc" (and
// password access for the user "tolmarc_pw", which a test creates). initdb
// and the server refuse to run as root; as root (CI) both run as the user
// "postgres" through runuser, the folder handed to that user, otherwise they
// run as the calling user. Each test asks for a database of its own. Should
// the program die first, a small watchdog process stops its server.
//
// SqliteFolder: a temporary folder for an SQLite database file.
//
// Thread: the test's main thread.

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tolmarc::test {

class PostgresServer
{
public:
    static constexpr const char *kUser = "tolmarc";
    // Logs in only with its password (scram-sha-256); the role is not made here.
    static constexpr const char *kPasswordUser = "tolmarc_pw";
    static constexpr const char *kHost = "127.0.0.1";

    // The program's server, started on the first call; null with the reason
    // in *error when it cannot start.
    static PostgresServer *shared(QString *error = nullptr);

    // Stops and deletes the shared server; a program without test
    // environments (a benchmark) calls it before it ends.
    static void stopShared();

    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    int port() const { return m_port; }
    bool isRunning() const { return m_running; }

    // pg_ctl stop (fast) and start again on the same port and data; the
    // tests of a lost connection use them.
    bool stop(QString *error = nullptr);
    bool start(QString *error = nullptr);

    // A new empty database, its name "t" followed by a number.
    QString createDatabase(QString *error = nullptr);

    // The ODBC connection string of a database through psqlODBC.
    QString connectionString(const QString &database) const;

private:
    PostgresServer();
    bool init(QString *error);
    void startWatchdog();
    // Runs a server program of the installed PostgreSQL as the server's user.
    bool runAsOwner(const QString &program, const QStringList &arguments, QString *error,
        int timeoutMs = 120000);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_binDir;
    bool m_asPostgresUser = false;
    int m_port = 0;
    bool m_running = false;
    int m_databases = 0;
};

class SqliteFolder
{
public:
    SqliteFolder() = default;
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace tolmarc::test
