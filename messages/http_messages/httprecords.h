#pragma once

// The records of the HTTP settings group: the settings of the server's
// HTTP(S) server and the two status texts of the running server.

#include "framework/iorecord.h"

#include <QString>

// The four flags follow the port as four consecutive bytes.
struct QHttpConfigurationInfo
{
    QString interfaceAddr; // empty: every interface
    qint32 port = 8080;
    bool isEnabled = false;
    bool api = false; // requests under "/api/" are served
    bool www = false; // the static pages are served
    bool https = false; // HTTPS instead of plain HTTP
};
Q_IO_RECORD(QHttpConfigurationInfo, "http_messages", Q_IO_FIELD(interfaceAddr), Q_IO_FIELD(port),
    Q_IO_FIELD(isEnabled), Q_IO_FIELD(api), Q_IO_FIELD(www), Q_IO_FIELD(https))

struct QHttpGetConfigurationRequest
{
};
Q_IO_EMPTY_RECORD(QHttpGetConfigurationRequest, "http_messages")

// state1 is the server's status line, state2 the error text of its last
// failed start (empty otherwise).
struct QHttpGetConfigurationResponse
{
    QHttpConfigurationInfo configuration;
    QString state1;
    QString state2;
};
Q_IO_RECORD(QHttpGetConfigurationResponse, "http_messages", Q_IO_FIELD(configuration),
    Q_IO_FIELD(state1), Q_IO_FIELD(state2))

struct QHttpSetConfigurationRequest
{
    QHttpConfigurationInfo configuration;
};
Q_IO_RECORD(QHttpSetConfigurationRequest, "http_messages", Q_IO_FIELD(configuration))

struct QHttpSetConfigurationResponse
{
};
Q_IO_EMPTY_RECORD(QHttpSetConfigurationResponse, "http_messages")
