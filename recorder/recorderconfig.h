#pragma once

// The settings of the recorder stand-in, read from recorder.ini:
//
//   [recorder]
//   name=Yard recorder        display name of the device
//   dvrId=pelk.001            the id it answers TmConfigureDvr with
//   interface=127.0.0.1       numeric address to listen on
//   port=5000                 video link; port + 1 the control and command link
//                             (0: the first free pair of ports)
//   login=admin               required: the account every link logs in with
//   password=...              required; no built-in value
//   recordFolder=rec          segment files (relative to the ini's folder)
//   exportFolder=export       the root below which AVI exports may be written
//   retention.maxGiB=10       oldest segments go first beyond this size
//   retention.maxDays=30      and beyond this age
//   retention.maxPosEvents=2000000  the most POS events kept (oldest go first)
//   segmentSeconds=60         length of one segment file
//   linkQueueKiB=4096         queued live media per stream of a link, and the
//                             most a link holds written but not yet sent
//   eventPort=1234            the event server's port (TmConfigureDvr's binServer
//                             gives its address; 0 sends no events)
//   sourceTimeoutSeconds=10   a camera's open or read that takes longer fails
//   recordRetrySeconds=30     a recording that could not write (a full disk)
//                             is tried again after this
//   maxExports=2              AVI exports that run at once
//   preLoginFrames=8          frames a connection may send before its login
//   preLoginKiB=128           and bytes in all (at least 64, for the proxy's
//                             UserImpersonate)
//   preLoginConnections=256   connections not logged in yet, in all (at most a
//                             quarter of the open-file limit)
//   preLoginPerAddress=32     and from one peer address
//
//   [camera.0]                 one group per camera, numbered from 0
//   name=Gate
//   url=rtsp://... or a file   stream 0
//   url2=...                   optional stream 1; without it stream 1 is made by
//                              scaling stream 0 to 640x360 while someone watches
//   record=true
//   ptzType=0                 0 no PTZ (PTZ commands are acknowledged anyway),
//                             2 absolute positions, other values relative PTZ
//   motionWindows=4           the camera's motion-detection windows (0 to 32), as
//                             its item in the device description tells them
//   fisheye=0                 1: a fisheye lens, 2: one mounted upside down (the
//                             console flips its dewarped picture); the item tells it
//
// Thread: read once at start, then only read.

#include <QString>
#include <QStringList>

#include <vector>

struct QRecorderCameraConfig
{
    int number = 0;
    QString name;
    QString url;
    QString url2;
    bool record = true;
    int ptzType = 0;
    int motionWindows = 4;
    int fisheye = 0;
    int width2 = 640;
    int height2 = 360;
    int timeoutMs = 10000; // from [recorder] sourceTimeoutSeconds
};

struct QRecorderConfig
{
    QString settingsFile; // the settings file read, absolute; the objects keep their changes in it
    QString name;
    QString dvrId;
    QString interface;
    int port = 0;
    QString login;
    QString password;
    QString recordFolder;
    QString exportFolder;
    double retentionMaxGiB = 10;
    int retentionMaxDays = 30;
    qint64 retentionMaxPosEvents = 2000000;
    int segmentSeconds = 60;
    int eventPort = 1234;
    qint64 linkQueueBytes = 4 * 1048576;
    int recordRetryMs = 30000;
    int maxExports = 2;
    int preLoginFrames = 8;
    qint64 preLoginBytes = 128 * 1024;
    int preLoginConnections = 256;
    int preLoginPerAddress = 32;
    std::vector<QRecorderCameraConfig> cameras;

    // Reads the file; false with the reasons in errors (one line each, never
    // a password or a URL's credentials).
    bool load(const QString &file, QStringList *errors);
};

// The URL with any user and password replaced by "***", for log lines.
QString redactedUrl(const QString &url);
