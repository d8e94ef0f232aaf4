/*
 * Fetches the configured address over HTTP and returns the trimmed body as text, or an empty
 * string on a bad address, a network error or a timeout. The call blocks its thread in a local
 * event loop, so it also works on a pool thread that runs no loop of its own.
 */
#include "server/events/publicaddress.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifcmdline.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

QString detectPublicAddress(IfApp *app, int timeoutMs)
{
    const QString source = QStringLiteral("IP detect");
    const QString category = QStringLiteral("Core");
    IfAppLog *log = app->log();
    const QString text
        = app->cmdLine()->value(QStringLiteral("tolmarc.ipDetect"), QString()).toString();
    log->log(QStringLiteral("Sending request to %1").arg(text), source, category);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        log->log(url.isValid()                ? QStringLiteral("Not an HTTP address: %1").arg(text)
                : url.errorString().isEmpty() ? QStringLiteral("Invalid URL")
                                              : url.errorString(),
            source, category);
        return QString();
    }
    QNetworkAccessManager client;
    QNetworkRequest request(url);
    // Redirects are followed except from https to http, which ends the request with an error.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Declared after the client, so the reply is destroyed before the manager that is its parent.
    std::unique_ptr<QNetworkReply> reply(client.get(request));
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A reply that has already finished would not quit the loop, which would then wait for the
    // whole timeout.
    if (!reply->isFinished())
        loop.exec();
    if (reply->isRunning()) {
        log->log(QStringLiteral("Network timeout !"), source, category);
        // Aborting sets the reply's error, so a timeout takes the error branch below and returns
        // empty.
        reply->abort();
    }
    QString result;
    if (reply->error() != QNetworkReply::NoError) {
        log->log(reply->errorString(), source, category);
    } else {
        result = QString::fromUtf8(reply->readAll().trimmed());
        log->log(QStringLiteral("Detected IP %1").arg(result), source, category);
    }
    return result;
}
