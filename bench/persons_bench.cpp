// The persons and access views of the console, each beside bare Qt doing the
// same, with a served stand-in of the server's persons object holding 5,000
// persons without pictures:
//
// List load: the persons list reloading the 5,000 on a list change (command
// round trip, rows, pictures switch, find text, column widths) against the
// same round trip filling a bare QTreeWidget with the same texts, filtering
// it and fitting its columns. Find: one letter more or fewer in the find text
// ("J", "Jo") and Find over the loaded rows, against the same rules applied
// to the bare tree. Both run in turn with their references, round by round.
// Printed: the median time of each and the ratios (bare / ours, aim >= 0.7).
//
// Controller reload: the person controller reloading the 5,000 into its
// cache on a list change against the same notification, round trip and a
// QMap filled directly. Printed: time of each
// and the ratio (aim >= 0.8).
//
// Access events: 1,000 access events through the live access view (at most
// 25 panels, each with the person from the controller) against creating the
// same 1,000 panels bare and deleting all but the last 25. Printed: time of
// each, the ratio (aim >= 0.5), the panel count and the resident growth over
// a further 1,000 events.
//
// persons_bench [list|controller|access] runs one section alone.

#include "bench/residentmemory.h"
#include "client/plugins/doorcontrol/accesscontrolitemview.h"
#include "client/plugins/doorcontrol/accesscontrolliveview.h"
#include "client/plugins/persons/kivpluginpersons.h"
#include "client/plugins/persons/personcontroller.h"
#include "client/plugins/persons/personlistview.h"
#include "client/shell/pluginmanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/window/kiv.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "framework/cmdwait.h"
#include "messages/door_messages/doormessages.h"
#include "messages/person_messages/personmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QBitArray>
#include <QDateTime>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tolmarc::test;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPersons = 5000;
constexpr int kEvents = 1000;
const QString kPersonsPath = QStringLiteral("object.persons..tolmarc");

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The medians of ours and the reference run in turn, each first in every
// other round, so that a change of the machine's load falls on both.
template <class Ours, class Bare>
std::pair<double, double> inTurn(int rounds, Ours &&ours, Bare &&bare)
{
    const auto timed = [](auto &&work, std::vector<double> &into) {
        const auto start = Clock::now();
        work();
        into.push_back(msSince(start));
    };
    std::vector<double> a, b;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2) {
            timed(ours, a);
            timed(bare, b);
        } else {
            timed(bare, b);
            timed(ours, a);
        }
    }
    return {median(a), median(b)};
}

template <class F> double bestOf(int rounds, F &&work)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        work();
        best = std::min(best, msSince(start));
    }
    return best;
}

QList<QPersonInfo> persons()
{
    static const char *const first[] = {"John", "Mary", "Ann", "Joe", "Peter", "Jonas", "Eva"};
    static const char *const last[] = {"Smith", "Major", "Jones", "Miller", "Brown"};
    QList<QPersonInfo> list;
    for (int i = 0; i < kPersons; ++i) {
        QPersonInfo p;
        p.dbId = i + 1;
        p.firstName = QLatin1String(first[i % 7]);
        p.lastName = QLatin1String(last[i % 5]) + QString::number(i);
        p.cardId = QStringLiteral("C%1").arg(100000 + i);
        if (i % 3 == 0) {
            p.lprPlate = QStringLiteral("B-%1").arg(i);
            p.lprStatus = i % 2;
        }
        p.description = QStringLiteral("Shift %1").arg(i % 4);
        list.append(p);
    }
    return list;
}

// The persons object: "GetPersons" answers the list; a change is published
// on demand.
class PersonsObject
{
public:
    PersonsObject(IfApp *app, const QList<QPersonInfo> &list)
        : m_app(app)
        , m_list(list)
        , m_served(app, kPersonsPath, [this](IfMsgBase *message) { handle(message); })
    { }

