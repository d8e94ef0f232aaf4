#pragma once

// The HTTP side of the door controller plug-in: SOAP POSTs over connections
// of its own (HTTP/1.1 with keep-alive), run by a worker on a thread of its
// own. Each request leaves in one write on a socket without send delay, so
// no request or reply waits for a delayed acknowledgement.
//
// Connections: synchronous posts share one connection per host and port
// (they come one at a time); every channel of asynchronous posts (one per
// access controller) has a connection of its own, so a pull that the
// controller holds never delays a door command or another controller's pull.
// A new asynchronous post on a channel whose previous post is still out
// ends that one first (failed, "Operation canceled").
//
// A synchronous post blocks its caller until the reply has finished or the
// network time-out has aborted it; no event loop runs on the caller's thread
// meanwhile, so nothing else of the door thread (commands, pull replies, the
// clock task) runs in the middle of a caller's walk over its tables. An
// asynchronous post returns at once; its completion function runs on the
// client's thread and must hand the reply on as a task.
//
// Lifecycle: built and deleted on the door thread. Deletion aborts what is
// outstanding; no completion function runs once the destructor has returned.

#include <QByteArray>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>

struct IfAppLog;

struct QOnvifReply
{
    int status = 0; // the HTTP status; 0 when the reply carries none
    QByteArray body;
    QString controller; // the tag of an asynchronous post; empty for a synchronous one
    // A transport error, an unreadable reply, an HTTP error status or a
    // time-out's abort.
    bool failed = false;
    QString errorString;
};

class QOnvifNetworkClient
{
public:
    // Takes the reply over: the worker keeps no reference to its data, so the
    // data a caller reads is freed on the caller's side.
    using Done = std::function<void(QOnvifReply &&)>;

    QOnvifNetworkClient(IfAppLog *log, int timeoutMs);
    ~QOnvifNetworkClient();
    QOnvifNetworkClient(const QOnvifNetworkClient &) = delete;
    QOnvifNetworkClient &operator=(const QOnvifNetworkClient &) = delete;

    // Logs "Network timeout!" when the time-out aborts the request and the
    // reply's error string when it fails.
    QOnvifReply post(const QUrl &url, const QByteArray &body);
    // No time-out: the request lasts as long as the controller holds it. The
    // reply carries tag as its controller.
    void postAsync(const QUrl &url, const QByteArray &body, const QString &channel,
        const QString &tag, Done done);

    class Worker;

private:
    QThread m_thread;
    Worker *m_worker;
};
