#pragma once

// One accepted connection of the recorder stand-in: a video link (the video
// port) or a control and command link (the next port). It answers the
// logins, then the video link's own frames (live streams and archive reads,
// videolink_messages) or the commands and messages of the command framing.
//
// Frames before the login are at most kLoginFrameLimit bytes, and at most the
// settings' preLoginFrames and preLoginBytes in all; a refused
// login is answered and the connection closed, and so is a connection that
// has not logged in within kLoginTimeoutMs. Live media goes through a
// bounded queue per stream: a link that falls behind loses its queued
// frames, is told so (StreamStatus "dropped") and goes on at the next key
// picture. Answers count against the same bound: while more than four
// times linkQueueBytes wait in the socket, the link reads nothing more.
//
// Thread: the server's thread; the cameras' threads only call the streams'
// offer.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QRecorderServer;
class QTcpSocket;
class QRecorderArchiveReader;

class QRecorderLink : public QObject
{
    Q_OBJECT
public:
    // Room for the message proxy's UserImpersonate, which carries the user's
    // group and its rights.
    static constexpr int kLoginFrameLimit = 65536;
    static constexpr int kFrameLimit = 1048576;
    static constexpr int kLoginTimeoutMs = 30000; // from the connection to the login
    static constexpr int kCloseTimeoutMs = 5000; // for a refused peer to take its answer
    // The kernel's send buffer of a link; the queues are the settings'
    // linkQueueBytes per stream and as much again written to the socket.
    static constexpr int kKernelSendBuffer = 524288;
    // Live streams and archive readers per link. One console link carries
    // every tile of a recorder's cameras (a 12 x 12 layout shows 144, each
    // may add its second stream or sound) and the archive readers beside
    // them; the bound only stops a client that opens streams without end.
    static constexpr int kMaxStreams = 512;

    QRecorderLink(QRecorderServer *server, QTcpSocket *socket, bool video);
    ~QRecorderLink() override;

    Q_INVOKABLE void drain();

private:
    class LiveStream;

    void readFrames();
    // More answers wait in the socket than the link's bound.
    bool answersBackedUp() const;
    // Logs the reason and drops the connection at once.
    void close(const QString &why);
    void frame(qint32 type, const QByteArray &body);
    void writeFrame(qint32 type, const QByteArray &body);
    void loginAnswer(bool accepted);
    void refuse();
    void sendPresets();
    bool check(const QString &login, const QString &password);

    // video link
    void videoFrame(qint32 type, const QByteArray &body);
    void reply(qint32 requestId, qint32 result, const QString &error = QString());
    void reply(qint32 requestId, qint32 streamId, qint32 result, const QString &error = QString());
    // The answer to a request that cannot be read.
    void unreadable(const QByteArray &body, bool withStream);
    void startStream(const QByteArray &body);
    void stopStream(const QByteArray &body);
    void archiveList(const QByteArray &body);
    void archiveOpen(const QByteArray &body);
    void archiveSeek(const QByteArray &body);
    void archiveRead(const QByteArray &body);
    void archiveClose(const QByteArray &body);
    void cameraList(const QByteArray &body);
    void endStreams();
    void cameraSignal(int camera, bool lost);

    // control and command link
    void controlFrame(qint32 type, const QByteArray &body);
    void request(const QByteArray &body);
    void message(const QByteArray &body);
    void respond(const QByteArray &requestId, qint32 code, const QByteArray &body = QByteArray());

    QRecorderServer *m_server;
    QTcpSocket *m_socket;
    bool m_video;
    bool m_loggedIn = false;
    bool m_closing = false;
    QString m_peer;
    qint64 m_queueLimit;
    QByteArray m_buffer;
    bool m_readPaused = false; // waits for the peer to take its answers
    bool m_preLogin = true; // counted by the server among the links before a login
    int m_preLoginFrames = 0;
    qint64 m_preLoginBytes = 0;
    QHash<qint32, std::shared_ptr<LiveStream>> m_live;
    QHash<qint32, std::shared_ptr<QRecorderArchiveReader>> m_readers;
    QHash<qint32, bool> m_readerSound; // whether a reader sends the sound too
    QHash<qint32, int> m_readerCamera; // the camera a reader reads
};
