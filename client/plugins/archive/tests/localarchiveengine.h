#pragma once

// A local archive engine for the console's tests, in the test process: it
// registers the local archive types, serves the storage and status objects
// of the connection "kiv" and bare, and the channel list at
// "object.archive.storage..kiv", keeps its archive in a temporary folder
// (index and data paths are real directories), stays busy for a few status
// polls after each storage operation (or until cancelled when slow), and
// publishes LocalArchiveChangedMsg when its configuration or channels
// change. It also registers the scheduler's record action ("ArchiveRecord",
// form "ArchiveSchedulerConfig") with the core's item factory.
//
// Commands are handled at once on the thread that runs them (the GUI
// thread); a type named in `held` is left pending and finished after
// heldMs from the event loop.

#include <QHash>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

#include "messages/localarchive_messages/localarchivemessages.h"

struct IfApp;
struct IfCmd;
struct IfMsgBase;

namespace tolmarc::test {

class LocalArchiveEngine
{
public:
    explicit LocalArchiveEngine(IfApp *app, bool registerAction = true);
    ~LocalArchiveEngine();
    LocalArchiveEngine(const LocalArchiveEngine &) = delete;
    LocalArchiveEngine &operator=(const LocalArchiveEngine &) = delete;

    // The recorded channels: item object to text, in order.
    QList<QPair<QString, QString>> channels;
    QMap<QString, QLocalArchiveChannelConfig> channelConfigs;
    QString indexPath;
    QStringList dataPaths;
    QList<qint64> sizes;
    // Polls that report busy after each storage operation.
    int busyPolls = 2;
    // An operation that stays busy until cancelled.
    bool slow = false;
    QString message = QStringLiteral("Archive is running");
    qint64 firstRecordTime = 0;
    qint64 archiveSize = 0;
    qint32 freePercent = 100;
    // The types whose commands fail, and those left pending for heldMs.
    QStringList failing;
    QStringList held;
    int heldMs = 1300;
    // Every command's type name, with the object path it came to.
    QStringList received;
    int count(const QString &type) const;

    // The channel document the engine answers.
    QString channelDocument() const;
    void publishChanged();
    void publishOther();

    bool isBusy() const { return m_busyLeft > 0 || m_slowRunning; }
    // Busy for busyPolls polls (or until cancelled when slow), then announced.
    void startOperation();

private:
    void handle(const QString &path, IfMsgBase *message);
    bool run(const QString &type, IfCmd *command);

    IfApp *m_app;
    // One served object: its proxy with an observer that hands every
    // command to handle at once.
    class Object;
    std::vector<std::unique_ptr<Object>> m_storage;
    std::vector<std::unique_ptr<Object>> m_status;
    std::unique_ptr<Object> m_channelList;
    int m_busyLeft = 0;
    bool m_slowRunning = false;
    QObject m_guard; // last: its pending timers go first
};

} // namespace tolmarc::test