    void publishChange()
    {
        QIfHolder<IfMsgBase> created;
        m_app->ioManager()->createById(IfPersonListChangedNotify::kId, created.slot());
        m_served.publish(created.get());
    }
    int gets = 0;

private:
    void handle(IfMsgBase *message)
    {
        QIfHolder<IfCmd> command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(message));
        if (!command)
            return;
        if (message->interfaceId() == IfGetPersons::kId) {
            ++gets;
            qCmdResponse<QGetPersons>(command.get())->persons = m_list;
            command->finish(QCmdResult::Succeeded);
        } else if (message->interfaceId() == IfGetPersonImagesPath::kId) {
            command->finish(QCmdResult::Succeeded);
        } else {
            command->finish(QCmdResult::Failed);
        }
    }

    IfApp *m_app;
    QList<QPersonInfo> m_list;
    ServedObject m_served;
};

// The door events object: no events stored.
class EventsObject
{
public:
    explicit EventsObject(IfApp *app)
        : m_served(app, QStringLiteral("object.doors.events..tolmarc"), [](IfMsgBase *message) {
            if (QIfHolder<IfCmd> command = QIfHolder<IfCmd>::adopt(qIfCast<IfCmd>(message)))
                command->finish(QCmdResult::Succeeded);
        })
    { }

private:
    ServedObject m_served;
};

// The same "GetPersons" round trip that the views make; the records.
QList<QPersonInfo> fetch(KivInterface *shell)
{
    QIfHolder<IfGetPersons> command = qCreateCommand<IfGetPersons>(*shell->app());
    qCmdRequest<QGetPersons>(command.get())->images = true;
    if (!QCmdDialog::runObjectCommand(
            kPersonsPath, command.get(), nullptr, *shell->app(), shell->appLog(), QString()))
        return {};
    return qCmdResponse<QGetPersons>(command.get())->persons;
}

// The reference of the controller's reload: on every list change the same
// request to the same proxy, waited for the same way, into a QMap.
class BareCache : public QObject
{
public:
    explicit BareCache(KivInterface *shell)
        : m_shell(shell)
        , m_proxy(shell->app()->objectManager()->object<IfObjectProxy>(kPersonsPath))
        , m_callbacks(shell->taskScheduler())
    {
        m_callbacks.connect(m_proxy->messageNotify(), this, &BareCache::onMessage);
    }
    ~BareCache() override { m_callbacks.clear(); }

    int loads = 0;

private:
    void onMessage(IfMsgBase *message, int)
    {
        if (!message || message->interfaceId() != IfPersonListChangedNotify::kId)
            return;
        QIfHolder<IfGetPersons> command = qCreateCommand<IfGetPersons>(*m_shell->app());
        qCmdRequest<QGetPersons>(command.get())->images = true;
        m_proxy->request(command.get());
        if (!waitForCmd(command.get(), nullptr, 5000))
            return;
        QMap<qint64, QPersonInfo> loaded;
        for (const QPersonInfo &record : qCmdResponse<QGetPersons>(command.get())->persons)
            loaded.insert(record.dbId, record);
        m_cache.swap(loaded);
        ++loads;
    }

    KivInterface *m_shell;
    QIfHolder<IfObjectProxy> m_proxy;
    QCoreCallback m_callbacks;
    QMap<qint64, QPersonInfo> m_cache;
};

bool bareShown(const QTreeWidgetItem *item, const QString &pattern)
{
    if (pattern.isEmpty())
        return true;
    const QString first = item->text(1);
    const QString last = item->text(2);
    return first.startsWith(pattern) || last.startsWith(pattern) || item->text(3).contains(pattern)
        || item->text(6).contains(pattern) || item->text(5).startsWith(pattern)
        || item->text(4).contains(pattern) || (first + QLatin1Char(' ') + last).startsWith(pattern);
}

void bareFilter(QTreeWidget &tree, const QString &pattern)
{
    for (int row = 0; row < tree.topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = tree.topLevelItem(row);
        item->setHidden(!bareShown(item, pattern));
    }
}

