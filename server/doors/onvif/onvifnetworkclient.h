#pragma once

// The HTTP side of the door controller plug-in: SOAP POSTs through a
// QNetworkAccessManager that lives on a thread of its own.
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
    bool failed = false; // the reply reported an error (a time-out's abort included)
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
    // No time-out: the request lasts as long as the controller holds it.
    void postAsync(const QUrl &url, const QByteArray &body, const QString &controller, Done done);

    class Worker;

private:
    QThread m_thread;
    Worker *m_worker;
};
