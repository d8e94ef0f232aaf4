#pragma once

// The video-server group "pelk_messages": the commands and messages through
// which a client talks to the video-server connection service behind
// "object.PelkConnectionManager" and to its video-server objects (servers and
// server manager; cameras, video channels, fisheye, AVI export and the PTZ
// panorama). The service lies outside this system; nothing here answers
// these types.

#include "framework/iotype.h"
#include "messages/pelk_messages/pelkserverrecords.h"
#include "messages/pelk_messages/pelkvideorecords.h"

// Panorama building and AVI export notifications.
Q_IO_MESSAGE(QPelkCreatePtzPanoramaMsg, IfPelkCreatePtzPanoramaMsg, "PelkCreatePtzPanoramaMsg",
    QCreatePtzPanorama, "{2789A5BA-D162-4573-8958-64ACB2BB0217}")
Q_IO_MESSAGE(QPelkStopCreatingPtzPanoramaMsg, IfPelkStopCreatingPtzPanoramaMsg,
    "PelkStopCreatingPtzPanoramaMsg", QStopCreatingPtzPanorama,
    "{27E40E4B-36E6-4E5A-9F09-001A6B7A9934}")
Q_IO_MESSAGE(QPelkExportAviCancel, IfPelkExportAviCancel, "PelkExportAviCancel",
    QPelkExportAviCancelData, "{02ABF6E2-B615-4898-A1E5-2E7F617A3879}")
Q_IO_MESSAGE(QPelkExportAviFinished, IfPelkExportAviFinished, "PelkExportAviFinished",
    QPelkExportAviFinishedData, "{0CBCE51F-2F53-4747-875B-C131FC22871E}")

// Video servers.
Q_IO_COMMAND(QPelkGetServerList, IfPelkGetServerList, "PelkGetServerList",
    QPelkGetServerListRequest, QPelkGetServerListResponse, "{8364C766-97BB-4FF2-B127-5B1C8E8B19AE}")
Q_IO_COMMAND(QPelkSetServer, IfPelkSetServer, "PelkSetServer", QPelkSetServerRequest,
    QPelkSetServerResponse, "{E11C23BE-B9D8-420A-9047-C8D33605393C}")
Q_IO_COMMAND(QPelkDelServer, IfPelkDelServer, "PelkDelServer", QPelkDelServerRequest,
    QPelkDelServerResponse, "{0F9F05E0-0A92-4A60-8A54-2BBD86FA8525}")
Q_IO_COMMAND(QPelkGetServerStates, IfPelkGetServerStates, "PelkGetServerStates",
    QPelkGetServerStatesRequest, QPelkGetServerStatesResponse,
    "{A47EF9D3-6630-4D0F-ACC8-551E39127E28}")
Q_IO_COMMAND(QPelkGetServerStates2, IfPelkGetServerStates2, "PelkGetServerStates2",
    QPelkGetServerStates2Request, QPelkGetServerStates2Response,
    "{A030F2FE-0581-42D9-9CBF-E7E2B40DAA7D}")
Q_IO_COMMAND(QPelkGetServerState, IfPelkGetServerState, "PelkGetServerState",
    QPelkGetServerStateRequest, QPelkGetServerStateResponse,
    "{78F8C78A-9E4B-460C-9ADB-15D9225AFC95}")
Q_IO_COMMAND(QPelkConnectServer, IfPelkConnectServer, "PelkConnectServer",
    QPelkConnectServerRequest, QPelkConnectServerResponse, "{0F8A9C99-746D-4EB9-AC89-7A57B26F76FD}")
Q_IO_COMMAND(QPelkCloseServer, IfPelkCloseServer, "PelkCloseServer", QPelkCloseServerRequest,
    QPelkCloseServerResponse, "{C49CD6BC-1462-450B-A628-BEFB40A7E330}")
// Sent by the recorder controller (console and server) to its owner's
// "object.PelkConnectionManager": one id and one server entry per recorder.
Q_IO_COMMAND(QPelkConnectServers, IfPelkConnectServers, "PelkConnectServers",
    QPelkConnectServersRequest, QPelkConnectServersResponse,
    "{B42DEE10-5D33-44ED-994D-AD5FC20923EC}")

// Cameras, video channels and the panorama picture.
Q_IO_COMMAND(QPelkGetCameraInfo, IfPelkGetCameraInfo, "PelkGetCameraInfo",
    QPelkGetCameraInfoRequest, QPelkGetCameraInfoResponse, "{57F993F7-631E-47D6-9120-567D7C908B95}")
