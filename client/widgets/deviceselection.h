#pragma once

// The servers combo box and the object tree beside it, as the servers view
// and the toolbox show them: the combo box lists the device manager's
// devices, the tree the objects of the one chosen, and a notification of the
// device manager says which of the two it makes stale.
//
// GUI thread only.

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

struct IfDeviceManager;
class KivInterface;
class QDeviceTreeWidget;
class QString;
class QXmlComboBox;
struct IfUnknownObject;

namespace QDeviceSelection {

IfDeviceManager *deviceManager(KivInterface *shell);

// The console's own device: its configuration pages, no objects.
constexpr const char kClientDevice[] = "kiv";

// Refills the combo box with the servers and recorders (not the console's own
// device) and chooses again the device it had chosen, or with none the device
// of the shell's current item.
void refreshList(QXmlComboBox *devices, KivInterface *shell);

// Shows the objects of device in the tree; none for an empty or unknown id.
void showDevice(
    QDeviceTreeWidget *objects, KivInterface *shell, const QString &device, int archiveNumber);

enum class Stale { Nothing, List, ChosenDevice };
// What a device-manager notification (object, flags) makes stale while the
// combo box has chosen the device `chosen`.
Stale staleAfter(IfUnknownObject *object, int flags, const QString &chosen);

} // namespace QDeviceSelection

// Coalesces the refills of a device list. A login announces every recorder
// with a notice of its own, and each notice makes the whole list stale: a
// refill per notice would cost the square of the recorders. A request after
// a quiet spell refills at the next pass of the event loop; while requests
// keep coming, one refill runs per interval of four times the last refill's
// duration (50 ms to 2 s), so that the GUI thread stays mostly free.
class QDeviceListRefill
{
public:
    explicit QDeviceListRefill(std::function<void()> refill);
    QDeviceListRefill(const QDeviceListRefill &) = delete;
    QDeviceListRefill &operator=(const QDeviceListRefill &) = delete;

    void request();
    bool isPending() const { return m_timer.isActive(); }
    // Runs a pending refill now.
    void flush();

private:
    void run();

    std::function<void()> m_refill;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastEndMs = -1;
    qint64 m_lastCostMs = 0;
};
