#pragma once

// Records of the recorder reporting group "server_manager_client_messages":
// the settings with which a recorder reports to the management server, its
// reporting id, and the records of the recorders' own signal and test
// messages. The recorders execute these commands; the programs of this system
// only create, encode and decode them. Passwords travel as plain text: that
// is what the recorders read.

#include "framework/iorecord.h"

// One reporting target; written under the name of the field that holds it.
struct QTmServerAccount
{
    QString address;
    qint32 port = 0;
    QString login;
    QString password;
    QString url;
    bool sslEnabled = false;
};
Q_IO_RECORD(QTmServerAccount, "server_manager_client_messages", Q_IO_FIELD(address),
    Q_IO_FIELD(port), Q_IO_FIELD(login), Q_IO_FIELD(password), Q_IO_FIELD(url),
    Q_IO_FIELD(sslEnabled))

struct QTmClientConfig
{
    bool binEnabled = true; // both kinds of reporting start switched on
    QTmServerAccount binServer;
    bool httpEnabled = true;
    QTmServerAccount httpServer;
    qint64 reportsInterval = 0; // milliseconds between two periodic reports
};
Q_IO_RECORD(QTmClientConfig, "server_manager_client_messages", Q_IO_FIELD(binEnabled),
    Q_IO_FIELD(binServer), Q_IO_FIELD(httpEnabled), Q_IO_FIELD(httpServer),
    Q_IO_FIELD(reportsInterval))

struct QTmClientDvrConfig
{
    QString dvrId; // the id under which the recorder reports
};
Q_IO_RECORD(QTmClientDvrConfig, "server_manager_client_messages", Q_IO_FIELD(dvrId))

struct QTmClientNoData
{
};
Q_IO_EMPTY_RECORD(QTmClientNoData, "server_manager_client_messages")

struct QTmClientAccountInfoReq
{
    QString login;
    QString password;
};
Q_IO_RECORD(QTmClientAccountInfoReq, "server_manager_client_messages", Q_IO_FIELD(login),
    Q_IO_FIELD(password))

// Sets the reporting of the recorder reached at address and port.
struct QTmConfigureDvrReq
{
    QString address;
    qint32 port = 0;
    QString login;
    QString password;
    bool binEnabled = true;
    QTmServerAccount binServer;
    qint64 reportsInterval = 0;
};
Q_IO_RECORD(QTmConfigureDvrReq, "server_manager_client_messages", Q_IO_FIELD(address),
    Q_IO_FIELD(port), Q_IO_FIELD(login), Q_IO_FIELD(password), Q_IO_FIELD(binEnabled),
    Q_IO_FIELD(binServer), Q_IO_FIELD(reportsInterval))

// The recorder's own id and schema text.
struct QTmConfigureDvrRes
{
    QString dvrId;
    QString schema;
};
Q_IO_RECORD(
    QTmConfigureDvrRes, "server_manager_client_messages", Q_IO_FIELD(dvrId), Q_IO_FIELD(schema))

// The recorders' signal and test messages; the fields keep the recorders' names.
struct QTessalSignal
{
    qint32 NR = 0;
    qint64 TS = 0;
    QString HN;
    QString C;
    QString E1;
    QString E2;
    QString E3;
    QString E4;
    QString E5;
    QString V;
};
Q_IO_RECORD(QTessalSignal, "server_manager_client_messages", Q_IO_FIELD(NR), Q_IO_FIELD(TS),
    Q_IO_FIELD(HN), Q_IO_FIELD(C), Q_IO_FIELD(E1), Q_IO_FIELD(E2), Q_IO_FIELD(E3), Q_IO_FIELD(E4),
    Q_IO_FIELD(E5), Q_IO_FIELD(V))

struct QTessalTest
{
    qint32 NR = 0;
    qint64 TS = 0;
    QString HN;
};
Q_IO_RECORD(
    QTessalTest, "server_manager_client_messages", Q_IO_FIELD(NR), Q_IO_FIELD(TS), Q_IO_FIELD(HN))
