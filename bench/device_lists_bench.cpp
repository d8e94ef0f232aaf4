// The device lists of the toolbox and the servers view while 5,000 recorders
// announce themselves as at a login (100 new device descriptions in every
// pass of the event loop): the longest stall of the GUI thread until both
// lists hold every recorder, against the same lists refilled once at the end
// (the bare cost of one refill of each). Prints the longest stall (aim: well
// under a second) and the time until the lists were complete.

#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "client/window/serversview.h"
#include "client/window/toolboxview.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstdio>

using tolmarc::test::KivFixture;

namespace {

constexpr int kRecorders = 5000;
constexpr int kPerPass = 100;

int listed(QXmlComboBox *box)
{
    int items = 0;
    for (QTreeWidgetItemIterator it(box->tree()); *it; ++it)
        ++items;
    return items;
}

void addDevice(IfApp &app, int n)
{
    QIfHolder<IfDeviceInfo> device;
    if (!app.deviceManager()->device(QStringLiteral("object.Pelk%1..kiv").arg(n), device.slot()))
        return;
    device->setName(QStringLiteral("Recorder %1").arg(n));
    device->setIcon(QStringLiteral("pelk"));
    device->setActive(true);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    KivFixture fixture;
    QToolboxView toolbox(
        fixture.services(), QStringLiteral("toolbox"), nullptr, nullptr, {}, nullptr);
    QServersView servers(
        fixture.services(), QStringLiteral("servers"), nullptr, nullptr, {}, nullptr);
    const int before = listed(toolbox.devicesBox());

    // A tick every 5 ms notes the longest gap between two ticks.
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.elapsed());
        sinceTick.restart();
    });
    int added = 0;
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        for (int i = 0; i < kPerPass && added < kRecorders; ++i)
            addDevice(fixture.app(), added++);
        if (added >= kRecorders)
            feeder.stop();
    });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start();
    feeder.start();
    while ((listed(toolbox.devicesBox()) < before + kRecorders
               || listed(servers.devicesBox()) < before + kRecorders)
        && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 complete = clock.elapsed();
    ticker.stop();

    // The bare cost: one refill of each list with everything there.
    QElapsedTimer refill;
    refill.start();
    toolbox.refreshDeviceList();
    servers.refreshDeviceList();
    const qint64 once = refill.elapsed();

    std::printf("%d recorders announced, %d a pass: both device lists complete after %lld ms\n",
        kRecorders, kPerPass, complete);
    std::printf("longest GUI-thread stall while they filled: %lld ms (one refill of both lists "
                "%lld ms; aim < 1000 ms)\n",
        longest, once);
    return 0;
}
