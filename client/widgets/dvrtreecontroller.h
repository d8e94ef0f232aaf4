#pragma once

// Runs the recorder tree's commands on the recorder list that the recorder
// controller ("DvrController") follows: adding, configuring, editing, moving
// and removing recorders and groups. Each command waits in the command
// dialog, which reports its failure with the operation's text; a command
// that cannot be sent (no recorder list) is reported in a warning box.
// The recorder controller's DvrChanged notifications come out as the signal
// dvrChanged, always on the GUI thread.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "messages/dvr_manager_messages/dvrmanagerrecords.h"
#include "messages/server_manager_client_messages/tmclientrecords.h"

#include "core/ifunknown.h"

#include <QObject>

#include <memory>

class QCoreCallback;
struct IfCmd;
struct IfMsgBase;
struct IfDvrController;
struct QIfId;

class QDvrTreeController : public QObject
{
    Q_OBJECT

public:
    QDvrTreeController(
        const QConsoleServices &services, IfDvrController *recorders, QObject *parent);
    ~QDvrTreeController() override;

    // True when the server took the recorder.
    bool addDvr(const QString &groupId, const QDvrInfo &dvr);
    // Sets an Active recorder up to report to the server under the account;
    // fills the record's dvrId and schema from the recorder's answer. A
    // Passive recorder needs nothing: true without a command.
    bool configureDvr(const QTmServerAccount &account, QDvrInfo &dvr);
    // Makes the recorder stop reporting; false when that failed.
    bool unconfigureDvr(const QDvrInfo &dvr);
    void updateDvr(const QDvrSetData &data);
    void removeDvr(const QString &dvrId);
    // Removes the recorder once the user has said yes (text: the recorder
    // as the user sees it). An Active recorder is first told to stop
    // reporting; when that fails the user is asked again whether to remove
    // it all the same. The boxes open over the controller's parent widget.
    void removeDvrAsking(const QString &dvrId, const QString &text);
    void addGroup(const QString &parentId, const QString &name);
    void renameGroup(const QString &groupId, const QString &name);
    void removeGroup(const QString &groupId);
    void moveItem(const QString &itemId, const QString &newParentId);
    // Sent without waiting and without a box: the new alarm state comes back
    // as DvrChanged.
    void confirmAlarm(const QString &dvrId);

signals:
    void dvrChanged(const QString &dvrId);

private:
    void onRecorderChanged(IfMsgBase *message, int);
    // The new command of the interface, or null.
    QIfHolder<IfCmd> create(const QIfId &id);
    // Sends and waits; quiet: no box when it cannot be sent.
    bool send(IfCmd *command, const QString &failure, bool quiet = false);
    // A new command of the message type (made by its interface id), its
    // request filled by fill, sent as send() does; nothing when it cannot be
    // made.
    template <class Message, class Fill>
    void sendNew(const QIfId &id, Fill fill, const QString &failure, bool quiet = false);
    QWidget *parentWidget() const;

    const QConsoleServices m_services;
    IfDvrController *const m_recorders;
    std::unique_ptr<QCoreCallback> m_callbacks;
};
