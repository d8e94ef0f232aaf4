// The program as a console on its own loopback ports (the embedded SQLite
// database), for benchmarks that measure it from the outside; stopped when
// this goes. The including target defines TOLMARC_PROGRAM, the built program.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <unistd.h>

class BenchProgram
{
public:
    // Places the program in a folder of its own, starts it and waits until
    // its service has started; false when any of that fails.
    bool start()
    {
        if (!m_appDir.isValid() || !m_home.isValid())
            return false;
        const QFileInfo built(QStringLiteral(TOLMARC_PROGRAM));
        const QString program = m_appDir.path() + QStringLiteral("/Tolmarc");
        // A hard link or a copy: the program finds its folder through its
        // own path, which a symbolic link would lead back to the build.
        const bool placed = ::link(QFile::encodeName(built.filePath()).constData(),
                                QFile::encodeName(program).constData())
                == 0
            || QFile::copy(built.filePath(), program);
        if (!placed
            || !QFile::link(built.path() + QStringLiteral("/coreplugins"),
                m_appDir.path() + QStringLiteral("/coreplugins"))
            || !QFile::copy(built.path() + QStringLiteral("/access_rights.xml"),
                m_appDir.path() + QStringLiteral("/access_rights.xml")))
            return false;
        QFile options(m_appDir.path() + QStringLiteral("/core.ini"));
        if (!options.open(QIODevice::WriteOnly))
            return false;
        options.write("[CORE]\ntolmarc.port=0\ntolmarc.interface=127.0.0.1\n"
                      "tolmarc.localPort=0\ntolmarc.proxyPort=0\n"
                      "dvrEvents.port=0\ndvrEvents.interface=127.0.0.1\n");
        options.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("TOLMARC_UNIT_DIR"), m_home.path());
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        env.remove(QStringLiteral("TOLMARC_PID_FILE"));
        m_process.setProcessEnvironment(env);
        m_process.start(program, {QStringLiteral("-c")});
        if (!m_process.waitForStarted(30000))
            return false;
        readUntil([&] { return m_out.contains("| Service started\r\n"); });
        return m_process.state() == QProcess::Running;
    }
    ~BenchProgram()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("\n");
        readUntil([&] { return m_out.contains("Press ENTER to close window"); });
        m_process.write("\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The port that the log line "Listening on port" of the source names,
    // waited for; 0 when none comes.
    quint16 listeningPort(const QString &source)
    {
        // A console line is "time | source | category | text".
        const QRegularExpression line(
            QStringLiteral("\\| %1 +\\|[^|\\r\\n]*\\| Listening on port: (\\d+)").arg(source));
        quint16 port = 0;
        readUntil([&] {
            const QRegularExpressionMatch match = line.match(QString::fromUtf8(m_out));
            port = match.hasMatch() ? match.captured(1).toUShort() : 0;
            return port != 0;
        });
        return port;
    }

private:
    void readUntil(const std::function<bool()> &done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 30000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(100);
            m_out += m_process.readAllStandardOutput();
        }
    }

    QTemporaryDir m_appDir {QFileInfo(QStringLiteral(TOLMARC_PROGRAM)).path()
        + QStringLiteral("/bench-program-XXXXXX")};
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_out;
};
