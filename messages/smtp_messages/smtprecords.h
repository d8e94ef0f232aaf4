#pragma once

// The records of the mail group: the server's mail-server configuration, one
// mail for the server's queue, and the mail of a "Send e-mail" scheduler
// action.
//
// The mail-server password and a mail's login password travel in clear in
// both encodings: the server needs them to log in at the mail server. Keep
// them out of logs and traces.

#include "framework/iorecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct QSmtpConfigurationInfo
{
    QString host;
    qint32 port = 25;
    QString userName;
    QString password;
    QString connectionType = QStringLiteral("TCP"); // "SSL", "TLS" or "TCP"
    QString senderMailAddress;
    QString senderName;
    QString recipientMailAddress;
    QString recipientName;
    qint32 retryCount = 5;
    qint32 timer1 = 1; // minutes before the first retry
    qint32 timer2 = 30; // minutes before the second retry
    qint32 timer3 = 60; // minutes before each further retry
};
Q_IO_RECORD(QSmtpConfigurationInfo, "smtp_messages", Q_IO_FIELD(host), Q_IO_FIELD(port),
    Q_IO_FIELD(userName), Q_IO_FIELD(password), Q_IO_FIELD(connectionType),
    Q_IO_FIELD(senderMailAddress), Q_IO_FIELD(senderName), Q_IO_FIELD(recipientMailAddress),
    Q_IO_FIELD(recipientName), Q_IO_FIELD(retryCount), Q_IO_FIELD(timer1), Q_IO_FIELD(timer2),
    Q_IO_FIELD(timer3))

// One mail. Empty server, user, sender and recipient fields stand for the
// server's configured ones. The attachment element is spelt
// "smtpAttachement" on the wire.
struct QSmtpMailInfo
{
    QString smtpServerAddress;
    qint32 smtpServerPort = 0;
    QString smtpUser;
    QString smtpPassword;
    QString smtpSenderMailAddress;
    QString smtpSenderName;
    QString smtpRecipientMailAddress;
    QString smtpRecipientName;
    QString smtpMessageSubject;
    QString smtpMessageText;
    QList<QByteArray> smtpAttachement; // JPEG images
    qint32 smtpType = 0;
};
Q_IO_RECORD(QSmtpMailInfo, "smtp_messages", Q_IO_FIELD(smtpServerAddress),
    Q_IO_FIELD(smtpServerPort), Q_IO_FIELD(smtpUser), Q_IO_FIELD(smtpPassword),
    Q_IO_FIELD(smtpSenderMailAddress), Q_IO_FIELD(smtpSenderName),
    Q_IO_FIELD(smtpRecipientMailAddress), Q_IO_FIELD(smtpRecipientName),
    Q_IO_FIELD(smtpMessageSubject), Q_IO_FIELD(smtpMessageText), Q_IO_FIELD(smtpAttachement),
    Q_IO_FIELD(smtpType))

struct QSmtpGetConfigurationReq
{
};
Q_IO_EMPTY_RECORD(QSmtpGetConfigurationReq, "smtp_messages")

struct QSmtpGetConfigurationRes
{
    QSmtpConfigurationInfo smtpConfiguration;
};
Q_IO_RECORD(QSmtpGetConfigurationRes, "smtp_messages", Q_IO_FIELD(smtpConfiguration))

struct QSmtpSetConfigurationReq
{
    QSmtpConfigurationInfo smtpConfiguration;
};
Q_IO_RECORD(QSmtpSetConfigurationReq, "smtp_messages", Q_IO_FIELD(smtpConfiguration))

struct QSmtpSetConfigurationRes
{
};
Q_IO_EMPTY_RECORD(QSmtpSetConfigurationRes, "smtp_messages")

struct QSmtpSendMailReq
{
    QSmtpMailInfo smtpMail;
};
Q_IO_RECORD(QSmtpSendMailReq, "smtp_messages", Q_IO_FIELD(smtpMail))

struct QSmtpSendMailRes
{
};
Q_IO_EMPTY_RECORD(QSmtpSendMailRes, "smtp_messages")

// taskId and actionId name the scheduler task and its "Send e-mail" action.
struct QSmtpSetSchedulerMailReq
{
    QString taskId;
    QString actionId;
    QSmtpMailInfo smtpMail;
};
Q_IO_RECORD(QSmtpSetSchedulerMailReq, "smtp_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(actionId),
    Q_IO_FIELD(smtpMail))

struct QSmtpSetSchedulerMailRes
{
};
Q_IO_EMPTY_RECORD(QSmtpSetSchedulerMailRes, "smtp_messages")

struct QSmtpGetSchedulerMailReq
{
    QString taskId;
    QString actionId;
};
Q_IO_RECORD(QSmtpGetSchedulerMailReq, "smtp_messages", Q_IO_FIELD(taskId), Q_IO_FIELD(actionId))

struct QSmtpGetSchedulerMailRes
{
    QSmtpMailInfo smtpMail;
};
Q_IO_RECORD(QSmtpGetSchedulerMailRes, "smtp_messages", Q_IO_FIELD(smtpMail))
