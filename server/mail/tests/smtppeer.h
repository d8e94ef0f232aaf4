#pragma once

// The test's mail server (tests/peers/smtp_peer.py on aiosmtpd) in a child
// process on 127.0.0.1 and a free port, and a certificate made for it with
// openssl.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace mailtest {

// A self-signed certificate for the names of san ("IP:127.0.0.1,DNS:localhost").
struct TestCertificate
{
    QString certificate;
    QString key;
};
// Made once per program and san; empty paths when openssl failed.
TestCertificate testCertificate(const QString &san);

class SmtpPeer
{
public:
    struct Options
    {
        QString mode = QStringLiteral("plain"); // "plain", "starttls", "ssl"
        QString user; // AUTH offered when set
        QString password;
        bool authRequired = false;
        int refuse = 0; // mails answered 550 first; -1 all
        TestCertificate certificate;
    };

    explicit SmtpPeer(const Options &options);
    SmtpPeer();
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer &) = delete;
    SmtpPeer &operator=(const SmtpPeer &) = delete;

    bool isListening() const { return m_port != 0; }
    int port() const { return m_port; }
    // What the server wrote at the start when it did not come up.
    QString errorText() const { return m_error; }

    // The mails received, in order, as read by Python's email package.
    QList<QJsonObject> mails() const;
    bool waitForMails(int count, int timeoutMs = 30000) const;
    // Every AUTH attempt: mechanism, login, password.
    QList<QJsonObject> authAttempts() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};

// A loopback port on which nobody listens (connections are refused).
int closedPort();

} // namespace mailtest
