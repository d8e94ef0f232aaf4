#pragma once

// The real server program `Tolmarc -c` for a console test: it runs from an
// application folder of the test's own (a link to the built program beside
// the build's plug-ins and data files) with a home folder of its own, so its
// settings and its embedded database are made there, and with every listener
// on a free port of the loopback address. The ports come from its
// "Listening on port" lines. ENTER twice on its standard input stops it.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tolmarc::test {

class TolmarcServer
{
public:
    // program: the built `Tolmarc`; options: further lines of its core.ini.
    explicit TolmarcServer(const QString &program, const QByteArray &options = {});
    ~TolmarcServer();
    TolmarcServer(const TolmarcServer &) = delete;
    TolmarcServer &operator=(const TolmarcServer &) = delete;

    // Starts it and waits until it has started; false when it did not.
    bool start();
    // Stops it through its standard input; its exit code, -1 when it did not
    // end normally.
    int stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    int localPort() const { return m_localPort; }
    int commandPort() const { return m_commandPort; }
    // The recorder-event receiver's port (its "DvrEventsServer" line).
    int eventsPort() const { return m_eventsPort; }
    // The event password the server starts with: without one, events are
    // taken only from the addresses of stored recorders.
    static constexpr const char *kEventPassword = "test-event-pw";
    // The message proxy's port (not the console's usual command port plus
    // one: every listener takes a free port here).
    int proxyPort() const { return m_proxyPort; }
    QString homePath() const { return m_home.path(); }
    QString applicationPath() const { return m_appDir.path(); }
    // Everything it wrote to standard output so far.
    QByteArray output();
    // Everything it wrote to standard error so far (sanitizer reports, Qt's
    // warnings).
    QByteArray errors();
    // Reads its output until it holds the text; false at the deadline.
    bool waitForOutput(const QByteArray &text, int timeoutMs = 60000);

private:
    int listeningPort(const QString &source) const;

    QString m_program;
    QTemporaryDir m_appDir;
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_output;
    QByteArray m_errors;
    int m_localPort = 0;
    int m_commandPort = 0;
    int m_eventsPort = 0;
    int m_proxyPort = 0;
};

} // namespace tolmarc::test
