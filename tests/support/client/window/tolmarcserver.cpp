/*
 * Runs the server program in a folder and home of its own and follows it through its console
 * output. The constructor lays out program, plug-ins and settings; start launches it, waits for
 * the started line and reads the ports from the output so far. Output is gathered in one buffer
 * that both the waiting and the port search use, and stop goes through the program's closing
 * prompts.
 */
#include "tests/support/client/window/tolmarcserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <unistd.h>

namespace tolmarc::test {

namespace {

const QByteArray kStarted = "| Service started\r\n";
const QByteArray kClosePrompt = "Press ENTER to close window ...";

} // namespace

TolmarcServer::TolmarcServer(const QString &program, const QByteArray &options)
    : m_appDir(QFileInfo(program).path() + "/console-test-XXXXXX")
{
    const QFileInfo built(program);
    m_program = m_appDir.path() + "/Tolmarc";
    if (::link(QFile::encodeName(built.filePath()).constData(),
            QFile::encodeName(m_program).constData())
        != 0)
        QFile::copy(built.filePath(), m_program);
    QFile::link(built.path() + "/coreplugins", m_appDir.path() + "/coreplugins");
    // The data files the build puts beside the program: rights, report
    // definitions, dictionaries.
    for (const QString &name : QDir(built.path()).entryList({"*.xml"}, QDir::Files))
        QFile::copy(built.path() + "/" + name, m_appDir.path() + "/" + name);
    QFile ini(m_appDir.path() + "/core.ini");
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write("[CORE]\ntolmarc.port=0\ntolmarc.interface=127.0.0.1\n"
                  "tolmarc.localPort=0\ntolmarc.proxyPort=0\n"
                  "dvrEvents.port=0\ndvrEvents.interface=127.0.0.1\n");
        // The video-server plug-in follows the recorder list only where a
        // test asks for it: other tests' recorder peers count their links.
        if (!options.contains("videoServer.enabled"))
            ini.write("videoServer.enabled=0\n");
        // The options come last and continue the [CORE] group unless they open another one.
        ini.write(options);
    }
    // Read as a plain value and stored protected at the first start.
    QDir().mkpath(m_home.path() + "/Tolmarc/core");
    QFile events(m_home.path() + "/Tolmarc/core/DvrEventsServer.ini");
    if (events.open(QIODevice::WriteOnly))
        events.write(QByteArray("[DvrEventsServer]\npassword=") + kEventPassword + "\n");
}

TolmarcServer::~TolmarcServer()
{
    // A server still running here is killed outright; a test that needs an orderly end or the exit
    // code calls stop first.
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool TolmarcServer::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home.path());
    // These two variables tie a process to the service manager and journal; a server under test
    // must not inherit them from the test run.
    env.remove("NOTIFY_SOCKET");
    env.remove("JOURNAL_STREAM");
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Text left from an earlier run would satisfy the wait for the started line at once and yield
    // that run's ports.
    m_output.clear();
    m_errors.clear();
    m_process.start(m_program, {"-c"});
    if (!m_process.waitForStarted(30000) || !waitForOutput(kStarted))
        return false;
    m_localPort = listeningPort("ConfigCmdServer");
    m_commandPort = listeningPort("CmdServer");
    m_eventsPort = listeningPort("DvrEventsServer");
    m_proxyPort = listeningPort("Proxy");
    // Only the local port decides success; another listener that reported no port is left at 0.
    return m_localPort > 0;
}

int TolmarcServer::stop()
{
    if (!isRunning())
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    // The first line end asks the server to stop, the second answers its closing prompt. The
    // prompt is awaited in between so that the second is not sent too early.
    m_process.write("\n");
    waitForOutput(kClosePrompt);
    m_process.write("\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(60000))
        return -1;
    // Collects what the program wrote last, so that output is complete after the stop.
    output();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QByteArray TolmarcServer::output()
{
    m_output += m_process.readAllStandardOutput();
    return m_output;
}

QByteArray TolmarcServer::errors()
{
    m_errors += m_process.readAllStandardError();
    return m_errors;
}

bool TolmarcServer::waitForOutput(const QByteArray &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Waiting in slices of 100 ms lets the loop notice the deadline or the program's end even when
    // no output comes.
    while (!output().contains(text) && !deadline.hasExpired() && isRunning())
        m_process.waitForReadyRead(100);
    // One more read catches text that arrived just before the loop ended.
    return output().contains(text);
}

int TolmarcServer::listeningPort(const QString &source) const
{
    // The bar before the name makes the whole column match, so "CmdServer" does not hit the line
    // of "ConfigCmdServer". From "| Proxy | x | Listening on port: 4711" the result is 4711; the
    // first match counts, and none gives 0.
    const QRegularExpression line("\\|\\s*" + QRegularExpression::escape(source)
        + "\\s*\\|[^|]*\\|\\s*Listening on port: (\\d+)");
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(m_output));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace tolmarc::test
