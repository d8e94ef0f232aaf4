#pragma once

#include "client/shell/consoleservices.h"

// The console's listener for the camera actions of the server's alarm-panel
// integration: it follows the server's events object and, for each event
// whose message contains "Show camera" (value: the camera, of 0 or more), shows
// that camera of the event's recorder in the operator's current window and
// makes it the current video channel. Events whose source name contains
// "Bolid server" (small s) are not taken; the server's own carry "Bolid
// Server".
//
// The recorder is the event's dvrId, which the server fills with the
// action's recorder; an event without one names it in data.
//
// Notifications arrive on any thread; the events are handled on the GUI
// thread through the shell's task scheduler.

#include "core/dvrevent.h"
#include "core/ifunknown.h"

#include <QObject>

#include <memory>

class KivInterface;
class QCoreCallback;
struct IfMsgBase;
struct IfObjectProxy;

class QBolidEventsList : public QObject
{
public:
    QBolidEventsList(const QConsoleServices &services, const QString &objectPath, QObject *parent);
    ~QBolidEventsList() override;

    bool isListening() const { return bool(m_proxy); }
    // The recorder an event names; empty when none.
    static QString recorderOf(const QDvrEvent &event);
    // True for an event whose camera is to be shown.
    static bool isCameraEvent(const QDvrEvent &event);

    void onNotify(IfMsgBase *message, int);

private:
    void onEvent(const QDvrEvent &event);
    void showCamera(const QDvrEvent &event);

    const QConsoleServices m_services;
    std::unique_ptr<QCoreCallback> m_callbacks;
    QIfHolder<IfObjectProxy> m_proxy;
};
