// The console's door views under a stream of door events: 100 events per
// second for 60 s (6,000 "DoorEventNotify", access and mode events in turn,
// over 500 doors) into the live door event view (200 rows) and the door
// list of 500 doors, whose rows follow the door objects' notifications;
// against bare QTreeWidgets updated with the same texts and icons (the live
// list capped at 200 rows, a door's row found by its index). Printed: CPU
// time per event of each and the ratio (bare / ours, aim >= 0.5).

#include "client/plugins/doorcontrol/dooreventliveview.h"
#include "client/plugins/doorcontrol/doorlistview.h"
#include "client/shell/iconmanager.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "media/eventtexts.h"
#include "messages/door_messages/doormessages.h"
#include "tests/support/client/plugins/doorcontrol/doorfixture.h"
#include "tests/support/client/window/kivfixture.h"

#include <QApplication>
#include <QDateTime>
#include <QTreeWidget>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

constexpr int kDoors = 500;
int kEvents = 6000;

double cpuMs(std::clock_t start)
{
    return 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC;
}

QDoorEvent eventOf(int i)
{
    QDoorEvent event;
    event.doorNumber = (i * 7) % kDoors;
    event.time = 1772445600000 + qint64(i) * 10;
    if (i % 2) {
        event.type = 2;
        event.state = 40 + i % 4;
        event.stateString = doorAccessEventText(event.state);
        event.cardNo = QStringLiteral("C%1").arg(i % 97);
        event.direction = 1 + i % 2;
    } else {
        event.type = 0;
        event.state = 1 + i % 7;
        event.stateString = doorModeText(event.state);
    }
    return event;
}

void widen(QTreeWidget &tree, QTreeWidgetItem *item, int column)
{
    const int wanted = tree.fontMetrics().horizontalAdvance(item->text(column)) + 28;
    if (wanted > tree.columnWidth(column))
        tree.setColumnWidth(column, wanted);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A shorter run for a quick look: the number of events. An option meant
    // for the benchmark runner's other programs ("--...") is no number.
    if (argc > 1 && argv[1][0] != '-')
        kEvents = qMax(1, QByteArray(argv[1]).toInt());
    KivFixture kiv;
    registerDoorMessages(kiv.app().ioManager());
    ServerDoors doors(&kiv.shell());
    QList<int> numbers;
    for (int i = 0; i < kDoors; ++i)
        numbers << i;
    doors.publish(numbers);
    for (int i = 0; i < kDoors; ++i) {
        doors.device()->setChannelName(QStringLiteral("door"), i, QStringLiteral("Door %1").arg(i));
        doors.add(i, QStringLiteral("Door %1").arg(i), QString());
    }
    QDoorEventLiveView live(QStringLiteral("tolmarc"), kiv.services(),
        QStringLiteral("DoorLiveView"), nullptr, nullptr, {}, nullptr);
    QDoorListView list(QStringLiteral("tolmarc"), kiv.services(), QStringLiteral("DoorListView"),
        nullptr, nullptr, {}, nullptr);

    // Shown, as the operator sees them: every change is painted.
    live.show();
    list.show();
    QCoreApplication::processEvents();

    std::clock_t start = std::clock();
    for (int i = 0; i < kEvents; ++i) {
        const QDoorEvent event = eventOf(i);
        live.addEvent(event);
        QDoorServiceObserver *door = doors.observer(event.doorNumber);
        if (event.type == 2)
            door->setAccessState(event.state);
        else
            door->setMode(event.state);
        QCoreApplication::processEvents();
    }
    const double ours = cpuMs(start);

    // Bare widgets with the same texts and icons.
    IconManagerInterface *icons = kiv.shell().iconManager();
    QTreeWidget bareLive;
    bareLive.setColumnCount(7);
    QTreeWidget bareList;
    bareList.setColumnCount(5);
    std::vector<QTreeWidgetItem *> rows;
    for (int i = 0; i < kDoors; ++i) {
        auto *item = new QTreeWidgetItem(&bareList);
        item->setText(0, QStringLiteral("Door %1").arg(i));
        rows.push_back(item);
    }

    bareLive.resize(live.size());
    bareList.resize(list.size());
    bareLive.show();
    bareList.show();
    QCoreApplication::processEvents();
    start = std::clock();
    for (int i = 0; i < kEvents; ++i) {
        const QDoorEvent event = eventOf(i);
        while (bareLive.topLevelItemCount() >= 200)
            delete bareLive.takeTopLevelItem(0);
        auto *item = new QTreeWidgetItem;
        item->setText(
            0, QDateTime::fromMSecsSinceEpoch(event.time).toString(Qt::SystemLocaleShortDate));
        item->setText(1, QStringLiteral("Door %1").arg(event.doorNumber));
        item->setText(3, doorStateGroupText(event.type));
        item->setText(4, event.stateString);
        item->setText(5, event.cardNo);
        bareLive.addTopLevelItem(item);
        bareLive.setCurrentItem(item);
        bareLive.scrollToBottom();
        for (int c = 0; c < 7; ++c)
            widen(bareLive, item, c);
        QTreeWidgetItem *row = rows[size_t(event.doorNumber)];
        const int column = event.type == 2 ? 4 : 1;
        row->setText(column, event.stateString);
        row->setIcon(2, icons->icon(QStringLiteral("bell_gray")));
        row->setIcon(3, icons->icon(QStringLiteral("door_gray")));
        row->setIcon(4, icons->icon(QStringLiteral("key_green")));
        widen(bareList, row, column);
        QCoreApplication::processEvents();
    }
    const double bare = cpuMs(start);
    std::printf("door views: %d events, ours %.1f us/event, bare QTreeWidget %.1f us/event, "
                "ratio %.2f (aim >= 0.5)\n",
        kEvents, 1000.0 * ours / kEvents, 1000.0 * bare / kEvents, bare / ours);
    return 0;
}
