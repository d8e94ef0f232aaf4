#pragma once

// The answer to one complete HTTP request of a connection. Paths under
// "/api/" go to the system's API: the device list, a device's description,
// the names of the registered types, commands and messages executed from
// their XML body on the object the query names, and the open-ended message,
// video and audio streams. All other paths are static files of the folder
// "http" beside the program. Every request carries HTTP Basic credentials,
// checked by the user manager (and its login throttle).
//
// Thread: the server thread. Command completions, published messages and
// media frames arrive as tasks on the connection's task scheduler through
// the callback holder; deleting the handler ends them all.

#include "messages/http_messages/httprecords.h"

#include "core/corecallback.h"
#include "core/framequeue.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

struct IfApp;
struct IfAudioChannel;
struct IfCmd;
struct IfFrame;
struct IfMsg;
struct IfObjectProxy;
struct IfTaskQueue;
struct IfUserEx;
struct IfVideoChannel;
struct IfVideoStream;
class HttpRequest;
class HttpResponse;

class HttpRequestHandler : public QObject
{
    Q_OBJECT
public:
    // Pacing of the streams: bytes waiting in the socket at which a message
    // is dropped, or a video or audio frame waits in the queue.
    static constexpr qint64 kMessageBacklog = 512000;
    static constexpr qint64 kVideoBacklog = 102400;
    static constexpr qint64 kAudioBacklog = 51200;
    // The audio frame queue holds about this much sound.
    static constexpr int kAudioQueueMs = 2000;
    // Static files go out in blocks of this size while the socket has less
    // than this much waiting.
    static constexpr qint64 kFileBlock = 65536;

    HttpRequestHandler(int number, const QString &owner, QObject *parent, IfApp *app,
        IfTaskQueue *scheduler, const QHttpConfigurationInfo &config);
    ~HttpRequestHandler() override;

    // Answers the request at once or starts an answer that follows later.
    void service(HttpRequest *request, HttpResponse *response);
    // A finished handler made ready for the connection's next request, as a
    // new handler of that number would be: it keeps nothing of the last one.
    void restart(int number);

    // The MIME type of a complete file suffix; empty when it is not served.
    static QByteArray mimeType(const QString &suffix);
    // The answer document of a finished command, in UTF-8; each thread
    // writes with a writer of its own.
    static QByteArray commandAnswer(IfCmd *command);
    // The folder of the static files.
    static QString rootFolder(IfApp *app);

signals:
    // The answer is complete. Emitted last: the handler touches nothing
    // after it, so the receiver may delete it once the call has returned.
    void requestFinished();

private:
    // Ends every subscription, stream and file and lets go of every object.
    void release();
    void finish();
    void log(const QString &text);
    void setStatus(int code, const QByteArray &text);
    // False also for a lockout, whose seconds left it keeps for refuse.
    bool authorize(HttpRequest *request);
    // The salted form a refused unknown login is hashed against.
    static const QString &unknownLoginHash();
    void refuse(const QByteArray &realm);

    void serviceApi(HttpRequest *request);
    void serviceStatic(HttpRequest *request);
    void serveFile(HttpRequest *request);
    void writeFileBlocks();

    QString targetPath(HttpRequest *request) const;
    QString targetDevice(HttpRequest *request) const;
    QIfHolder<IfObjectProxy> findTarget(const QString &path) const;

    // Whether a POST may run its command; refuses it (403, with a log line)
    // otherwise.
    bool isPostAllowed(HttpRequest *request);
    void postCommand(HttpRequest *request, const QByteArray &name);
    void onCommandFinished();
    void schema(HttpRequest *request);
    void deviceList();
    void commandList();

    void messageStream(HttpRequest *request);
    void onMessage(IfMsg *message, int code);
    void videoStream(HttpRequest *request);
    void onVideoFrame(IfFrame *frame, int unused);
    void audioStream(HttpRequest *request);
    void onAudioFrame(IfFrame *frame, int unused);
    QString channelPath(HttpRequest *request, const QString &type) const;
    void startMultipart(const QByteArray &boundary);

    IfApp *m_app;
    const QString m_owner;
    int m_number;
    const QHttpConfigurationInfo m_config;
    HttpResponse *m_response = nullptr;
    QIfHolder<IfUserEx> m_user;
    qint64 m_lockedSeconds = 0;
    QIfHolder<IfCmd> m_command;
    QIfHolder<IfMsg> m_message;
    // Streams.
    QByteArray m_filter;
    QIfHolder<IfObjectProxy> m_monitored;
    QIfHolder<IfAudioChannel> m_audioChannel;
    bool m_audioStarted = false;
    QIfHolder<IfVideoChannel> m_videoChannel;
    IfVideoStream *m_videoStream = nullptr;
    int m_videoStreamIndex = 0;
    QFrameQueue m_frameQueue;
    bool m_audioQueueSized = false;
    // Static file being sent.
    std::unique_ptr<QFile> m_file;
    QMetaObject::Connection m_fileConnection;
    // Last: cleared first, so no callback reaches the members above.
    QCoreCallback m_callbacks;
};
