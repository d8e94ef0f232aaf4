/*
 * Runs the Python mail server as a child process and reads back what it recorded. The constructor
 * turns the options into arguments and waits for the line "PORT n", which says that the server is
 * ready; a port of zero stands for failure. The server leaves mails and login attempts as JSON
 * files in m_dir, and the readers parse them afresh at each call, so nothing is cached.
 */
#include "smtppeer.h"

#include "tests/support/closedport.h"
#include "tests/support/waitfor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>

namespace mailtest {

TestCertificate testCertificate(const QString &san)
{
    static QMutex lock;
    static QTemporaryDir dir;
    static QHash<QString, TestCertificate> made;
    QMutexLocker locker(&lock);
    // Failures are kept too: empty paths stay in the table, and openssl is not run again for that
    // san.
    if (made.contains(san))
        return made.value(san);
    const QString name = QString::number(made.size());
    TestCertificate out {dir.filePath(name + "-cert.pem"), dir.filePath(name + "-key.pem")};
    QProcess openssl;
    openssl.start("/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", out.key, "-out", out.certificate, "-days", "2", "-subj", "/CN=mail.test",
            "-addext", "subjectAltName=" + san});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        out = TestCertificate();
    made.insert(san, out);
    return out;
}

SmtpPeer::SmtpPeer()
    : SmtpPeer(Options())
{ }

SmtpPeer::SmtpPeer(const Options &options)
{
    QStringList arguments {TOLMARC_SMTP_PEER, "--out", m_dir.path(), "--mode", options.mode,
        "--refuse", QString::number(options.refuse)};
    if (!options.user.isEmpty())
        arguments << "--user" << options.user << "--password" << options.password;
    if (options.authRequired)
        arguments << "--auth-required";
    if (options.mode != QLatin1String("plain"))
        arguments << "--cert" << options.certificate.certificate << "--key"
                  << options.certificate.key;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(TOLMARC_PYTHON, arguments);
    if (!m_process.waitForStarted(30000)) {
        m_error = m_process.errorString();
        return;
    }
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // Only the first line counts. If it is not the port, m_port stays 0 and the error output
        // becomes the error text.
        if (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT "))
                m_port = line.mid(5).toInt();
            break;
        }
        if (m_process.state() != QProcess::Running)
            break;
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    if (!m_port)
        m_error = QString::fromUtf8(m_process.readAllStandardError());
}

SmtpPeer::~SmtpPeer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

QList<QJsonObject> SmtpPeer::mails() const
{
    QList<QJsonObject> out;
    // The files are numbered from 1 without gaps, so the first one missing ends the list.
    for (int i = 1;; ++i) {
        QFile file(m_dir.filePath(QStringLiteral("mail-%1.json").arg(i)));
        if (!file.open(QIODevice::ReadOnly))
            break;
        out.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return out;
}

bool SmtpPeer::waitForMails(int count, int timeoutMs) const
{
    // Reads the files again at each poll; more mails than asked for also count as success.
    return tolmarc::test::waitFor([&] { return mails().size() >= count; }, timeoutMs);
}

QList<QJsonObject> SmtpPeer::authAttempts() const
{
    QList<QJsonObject> out;
    QFile file(m_dir.filePath(QStringLiteral("auth.jsonl")));
    // No file means no attempt so far, which is an empty list and not an error.
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    return out;
}

int closedPort()
{
    return tolmarc::test::heldClosedPort();
}

} // namespace mailtest
