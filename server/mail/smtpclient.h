#pragma once

// A small blocking SMTP client (RFC 5321) for one session: plain TCP, TLS
// from the start ("SSL") or a plain connection upgraded with STARTTLS
// ("TLS"), EHLO as "localhost", AUTH LOGIN and one mail at a time.
//
// TLS always checks the server's certificate against the system's
// authorities and any added with addCaCertificates, and the certificate's
// name against the host given here; a failed check fails the connection.
//
// Each server response has its own time-out (5000 ms unless set). A server
// response line longer than kMaxLineBytes fails the session.
//
// Thread: the thread that built the client, which blocks in each call.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <memory>

class MimeMessage;
class QSslSocket;

class SmtpClient
{
public:
    enum ConnectionType { TcpConnection, SslConnection, TlsConnection };
    static constexpr int kDefaultTimeoutMs = 5000;
    static constexpr int kMaxLineBytes = 4096;

    SmtpClient(const QString &host, int port, ConnectionType type);
    ~SmtpClient();
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    void setUser(const QString &user) { m_user = user; }
    void setPassword(const QString &password) { m_password = password; }
    void addCaCertificates(const QList<QSslCertificate> &certificates);
    void setConnectionTimeoutMs(int ms) { m_connectionTimeoutMs = ms; }
    void setResponseTimeoutMs(int ms) { m_responseTimeoutMs = ms; }

    // Connection, greeting, EHLO and for TLS the upgrade and a second EHLO.
    bool connectToHost();
    // AUTH LOGIN with the user name and password.
    bool login();
    // MAIL FROM, RCPT TO for each recipient, DATA and the message.
    bool sendMail(const MimeMessage &message);
    // QUIT when connected, then closes; harmless when not connected.
    void quit();

    // The text of the server's last response (its lines joined by "\n").
    QString responseText() const { return m_responseText; }
    int responseCode() const { return m_responseCode; }
    // Why the last failed step failed, when not through a response.
    QString errorText() const { return m_errorText; }

private:
    bool readResponse();
    bool command(const QByteArray &line, int expected);
    bool write(const QByteArray &bytes);
    bool ehlo();
    void configureTls();

    const QString m_host;
    const int m_port;
    const ConnectionType m_type;
    QString m_user;
    QString m_password;
    QList<QSslCertificate> m_extraCas;
    int m_connectionTimeoutMs = kDefaultTimeoutMs;
    int m_responseTimeoutMs = kDefaultTimeoutMs;
    std::unique_ptr<QSslSocket> m_socket;
    QString m_responseText;
    int m_responseCode = 0;
    QString m_errorText;
};
