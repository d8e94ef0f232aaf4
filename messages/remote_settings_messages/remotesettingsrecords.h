#pragma once

// Records of the remote settings group "remote_settings_messages": whether
// a remote program's settings are enabled and where they live, the list of
// its settings files, one file's contents, and storing a file. Plain values
// without locks; a new record has flags false, numbers 0 and texts, byte
// arrays and lists empty.

#include "framework/iorecord.h"

// The description of one settings file.
struct QRemoteSettingsFileInfo
{
    qint32 size = 0;
    qint64 date = 0;
    QString dir;
};
Q_IO_RECORD(QRemoteSettingsFileInfo, "remote_settings_messages", Q_IO_FIELD(size), Q_IO_FIELD(date),
    Q_IO_FIELD(dir))

struct QRemoteSettingsGetConfigReq
{
};
Q_IO_EMPTY_RECORD(QRemoteSettingsGetConfigReq, "remote_settings_messages")
struct QRemoteSettingsGetConfigRes
{
    bool enabled = false;
    QString path;
};
Q_IO_RECORD(
    QRemoteSettingsGetConfigRes, "remote_settings_messages", Q_IO_FIELD(enabled), Q_IO_FIELD(path))

struct QRemoteSettingsSetConfigReq
{
    bool enabled = false;
    QString path;
};
Q_IO_RECORD(
    QRemoteSettingsSetConfigReq, "remote_settings_messages", Q_IO_FIELD(enabled), Q_IO_FIELD(path))
struct QRemoteSettingsSetConfigRes
{
};
Q_IO_EMPTY_RECORD(QRemoteSettingsSetConfigRes, "remote_settings_messages")

struct QRemoteSettingsGetFileListRequest
{
};
Q_IO_EMPTY_RECORD(QRemoteSettingsGetFileListRequest, "remote_settings_messages")
struct QRemoteSettingsGetFileListResponse
{
    QStringList nameList;
    QList<QRemoteSettingsFileInfo> infoList;
};
Q_IO_RECORD(QRemoteSettingsGetFileListResponse, "remote_settings_messages", Q_IO_FIELD(nameList),
    Q_IO_FIELD(infoList))

struct QRemoteSettingsGetFileRequest
{
    QString fileId;
};
Q_IO_RECORD(QRemoteSettingsGetFileRequest, "remote_settings_messages", Q_IO_FIELD(fileId))
struct QRemoteSettingsGetFileResponse
{
    QString dir;
    QByteArray contents;
};
Q_IO_RECORD(QRemoteSettingsGetFileResponse, "remote_settings_messages", Q_IO_FIELD(dir),
    Q_IO_FIELD(contents))

struct QSaveFileRequest
{
    QString fileId;
    QRemoteSettingsFileInfo fileInfo;
    QByteArray contents;
};
Q_IO_RECORD(QSaveFileRequest, "remote_settings_messages", Q_IO_FIELD(fileId), Q_IO_FIELD(fileInfo),
    Q_IO_FIELD(contents))
struct QSaveFileResponse
{
};
Q_IO_EMPTY_RECORD(QSaveFileResponse, "remote_settings_messages")
