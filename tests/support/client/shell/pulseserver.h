#pragma once

// A PulseAudio daemon of a test's own: its own runtime folders and socket,
// anonymous access, one null sink "tolmarc_null". Once started, the process
// talks to this server only (PULSE_SERVER), so a test program that uses it
// asks no other sound server first. Where PulseAudio is not installed, start
// says so and the tests skip; a daemon that is installed but does not come up
// is a failure.

#include "tests/support/waitfor.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace tolmarc::test {

class PulseServer
{
public:
    PulseServer() = default;
    ~PulseServer() { stop(); }
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    enum class Start { Running, NotInstalled, Failed };

    // Starts the daemon and waits until it answers; the reason in `why`
    // when it does not run.
    Start start(QString *why)
    {
        m_pulse = QStandardPaths::findExecutable("pulseaudio");
        m_parec = QStandardPaths::findExecutable("parec");
        m_pactl = QStandardPaths::findExecutable("pactl");
        if (m_pulse.isEmpty() || m_parec.isEmpty() || m_pactl.isEmpty()) {
            *why = "PulseAudio (pulseaudio, pulseaudio-utils) is not installed";
            return Start::NotInstalled;
        }
        if (!m_dir.isValid()) {
            *why = "no temporary folder";
            return Start::Failed;
        }
        m_socket = m_dir.filePath("native");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR"})
            environment.insert(name, m_dir.path());
        environment.insert("PULSE_RUNTIME_PATH", m_dir.filePath("run"));
        environment.insert("PULSE_STATE_PATH", m_dir.filePath("state"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        m_daemon.start(m_pulse,
            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
                QString("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(m_socket),
                "-L", "module-null-sink sink_name=tolmarc_null"});
        if (!m_daemon.waitForStarted(5000)
            || !waitFor([this] { return pactl({"info"}, nullptr); }, 10000)) {
            *why = "the sound server did not start: " + QString::fromLocal8Bit(m_daemon.readAll());
            return Start::Failed;
        }
        qputenv("PULSE_SERVER", ("unix:" + m_socket).toLocal8Bit());
        return Start::Running;
    }
    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    // Runs pactl on this server; true when it succeeded, its output in `out`.
    bool pactl(const QStringList &arguments, QByteArray *out)
    {
        QProcess process;
        process.start(m_pactl, QStringList {"-s", "unix:" + m_socket} + arguments);
        if (!process.waitForFinished(5000) || process.exitCode() != 0)
            return false;
        if (out)
            *out = process.readAllStandardOutput();
        return true;
    }

    QString socket() const { return m_socket; }
    QString parec() const { return m_parec; }

private:
    QString m_pulse, m_parec, m_pactl, m_socket;
    QTemporaryDir m_dir;
    QProcess m_daemon;
};

} // namespace tolmarc::test
