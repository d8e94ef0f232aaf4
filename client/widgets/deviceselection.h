#pragma once

// The servers combo box and the object tree beside it, as the servers view
// and the toolbox show them: the combo box lists the device manager's
// devices, the tree the objects of the one chosen, and a notification of the
// device manager says which of the two it makes stale.
//
// GUI thread only.

#include "client/shell/consoleservices.h"
#include "core/corecallback.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QDeviceTreeWidget;
class QString;
class QXmlComboBox;
struct IfUnknownObject;

namespace QDeviceSelection {

// The console's own device: its configuration pages, no objects.
constexpr const char kClientDevice[] = "kiv";

enum class Stale { Nothing, List, ChosenDevice };
// What a device-manager notification (object, flags) makes stale while the
// combo box has chosen the device `chosen`.
Stale staleAfter(IfUnknownObject *object, int flags, const QString &chosen);

} // namespace QDeviceSelection

// Coalesces the refills of a device list. A login announces every recorder
// with a notice of its own, and each notice makes the whole list stale: a
// refill per notice would cost the square of the recorders. A request after
// a quiet spell refills at the next pass of the event loop. While requests
// keep coming, the console's device lists share one pace: after any list's
// refill the next refill of any list waits four times that refill's
// duration (50 ms to 2 s), so that all of them together leave the GUI
// thread mostly free, however many lists there are. A list whose requests
// stop for kQuietMs refills then without waiting for the shared pace (never
// sooner than four times its own last refill's duration after it), so that
// the lists are complete soon after the last notice.
class QDeviceListRefill
{
public:
    static constexpr int kQuietMs = 80;

    explicit QDeviceListRefill(std::function<void()> refill);
    QDeviceListRefill(const QDeviceListRefill &) = delete;
    QDeviceListRefill &operator=(const QDeviceListRefill &) = delete;

    void request();
    bool isPending() const { return m_timer.isActive(); }
    // Runs a pending refill now.
    void flush();

private:
    // Milliseconds from now until the pending refill may run.
    qint64 wait() const;
    void due();
    void run();

    std::function<void()> m_refill;
    QTimer m_timer;
    qint64 m_lastRequestMs = -1;
    qint64 m_ownNextStartMs = -1;
};

// The combo box and the tree of one view, kept current: the combo box lists
// the servers and recorders (not the console's own device) and keeps its
// choice across a refill, or with none takes the device of the current item,
// else the first one; the tree shows the objects of the device asked for in
// the view's archive (none for an empty or unknown id). The device manager's
// notices reach it as the GUI thread's tasks: a stale list is refilled
// (coalesced), a stale chosen device is shown again. Neither widget is owned.
class QDeviceSelector
{
public:
    QDeviceSelector(const QConsoleServices &services, QXmlComboBox *devices,
        QDeviceTreeWidget *objects, int archiveNumber);
    ~QDeviceSelector();
    QDeviceSelector(const QDeviceSelector &) = delete;
    QDeviceSelector &operator=(const QDeviceSelector &) = delete;

    void refreshList();
    void showDevice(const QString &device);
    void onDevicesChanged(IfUnknownObject *object, int flags);

private:
    const QConsoleServices m_services;
    QXmlComboBox *const m_devices;
    QDeviceTreeWidget *const m_objects;
    const int m_archiveNumber;
    // Device-list notices, coalesced (one per recorder at a login).
    QDeviceListRefill m_listRefill {[this] { refreshList(); }};
    // Last: ends the subscription before anything above goes.
    QCoreCallback m_callbacks;
};