Q_IO_COMMAND(QPelkSetCameraInfo, IfPelkSetCameraInfo, "PelkSetCameraInfo",
    QPelkSetCameraInfoRequest, QPelkSetCameraInfoResponse, "{0475F611-4EED-4B9F-BE98-2923EBCEA632}")
Q_IO_COMMAND(QPelkGetPtzPanoramaCmd, IfPelkGetPtzPanoramaCmd, "PelkGetPtzPanoramaCmd",
    QGetPtzPanoramaRequest, QGetPtzPanoramaResponse, "{DB62B005-2335-447E-A750-9954542BAB9E}")
Q_IO_COMMAND(QPelkGetVideoChannelInfo, IfPelkGetVideoChannelInfo, "PelkGetVideoChannelInfo",
    QPelkGetVideoChannelInfoRequest, QPelkGetVideoChannelInfoResponse,
    "{976F3299-3418-4AF9-98F2-7DFF5079F707}")
Q_IO_COMMAND(QPelkGetVideoChannelSettings, IfPelkGetVideoChannelSettings,
    "PelkGetVideoChannelSettings", QPelkGetVideoChannelSettingsRequest,
    QPelkGetVideoChannelSettingsResponse, "{A365B8DA-1C49-49EC-8E60-CB398CF42E21}")
Q_IO_COMMAND(QPelkSetVideoChannelSettings, IfPelkSetVideoChannelSettings,
    "PelkSetVideoChannelSettings", QPelkSetVideoChannelSettingsRequest,
    QPelkSetVideoChannelSettingsResponse, "{6526D860-2EC9-4BF1-A4D7-D5B94CB164FA}")

// Server manager.
Q_IO_COMMAND(QPelkSetServerManager, IfPelkSetServerManager, "PelkSetServerManager",
    QPelkSetServerManagerRequest, QPelkSetServerManagerResponse,
    "{A77BF2F5-A295-42A7-9455-B55FF5CA40C8}")
Q_IO_COMMAND(QPelkGetServerManager, IfPelkGetServerManager, "PelkGetServerManager",
    QPelkGetServerManagerRequest, QPelkGetServerManagerResponse,
    "{F332FC37-1BB9-42FB-9D9A-AF242B566CE4}")
Q_IO_COMMAND(QPelkGetServerManagerSystem, IfPelkGetServerManagerSystem,
    "PelkGetServerManagerSystem", QPelkGetServerManagerSystemRequest,
    QPelkGetServerManagerSystemResponse, "{E253E9E1-F1D2-4565-9B09-D7DFF438D402}")
Q_IO_COMMAND(QPelkServerManagerSendReport, IfPelkServerManagerSendReport,
    "PelkServerManagerSendReport", QPelkServerManagerSendReportRequest,
    QPelkServerManagerSendReportResponse, "{C17D85BC-25CE-4ADC-8FA6-CC6BA441F5F6}")

// AVI export (to "object.pelkAviExport.<n>") and the fisheye lens circle.
Q_IO_COMMAND(QPelkExportAviStart, IfPelkExportAviStart, "PelkExportAviStart",
    QPelkExportAviStartRequest, QPelkExportAviStartResponse,
    "{4BAED822-7916-4CFF-B270-84D43D6FCCE4}")
Q_IO_COMMAND(QPelkExportAviProgress, IfPelkExportAviProgress, "PelkExportAviProgress",
    QPelkExportAviProgressRequest, QPelkExportAviProgressResponse,
    "{E8EF8260-F896-4FF7-99A1-2C630C63EC64}")
Q_IO_COMMAND(QPelkSetFisheyeConfigurationCmd, IfPelkSetFisheyeConfigurationCmd,
    "PelkSetFisheyeConfigurationCmd", QPelkSetFisheyeConfigurationCmdReq,
    QPelkSetFisheyeConfigurationCmdRes, "{22D8D2AC-7876-4107-AFE5-8D431B661E89}")

// Registers the 26 types in table order, from PelkCreatePtzPanoramaMsg to
// PelkSetFisheyeConfigurationCmd; a type whose id or name is registered
// already stays as it was. Called by all three programs at start, once their
// registry exists: the test tool (Brantry) with its other groups, the console
// (TolmarcConfig) and the server (Tolmarc), whose recorder controllers and
// (in the console) video-server views create these commands by interface id.
void registerPelkMessages(IfIoManager *registry);
