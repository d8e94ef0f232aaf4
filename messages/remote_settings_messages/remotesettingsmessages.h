#pragma once

// The remote settings group "remote_settings_messages": five commands that
// manage the settings files of a remote program. The remote program that
// executes them lies outside this system.

#include "framework/iotype.h"
#include "messages/remote_settings_messages/remotesettingsrecords.h"

Q_IO_COMMAND(QRemoteSettingsGetConfig, IfRemoteSettingsGetConfig, "RemoteSettingsGetConfig",
    QRemoteSettingsGetConfigReq, QRemoteSettingsGetConfigRes,
    "{65293619-EA72-4AA3-B356-49C306759D63}")
Q_IO_COMMAND(QRemoteSettingsSetConfig, IfRemoteSettingsSetConfig, "RemoteSettingsSetConfig",
    QRemoteSettingsSetConfigReq, QRemoteSettingsSetConfigRes,
    "{353A019F-BF48-4B4A-AD74-28BAF1F22BEE}")
Q_IO_COMMAND(QRemoteSettingsGetFileList, IfRemoteSettingsGetFileList, "RemoteSettingsGetFileList",
    QRemoteSettingsGetFileListRequest, QRemoteSettingsGetFileListResponse,
    "{CF3BA45B-BCCF-4125-B0AE-7E3508939CCD}")
Q_IO_COMMAND(QRemoteSettingsGetFile, IfRemoteSettingsGetFile, "RemoteSettingsGetFile",
    QRemoteSettingsGetFileRequest, QRemoteSettingsGetFileResponse,
    "{DA0ED5F5-51B9-4380-809B-41BC674C54E1}")
Q_IO_COMMAND(QRemoteSettingsSaveFileCmd, IfRemoteSettingsSaveFileCmd, "RemoteSettingsSaveFileCmd",
    QSaveFileRequest, QSaveFileResponse, "{F10F54A1-1661-4BFC-8BFC-8C9B81DDFDD6}")

// Registers the five types in table order, from RemoteSettingsGetConfig to
// RemoteSettingsSaveFileCmd; a type whose id or name is registered already
// stays as it was. Called only by the test tool (Brantry) at start, as the
// 4th of its groups.
void registerRemoteSettingsMessages(IfIoManager *registry);
