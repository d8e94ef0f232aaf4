#pragma once

// The fake installation of door controllers (tests/peers/onvifpeer.py) as a
// child process on 127.0.0.1 and an ephemeral port, for the door tests and
// the door benchmark (both define TOLMARC_PYTHON and TOLMARC_SOURCE_DIR).

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTcpSocket>

namespace tolmarc::test {

class OnvifPeer
{
public:
    OnvifPeer() = default;
    OnvifPeer(const OnvifPeer &) = delete;
    OnvifPeer &operator=(const OnvifPeer &) = delete;
    ~OnvifPeer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts the peer on the installation described by config (written into
    // folder); false when it did not tell its port.
    bool start(const QJsonObject &config, const QString &folder)
    {
        const QString path = folder + QStringLiteral("/onvifpeer.json");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(config).toJson());
        file.close();
        m_process.start(QStringLiteral(TOLMARC_PYTHON),
            {QStringLiteral(TOLMARC_SOURCE_DIR "/tests/peers/onvifpeer.py"), path});
        if (!m_process.waitForStarted(10000))
            return false;
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(20000))
                return false;
        const QByteArray line = m_process.readLine().trimmed();
        m_port = line.startsWith("port ") ? line.mid(5).toInt() : 0;
        return m_port > 0;
    }
    int port() const { return m_port; }

    // One control request, answered as JSON.
    QJsonValue control(const QJsonObject &request)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (!socket.waitForConnected(10000))
            return QJsonValue();
        const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
        socket.write("POST /control HTTP/1.1\r\nHost: peer\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray reply;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
            reply += socket.readAll();
        reply += socket.readAll();
        const int split = reply.indexOf("\r\n\r\n");
        const QJsonDocument document = QJsonDocument::fromJson(reply.mid(split + 4));
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }
    // Every SOAP request the peer received so far, oldest first.
    QJsonArray log() { return control({{"op", "log"}}).toArray(); }

private:
    QProcess m_process;
    int m_port = 0;
};

} // namespace tolmarc::test
