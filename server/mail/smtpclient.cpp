#include "server/mail/smtpclient.h"

#include "server/mail/mimemessage.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>

SmtpClient::SmtpClient(const QString &host, int port, ConnectionType type)
    : m_host(host)
    , m_port(port)
    , m_type(type)
{ }

SmtpClient::~SmtpClient()
{
    if (m_socket)
        m_socket->abort();
}

void SmtpClient::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCas += certificates;
}

bool SmtpClient::write(const QByteArray &bytes)
{
    if (!m_socket || m_socket->write(bytes) != bytes.size()) {
        m_errorText = m_socket ? m_socket->errorString() : QStringLiteral("Not connected");
        return false;
    }
    while (m_socket->bytesToWrite() > 0) {
        if (!m_socket->waitForBytesWritten(m_responseTimeoutMs)) {
            m_errorText = m_socket->errorString();
            return false;
        }
    }
    return true;
}

bool SmtpClient::readResponse()
{
    m_responseText.clear();
    m_responseCode = 0;
    QStringList lines;
    QElapsedTimer elapsed;
    elapsed.start();
    for (;;) {
        while (!m_socket->canReadLine()) {
            const qint64 left = m_responseTimeoutMs - elapsed.elapsed();
            if (m_socket->bytesAvailable() > kMaxLineBytes) {
                m_errorText = QStringLiteral("The server's response line is too long");
                return false;
            }
            if (left <= 0 || !m_socket->waitForReadyRead(int(left))) {
                if (m_socket->canReadLine())
                    break;
                m_errorText = m_socket->state() == QAbstractSocket::ConnectedState
                    ? QStringLiteral("The server did not answer in time")
                    : m_socket->errorString();
                m_responseText = lines.join(QLatin1Char('\n'));
                return false;
            }
        }
        const QByteArray line = m_socket->readLine(kMaxLineBytes + 1).trimmed();
        bool isNumber = false;
        const int code = line.left(3).toInt(&isNumber);
        lines.append(QString::fromUtf8(line));
        if (!isNumber || (line.size() > 3 && line[3] != '-' && line[3] != ' ')) {
            m_responseText = lines.join(QLatin1Char('\n'));
            m_errorText = QStringLiteral("The server's response is not SMTP");
            return false;
        }
        if (line.size() <= 3 || line[3] == ' ') {
            m_responseCode = code;
            m_responseText = lines.join(QLatin1Char('\n'));
            return true;
        }
    }
}

bool SmtpClient::command(const QByteArray &line, int expected)
{
    if (!write(line + "\r\n") || !readResponse())
        return false;
    if (m_responseCode != expected) {
        m_errorText.clear();
        return false;
    }
    return true;
}

bool SmtpClient::ehlo()
{
    if (command("EHLO localhost", 250))
        return true;
    return m_responseCode != 0 && command("HELO localhost", 250);
}

namespace {
// Reading the system's authorities is slow; they are read once.
const QList<QSslCertificate> &systemAuthorities()
{
    static const QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    return authorities;
}
} // namespace

void SmtpClient::configureTls()
{
    if (m_type == TcpConnection)
        return;
    QSslConfiguration configuration = m_socket->sslConfiguration();
    // Added authorities replace the system's unless both are given.
    if (!m_extraCas.isEmpty())
        configuration.setCaCertificates(systemAuthorities() + m_extraCas);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setSslConfiguration(configuration);
    m_socket->setPeerVerifyName(m_host);
}

bool SmtpClient::connectToHost()
{
    m_errorText.clear();
    m_socket = std::make_unique<QSslSocket>();
    m_socket->setProtocol(QSsl::SecureProtocols);
    configureTls();
    if (m_type == SslConnection) {
        m_socket->connectToHostEncrypted(m_host, quint16(m_port), m_host);
        if (!m_socket->waitForEncrypted(m_connectionTimeoutMs)) {
            m_errorText = m_socket->errorString();
            return false;
        }
    } else {
        m_socket->connectToHost(m_host, quint16(m_port));
        if (!m_socket->waitForConnected(m_connectionTimeoutMs)) {
            m_errorText = m_socket->errorString();
            return false;
        }
    }
    if (!readResponse() || m_responseCode != 220 || !ehlo())
        return false;
    if (m_type != TlsConnection)
        return true;
    if (!command("STARTTLS", 220))
        return false;
    m_socket->startClientEncryption();
    if (!m_socket->waitForEncrypted(m_connectionTimeoutMs)) {
        m_errorText = m_socket->errorString();
        return false;
    }
    return ehlo();
}

bool SmtpClient::login()
{
    if (!m_socket)
        return false;
    return command("AUTH LOGIN", 334) && command(m_user.toUtf8().toBase64(), 334)
        && command(m_password.toUtf8().toBase64(), 235);
}

bool SmtpClient::sendMail(const MimeMessage &message)
{
    if (!m_socket)
        return false;
    const QString sender = message.sender().address;
    if (!MimeInternal::isValidAddress(sender)) {
        m_errorText = QStringLiteral("The sender's address is not valid");
        return false;
    }
    if (!command("MAIL FROM:<" + sender.toLatin1() + '>', 250))
        return false;
    const QList<EmailAddress> recipients = message.recipients();
    if (recipients.isEmpty())
        return false;
    for (const EmailAddress &recipient : recipients) {
        if (!MimeInternal::isValidAddress(recipient.address)) {
            m_errorText = QStringLiteral("A recipient's address is not valid");
            return false;
        }
        if (!command("RCPT TO:<" + recipient.address.toLatin1() + '>', 250)
            && m_responseCode != 251)
            return false;
    }
    if (!command("DATA", 354))
        return false;
    // Dot-stuffing: a line that starts with "." gets a second one.
    QByteArray data = message.toByteArray();
    if (data.startsWith('.'))
        data.prepend('.');
    data.replace("\r\n.", "\r\n..");
    if (!data.endsWith("\r\n"))
        data += "\r\n";
    return command(data + '.', 250);
}

void SmtpClient::quit()
{
    if (!m_socket)
        return;
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        const int timeout = m_responseTimeoutMs;
        // QUIT is a courtesy: the mail's fate is known already.
        m_responseTimeoutMs = qMin(timeout, 1000);
        const QString text = m_responseText;
        const int code = m_responseCode;
        const QString error = m_errorText;
        command("QUIT", 221);
        m_responseText = text;
        m_responseCode = code;
        m_errorText = error;
        m_responseTimeoutMs = timeout;
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(1000);
    }
    m_socket->abort();
}
