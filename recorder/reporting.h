#pragma once

// The reporting of the recorder stand-in to the management server and its
// report sources.
//
// "object.tolmarc.client" (its page "TmClientConfigView"): TmGetClientConfig,
// TmSetClientConfig, TmGetClientDvrId, TmSetClientDvrId and the message
// TmGenerateDvrReportMsg. The settings are kept in the [reporting] group of
// recorder.ini; a Get answers the passwords empty and a Set with an empty one
// keeps the one held. A Set with a binary target, and TmConfigureDvr, change
// the event server that the events go to; its account is kept too (the
// password in the protected form, under the key file beside recorder.ini),
// so that the recorder reports again after a restart. The HTTP password is
// kept in memory only.
//
// A "DVR report" event (type 10) goes to the event server 5 s after it is known,
// at the report interval (TmConfigureDvr's or the Set's; 5 minutes when it
// is 0) and on TmGenerateDvrReportMsg: <report appUptime sysUptime recordTime (minutes)
// recordSize (MiB) recordUsed (per cent)> with the device description.
//
// Report sources (ReportCreate): "object.report.archive" answers per camera
// and hour of the asked day the recorded pieces (count), seconds and the
// longest piece; "object.report.vca" per camera, rule and quarter hour the
// analytics events. The day is the one the query names
// ("convert(datetime, 'yyyy-MM-dd 00:00:00')"); the query is not run.
//
// Thread: the server's thread.

#include "recorder/recorderobjects.h"

#include "messages/report_messages/reportrecords.h"
#include "messages/server_manager_client_messages/tmclientrecords.h"

#include "core/dvrevent.h"

#include <QDate>
#include <QObject>

#include <functional>

class QRecorderArchive;
class QRecorderServer;
class QVcaEventStore;
class QTimer;

class QRecorderReporting final : public QObject, public IfRecorderObjectGroup
{
    Q_OBJECT
public:
    using PostEvent = std::function<void(const QDvrEvent &)>;
    static constexpr const char *kObject = "object.tolmarc.client";
    static constexpr qint64 kDefaultIntervalMs = 300000;
    static constexpr int kFirstReportDelayMs = 5000;

    QRecorderReporting(QRecorderServer *server, QVcaEventStore *vca, PostEvent post,
        qint64 startedMs, QObject *parent = nullptr);

    // The report as it stands now.
    QDvrEvent report() const;
    qint64 intervalMs() const;
    // The rows of a report source for a day.
    QList<QReportCreateRow> archiveRows(const QDate &day, int columns) const;
    QList<QReportCreateRow> vcaRows(const QDate &day, int columns) const;

    // IfRecorderObjectGroup
    bool request(const QRecorderRequest &command, QRecorderAnswer *answer) override;
    bool message(const QRecorderRequest &command) override;
    QString configItems() const override;

private:
    void sendReport();
    void restartTimer();
    void save() const;
    void keepEventServer(const QString &address, int port, const QString &password) const;
    void load();

    QRecorderServer *m_server;
    QVcaEventStore *m_vca;
    PostEvent m_post;
    qint64 m_startedMs;
    QTmClientConfig m_config;
    QString m_reportId;
    QTimer *m_timer;
};