void bareFill(QTreeWidget &tree, const QList<QPersonInfo> &list, const QString &pattern)
{
    tree.clear();
    tree.setSortingEnabled(false);
    for (const QPersonInfo &p : list) {
        auto *item = new QTreeWidgetItem(&tree);
        item->setSizeHint(0, QSize(100, 100));
        item->setText(1, p.firstName);
        item->setText(2, p.lastName);
        item->setText(3, p.cardId);
        item->setData(3, Qt::UserRole, p.dbId);
        item->setText(4, p.lprPlate);
        item->setText(5,
            p.lprPlate.isEmpty()
                ? QString()
                : (p.lprStatus ? QStringLiteral("Authorized") : QStringLiteral("Ignored")));
        item->setText(6, p.description);
    }
    tree.setSortingEnabled(true);
    bareFilter(tree, pattern);
    for (int c = 0; c < tree.columnCount(); ++c)
        tree.resizeColumnToContents(c);
}

QDoorEvent accessEvent(int i)
{
    QDoorEvent event;
    event.type = 2;
    event.userId = 1 + (i * 7) % kPersons;
    event.cardNo = QStringLiteral("C%1").arg(100000 + event.userId - 1);
    event.doorNumber = i % 2;
    event.stateString = i % 4 ? QStringLiteral("Access granted") : QStringLiteral("Access denied");
    event.time = QDateTime::currentMSecsSinceEpoch();
    return event;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    auto fixture = std::make_unique<KivFixture>();
    KivInterface *shell = &fixture->shell();
    const QConsoleServices services = fixture->services();
    IfApp *app = shell->app();
    registerPersonMessages(app->ioManager());
    registerDoorMessages(app->ioManager());
    const QList<QPersonInfo> list = persons();
    PersonsObject object(app, list);
    auto *plugin = new QKivPluginPersons(QStringLiteral("tolmarc"), &fixture->shell());
    plugin->initialize(QString(), shell);
    shell->pluginManager()->registerObject(QStringLiteral("Persons"), plugin);

    // A section's name as the argument runs that section alone; an option
    // meant for the benchmark runner's other programs ("--...") is none.
    const QString only
        = argc > 1 && argv[1][0] != '-' ? QString::fromLocal8Bit(argv[1]) : QString();
    auto runs
        = [&](const char *section) { return only.isEmpty() || only == QLatin1String(section); };

    // List load and find.
    if (runs("list")) {
        std::unique_ptr<QWidget> widget(shell->viewManager()->createView(
            nullptr, QStringLiteral("PersonListView"), nullptr, nullptr, {}));
        auto *view = qobject_cast<QPersonListView *>(widget.get());
        if (!view || view->tree()->topLevelItemCount() != kPersons) {
            std::fprintf(stderr, "the persons list did not load\n");
            return 1;
        }
        view->findChild<QLineEdit *>(QStringLiteral("findText"))->setText(QStringLiteral("J"));
        QTreeWidget bare;
        bare.setColumnCount(QPersonListView::ColumnCount);
        bare.setColumnHidden(7, true);
        const auto [ours, reference] = inTurn(
            9,
            [&] {
                const int gets = object.gets;
                object.publishChange();
                waitFor([&] { return object.gets > gets; });
            },
            [&] { bareFill(bare, fetch(shell), QStringLiteral("J")); });
        std::printf("persons list load (5,000 without pictures; 9 rounds in turn, medians): view "
                    "%.2f ms, bare QTreeWidget %.2f ms, ratio %.2f (aim >= 0.7)\n",
            ours, reference, reference / ours);

        // Each round one more or one fewer letter, then Find.
        int round = 0;
        int bareRound = 0;
        const auto [find, bareFind] = inTurn(
            41,
            [&] {
                view->findChild<QLineEdit *>(QStringLiteral("findText"))
                    ->setText(++round % 2 ? QStringLiteral("Jo") : QStringLiteral("J"));
                view->findChild<QPushButton *>(QStringLiteral("findButton"))->click();
            },
            [&] {
                bareFilter(bare, ++bareRound % 2 ? QStringLiteral("Jo") : QStringLiteral("J"));
            });
        std::printf("persons list find (\"J\" / \"Jo\"; 41 rounds in turn, medians): view %.3f ms, "
                    "bare %.3f ms, ratio %.2f (aim >= 0.7)\n",
            find, bareFind, bareFind / find);
    }

    // Controller reload.
    QPersonController *controller = plugin->controller();
    if (runs("controller")) {
        controller->onConnectionStateChanged(true);
        int loads = 0;
        QObject::connect(controller, &QPersonController::personListChanged, [&loads] { ++loads; });
        // A list change: the controller's reload, queued as it comes.
        const double ours = bestOf(30, [&] {
            const int before = loads;
            object.publishChange();
            waitFor([&] { return loads > before; });
        });
        const int records = int(controller->persons().size());
        controller->onConnectionStateChanged(false);
        BareCache bare(shell);
        const double reference = bestOf(30, [&] {
            const int before = bare.loads;
            object.publishChange();
            waitFor([&] { return bare.loads > before; });
        });
        std::printf("person controller reload (5,000): controller %.2f ms, bare QMap %.2f ms, "
                    "ratio %.2f (aim >= 0.8); %d records\n",
            ours, reference, reference / ours, records);
    }

    // Access events.
    if (runs("access")) {
        controller->onConnectionStateChanged(true); // loaded, when not yet
        QIfHolder<IfDeviceInfo> device;
        app->deviceManager()->device(QStringLiteral("tolmarc"), device.slot());
        device->setActive(true);
        device->setMask(QStringLiteral("door"), QBitArray(2, true), 3, -1);
        device->setChannelName(QStringLiteral("door"), 0, QStringLiteral("Front"));
        device->setChannelName(QStringLiteral("door"), 1, QStringLiteral("Back"));
        EventsObject events(app);
        QAccessControlLiveView view(QStringLiteral("tolmarc"), services,
            QStringLiteral("AccessControlLiveView"), nullptr, nullptr, {}, nullptr);
        if (!view.hasEventsObject()) {
            std::fprintf(stderr, "the access view has no events object\n");
            return 1;
        }
        QList<QDoorEvent> batch;
        for (int i = 0; i < kEvents; ++i)
            batch.append(accessEvent(i));
        const double ours = bestOf(3, [&] {
            for (const QDoorEvent &event : batch)
                view.addEvent(event);
        });

        QWidget holder;
        auto *column = new QVBoxLayout(&holder);
        QIfHolder<IfObjectProxy> proxy = app->objectManager()->object<IfObjectProxy>(
            QStringLiteral("object.doors.events..tolmarc"));
        QList<QAccessControlItemView *> kept;
        const double reference = bestOf(3, [&] {
            for (const QDoorEvent &event : batch) {
                QPersonInfo person = controller->person(event.userId);
                if (kept.size() >= QAccessControlLiveView::kMaxPanels)
                    delete kept.takeFirst();
                auto *panel = new QAccessControlItemView(
                    services, device.get(), proxy.get(), event.time, person, {}, &holder);
                column->insertWidget(0, panel);
                kept.append(panel);
            }
        });
        std::printf("access view (1,000 events, 25 panels): view %.2f ms, bare panels %.2f ms, "
                    "ratio %.2f (aim >= 0.5)\n",
            ours, reference, reference / ours);

        const qint64 before = residentKb();
        for (int i = 0; i < kEvents; ++i)
            view.addEvent(accessEvent(i + kEvents));
        std::printf("access view (1,000 more events): %d panels, resident growth %lld KiB\n",
            int(view.panels().size()), static_cast<long long>(residentKb() - before));
    }

    shell->pluginManager()->remove(QStringLiteral("Persons"));
    return 0;
}
