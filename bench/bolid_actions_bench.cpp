// The alarm-panel page's action table: 1,000 actions of a served
// configuration, with 200 message texts to look up, filled into the page's
// tree, against a bare QTreeWidget of the same columns filled directly with
// the same texts (the message texts found beforehand). Printed: time per
// action of each and the speed ratio (bare / page, aim >= 0.7).

#include "client/plugins/bolid/bolidconfigview.h"
#include "client/plugins/bolid/kivpluginbolid.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/bolid_messages/bolidmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QHash>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
// Both times are divided by this count; the row count printed beside it shows whether the page
// took every action.
constexpr int kActions = 1000;
// Message codes run through i % kMessages + 1, so with 1,000 actions each text is looked up five
// times.
constexpr int kMessages = 200;
// Each repeat builds both trees anew and the fastest run of each is kept, which leaves out runs
// slowed by other load.
constexpr int kRepeats = 5;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication is made, because the platform plugin is chosen in its
    // constructor; the run then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    tolmarc::test::KivFixture fixture;
    auto *plugin = new QKivPluginBolid(QStringLiteral("tolmarc"), &fixture.shell());
    plugin->initialize(QString(), &fixture.shell());

    QList<QBolidMessage> messages;
    // The ids are the strings "1" to "200", the same range the actions' codes take, so no lookup
    // misses.
    for (int i = 0; i < kMessages; ++i)
        messages.append({QString::number(i + 1), QStringLiteral("Message %1").arg(i + 1), 1});
    QList<QBolidActionItem> actions;
    for (int i = 0; i < kActions; ++i) {
        QBolidActionItem a;
        // The fields repeat with different periods. Action 205, for example, gets rec5, camera 13,
        // message code 6, device 5, element 13 and port 2.
        a.id = i;
        a.dvrId = QStringLiteral("rec%1").arg(i % 40);
        a.camera = i % 16;
        a.messageCode = QString::number(i % kMessages + 1);
        a.actionText = QStringLiteral("ShowCamera");
        a.addrDevice = QString::number(i % 8);
        a.addrElement = QString::number(i % 64);
        a.addrPult = QStringLiteral("1");
        a.addrPort = QString::number(i % 6 + 1);
        actions.append(a);
    }
    // Stands in for the panel under the path that the view's name carries after
    // "BolidConfigView.", so it has to exist before a view is made.
    tolmarc::test::ServedObject panel(
        &fixture.app(), QStringLiteral("object.network.bolid..tolmarc"), [&](IfMsgBase *message) {
            if (auto *list = qIfCast<IfBolidGetMessagesList>(message)) {
                auto command = QIfHolder<IfBolidGetMessagesList>::adopt(list);
                // The list has to be in the response before finish(1) ends the command.
                qCmdResponse<QBolidGetMessagesList>(command.get())->bolidMessagesList = messages;
                command->finish(1);
            } else if (auto *get = qIfCast<IfBolidGetConfiguration>(message)) {
                auto command = QIfHolder<IfBolidGetConfiguration>::adopt(get);
                // The response is left as it was created; the rows to be measured come from
                // setActions() instead.
                command->finish(1);
            }
        });

    // Built before any clock starts, so the bare loop pays one hash lookup per row. The first text
    // of a repeated id would win.
    QHash<QString, QString> texts;
    for (const QBolidMessage &m : qAsConst(messages))
        if (!texts.contains(m.id))
            texts.insert(m.id, m.messageText);

    // Larger than any real time, so the first qMin() replaces it.
    double ours = 1e300;
    double bare = 1e300;
    int rows = 0;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        {
            QBolidConfigView view(fixture.services(),
                QStringLiteral("BolidConfigView.object.network.bolid..tolmarc"), nullptr, nullptr,
                {}, nullptr);
            view.show();
            // Showing the empty page is handled here, outside the measured time.
            QApplication::processEvents();
            const auto start = Clock::now();
            view.setActions(actions);
            // Layout and painting that the fill has only queued belong to its cost, so the events
            // are handled before the time is taken.
            QApplication::processEvents();
            ours = qMin(ours, msSince(start));
            // Found by object name: the page's tree has to keep the name treeWidget.
            rows = view.findChild<QTreeWidget *>(QStringLiteral("treeWidget"))->topLevelItemCount();
        }
        {
            QTreeWidget tree;
            // Ten headers for the columns 0 to 9 filled below; a column added to the page belongs
            // here too, or the comparison is uneven.
            tree.setHeaderLabels({"Id", "DvrId", "Camera", "Message Code", "Message Text", "Action",
                "AddrDevice", "AddrElement", "AddrPult", "AddrPort"});
            tree.setRootIsDecorated(false);
            tree.show();
            QApplication::processEvents();
            const auto start = Clock::now();
            // Repainting is off while the rows go in and on again before the events are handled,
            // so the paint still counts.
            tree.setUpdatesEnabled(false);
            tree.clear();
            for (const QBolidActionItem &a : qAsConst(actions)) {
                // Given the tree as parent, the item appends itself as a top-level row and is
                // deleted with the tree.
                auto *item = new QTreeWidgetItem(&tree);
                item->setText(0, QString::number(a.id));
                item->setText(1, a.dvrId);
                item->setText(2, QString::number(a.camera));
                item->setText(3, a.messageCode);
                item->setText(4, texts.value(a.messageCode));
                item->setText(5, a.actionText);
                item->setText(6, a.addrDevice);
                item->setText(7, a.addrElement);
                item->setText(8, a.addrPult);
                item->setText(9, a.addrPort);
            }
            tree.setUpdatesEnabled(true);
            QApplication::processEvents();
            bare = qMin(bare, msSince(start));
        }
    }
    std::printf("bolid_actions_bench: %d actions, %d message texts, %d rows shown\n", kActions,
        kMessages, rows);
    std::printf("  page: %.3f us per action (%.2f ms)\n", ours * 1000.0 / kActions, ours);
    std::printf("  bare: %.3f us per action (%.2f ms)\n", bare * 1000.0 / kActions, bare);
    // Higher is better for the page: 3.5 ms bare against 5 ms for the page gives 0.70.
    std::printf("  ratio bare / page: %.2f (aim >= 0.7)\n", bare / ours);
    plugin->unregister();
    return 0;
}
