// The recorder tree page with 5,000 Active recorders in 100 groups, each with
// a report, beside bare QTreeWidgets doing the same work:
// - a reload (tree from the XML, every row's record and report parsed, the
//   column widths) against a bare tree filled with the same texts and sized
//   the same way;
// - 50 DvrChanged in one pass of the event loop (the rate of 50 a second
//   meets at most one change per pass): rows refilled, the widths adjusted
//   once, against a bare loop setting the same rows and sizing once; the
//   widths afterwards are those of a full sizing;
// - a state tick over the 5,000 leaves with 500 states changed, the rows
//   found through the id hash, against a bare loop setting the same cells;
// - the resident memory per 1,000 rows.
// Printed: CPU times, ratios (bare / ours, aim >= 0.5) and the memory.

#include "client/plugins/dvrs/dvrtreeview.h"
#include "client/plugins/dvrs/kivplugindvrs.h"
#include "client/shell/iconmanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "framework/cmd.h"
#include "messages/pelk_messages/pelkmessages.h"
#include "tests/support/client/widgets/recorderstore.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include "bench/residentmemory.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

using namespace tolmarc::test;

namespace {

// 100 groups of 50 give 5,000 recorders. Recorder i sits in group i / kPerGroup, and the row
// arithmetic further down relies on that order. The state ticks step through the recorders by 10,
// so kChanged may be at most kRecorders / 10 if a tick is to touch a row no more than once.
constexpr int kGroups = 100;
constexpr int kPerGroup = 50;
constexpr int kRecorders = kGroups * kPerGroup;
constexpr int kChanged = 500;

// std::clock counts the processor time of the whole process, so time spent waiting is left out and
// work on other threads is counted in.
double cpuMs(std::clock_t start)
{
    return 1000.0 * double(std::clock() - start) / CLOCKS_PER_SEC;
}

// The number is padded with zeros to 32 digits. The tree, the records, the served states and the
// change calls take their ids from here, so they match by construction.
QString idOf(int i)
{
    return QStringLiteral("pelk.%1").arg(i, 32, 10, QLatin1Char('0'));
}

QDvrInfo recorderOf(int i)
{
    QDvrInfo dvr;
    dvr.dvrId = idOf(i);
    dvr.name = QStringLiteral("Recorder %1").arg(i);
    dvr.description = QStringLiteral("Site %1, floor %2").arg(i / kPerGroup).arg(i % 7);
    dvr.address = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256);
    dvr.port = 9000 + i % 100;
    dvr.backupPort = 4000;
    dvr.type = 0;
    dvr.reportInterval = 60;
    // The values vary with i so that the rows do not all show the same texts; recordUsed stays
    // within 0 to 99.
    dvr.lastReportData = QStringLiteral("<report appUptime=\"%1\" sysUptime=\"%2\" "
                                        "recordTime=\"%3\" recordSize=\"%4\" recordUsed=\"%5\"/>")
                             .arg(125 + i)
                             .arg(1500 + i)
                             .arg(59 + i % 1000)
                             .arg(1536 + i)
                             .arg(i % 100);
    return dvr;
}

QString treeXml()
{
    QString xml = QStringLiteral("<item text=\"DVRs\" object=\"group.root\" icon=\"folder\" "
                                 "group=\"1\">");
    for (int g = 0; g < kGroups; ++g) {
        // One arg call fills both places of %1, so group 7 becomes "Group 7" with the object
        // "group.g7".
        xml += QStringLiteral("<item text=\"Group %1\" object=\"group.g%1\" icon=\"folder\" "
                              "group=\"1\">")
                   .arg(g);
        for (int r = 0; r < kPerGroup; ++r) {
            // Numbers run on from group to group: g = 2 and r = 20 give recorder 120. Recorders
            // therefore appear in the tree in the order of their numbers.
            const int i = g * kPerGroup + r;
            xml += QStringLiteral("<item text=\"Recorder %1\" object=\"%2\" icon=\"pelk\"/>")
                       .arg(i)
                       .arg(idOf(i));
        }
        xml += QStringLiteral("</item>");
    }
    return xml + QStringLiteral("</item>");
}

// The texts of the page's rows, to fill the bare trees with.
std::vector<QStringList> rowTexts(QDvrTreeView &view)
{
    std::vector<QStringList> rows;
    // The iterator goes depth first: row 0 is the root, row 1 the first group, rows 2 to 51 its
    // recorders, row 52 the next group. Both bare loops that use these texts count on this order.
    for (QTreeWidgetItemIterator it(view.treeWidget()); *it; ++it) {
        QStringList texts;
        for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
            texts.append((*it)->text(c));
        rows.push_back(texts);
    }
    return rows;
}

// The 15 pixels are added to the width just fitted, so calling this again for the same texts does
// not make the columns grow.
void sizeColumns(QTreeWidget &tree)
{
    for (int c = 0; c < tree.columnCount(); ++c) {
        tree.resizeColumnToContents(c);
        tree.setColumnWidth(c, tree.columnWidth(c) + 15);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Qt reads the platform name when the application object is built, so this has to come first.
    // It replaces a value already set in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    KivFixture kiv;
    registerPelkMessages(kiv.app().ioManager());
    RecorderStore store(kiv.app());
    QList<QDvrInfo> records;
    for (int i = 0; i < kRecorders; ++i)
        records.append(recorderOf(i));
    store.set(treeXml(), records);
    // Without the loaded list there would be no rows to measure, so the run ends with exit code 1
    // rather than printing figures.
    if (!store.follow()) {
        std::printf("the recorder controller did not load the list\n");
        return 1;
    }
    // States: all connected, then kChanged of them flipping on every tick.
    std::mutex mutex;
    // Two parallel lists: states[i] belongs to ids[i]. The handler below holds references to them
    // and to the mutex, which is why they are declared before the served object and outlive it.
    QStringList ids;
    QStringList states;
    for (int i = 0; i < kRecorders; ++i) {
        ids.append(idOf(i));
        states.append(QStringLiteral("Connected"));
    }
    ServedObject connections(
        &kiv.app(), QStringLiteral("object.PelkConnectionManager..kiv"), [&](IfMsgBase *message) {
            auto *command = static_cast<IfCmd *>(message);
            if (message->interfaceId() == IfPelkGetServerStates2::kId) {
                // The tick loop flips states under the same mutex, so an answer carries the states
                // from before a tick or after it, not a mixture.
                std::lock_guard<std::mutex> lock(mutex);
                qCmdResponse<QPelkGetServerStates2>(command)->ids = ids;
                qCmdResponse<QPelkGetServerStates2>(command)->serverStates = states;
            }
            // Every message is finished with 1, also those of another interface, which get no data
            // filled in.
            command->finish(1);
        });
    auto *plugin = new QKivPluginDvrs(&kiv.shell());
    plugin->initialize(QString(), &kiv.shell());

    // Taken when the records are loaded and the plugin is initialised, so the difference to the
    // later reading covers the page and not the store.
    const qint64 before = residentKb();
    std::unique_ptr<QDvrTreeView> view(qobject_cast<QDvrTreeView *>(
        kiv.shell().viewManager()->createView(nullptr, "DvrTreeView", nullptr, nullptr, {})));
    // The cast gives null when no view was made or it is of another type, so that is tested before
    // the tree is touched. The one top-level row expected is the root "DVRs".
    if (!view || view->treeWidget()->topLevelItemCount() != 1) {
        std::printf("no recorder tree page\n");
        return 1;
    }
    // Work the page has queued runs here, so it counts in the memory reading and does not fall
    // into the first timed reload.
    QCoreApplication::processEvents();
    const qint64 after = residentKb();

    // Reloads: the page's and a bare tree's, in turn round by round (each
    // first in every other round), medians compared, so that a change of the
    // machine's load falls on both.
    const std::vector<QStringList> texts = rowTexts(*view);
    // Set up as the page's tree is: rows of one height.
    QTreeWidget bare;
    bare.setUniformRowHeights(true);
    bare.setColumnCount(QDvrTreeView::ColumnCount);
    IconManagerInterface *icons = kiv.shell().iconManager();
    // Builds the same shape from the saved texts. clear() deletes the old items, so pointers to
    // them do not survive another call.
    const auto bareReload = [&] {
        bare.clear();
        auto *root = new QTreeWidgetItem(&bare);
        root->setText(0, texts[0].at(0));
        root->setIcon(0, icons->icon(QStringLiteral("folder"), 0));
        // Row 0 was the root. The counter moves on by one for a group and for a recorder alike, so
        // it keeps step with the depth-first order of texts and ends at 5,101.
        size_t row = 1;
        for (int g = 0; g < kGroups; ++g) {
            auto *group = new QTreeWidgetItem(root);
            group->setText(0, texts[row++].at(0));
            group->setIcon(0, icons->icon(QStringLiteral("folder"), 0));
            for (int k = 0; k < kPerGroup; ++k) {
                auto *item = new QTreeWidgetItem(group);
                item->setIcon(0, icons->icon(QStringLiteral("pelk"), 0));
                const QStringList &line = texts[row++];
                for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
                    item->setText(c, line.at(c));
            }
        }
        // Rows below a collapsed group do not count when a column is fitted to its contents, so
        // the tree is expanded before the sizing.
        bare.expandAll();
        sizeColumns(bare);
    };
    // An odd number has a true middle value: after sorting 21 times, the median is the one at
    // index 10.
    constexpr int kReloadRounds = 21;
    std::vector<double> ours, bareMs;
    const auto timed = [](auto &&reload, std::vector<double> &into) {
        const std::clock_t start = std::clock();
        reload();
        into.push_back(cpuMs(start));
    };
    for (int r = 0; r < kReloadRounds; ++r) {
        if (r % 2) {
            timed([&] { view->reloadTree(); }, ours);
            timed(bareReload, bareMs);
        } else {
            timed(bareReload, bareMs);
            timed([&] { view->reloadTree(); }, ours);
        }
    }
    // The list comes by value, so sorting it leaves the caller's times in the order of the rounds.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double reloadOurs = median(ours);
    const double reloadBare = median(bareMs);
    std::printf("reload of %d recorders in %d groups (%d rounds in turn, medians): ours %.1f ms, "
                "bare QTreeWidget %.1f ms, ratio %.2f (aim >= 0.5)\n",
        kRecorders, kGroups, kReloadRounds, reloadOurs, reloadBare, reloadBare / reloadOurs);

    std::clock_t start;

    // 50 DvrChanged in one pass.
    QList<int> widths;
    // Kept after the last full reload, to compare with the widths after the changes. The records
    // stay the same in between, so the widths should too; a difference is printed but does not
    // fail the run.
    for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
        widths.append(view->treeWidget()->columnWidth(c));
    constexpr int kChanges = 50;
    constexpr int kPasses = 5;
    start = std::clock();
    for (int p = 0; p < kPasses; ++p) {
        // Takes every third recorder and goes on where the last pass stopped: p = 2 and i = 10
        // give (100 + 10) * 3 = 330. The five passes reach 747 at most, so they refill 250
        // different rows.
        for (int i = 0; i < kChanges; ++i)
            view->onDvrChanged(idOf((p * kChanges + i) * 3 % kRecorders));
        // Inside the timed part, because the width adjustment that follows a burst of changes is
        // done from the event loop.
        QCoreApplication::processEvents();
    }
    const double changesOurs = cpuMs(start) / kPasses;
    bool sameWidths = true;
    for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
        sameWidths = sameWidths && widths.at(c) == view->treeWidget()->columnWidth(c);
    std::vector<QTreeWidgetItem *> leaves;
    // Collected after the last bare reload, which would have deleted the items. The root and the
    // groups have children, so just the recorders remain, and leaves[n] is recorder n.
    for (QTreeWidgetItemIterator it(&bare); *it; ++it)
        if ((*it)->childCount() == 0)
            leaves.push_back(*it);
    start = std::clock();
    for (int p = 0; p < kPasses; ++p) {
        for (int i = 0; i < kChanges; ++i) {
            const int n = (p * kChanges + i) * 3 % kRecorders;
            QTreeWidgetItem *item = leaves[size_t(n)];
            // Skips the root, the group rows up to and including the recorder's own, and the
            // recorders before it: n = 120 gives 2 + 2 + 120 = 124.
            const QStringList &line = texts[size_t(2 + n / kPerGroup + n)];
            for (int c = 1; c < QDvrTreeView::ColumnCount; ++c)
                item->setText(c, line.at(c));
        }
        sizeColumns(bare);
        QCoreApplication::processEvents();
    }
    const double changesBare = cpuMs(start) / kPasses;
    std::printf("%d DvrChanged in one pass, widths once: ours %.2f ms, bare QTreeWidget %.2f "
                "ms, ratio %.2f (aim >= 0.5); widths %s\n",
        kChanges, changesOurs, changesBare, changesBare / changesOurs,
        sameWidths ? "unchanged" : "CHANGED");

    // State ticks: the first one sets every state, then kChanged flip.
    view->pollStates();
    // An answer is shown by the call after the one that asked, so two calls are needed here.
    // Setting all 5,000 states for the first time thus stays out of the tick times.
    view->pollStates();
    constexpr int kTicks = 20;
    double tickOurs = 0;
    for (int t = 0; t < kTicks; ++t) {
        {
            // The block ends the lock before pollStates is called. The handler that answers takes
            // the same mutex, and holding it across the call could block for good.
            std::lock_guard<std::mutex> lock(mutex);
            for (int i = 0; i < kChanged; ++i) {
                // t = 3 and i = 400 give 5,500 % 5,000 = 500. The numbers are always the 500
                // multiples of 10, so the same rows go to "Lost" in one tick and back in the next.
                const int n = (t * kChanged + i * 10) % kRecorders;
                states[n] = states[n] == QLatin1String("Connected") ? QStringLiteral("Lost")
                                                                    : QStringLiteral("Connected");
            }
        }
        view->pollStates(); // asks with the new states
        start = std::clock();
        view->pollStates(); // shows them
        tickOurs += cpuMs(start);
    }
    tickOurs /= kTicks;
    QStringList bareStates;
    for (int i = 0; i < kRecorders; ++i)
        bareStates.append(QStringLiteral("Connected"));
    // Fetched once before the clock starts, so the bare loop pays for setting icons but not for
    // looking them up.
    const QIcon green = icons->icon(QStringLiteral("circle_green"), 0);
    const QIcon red = icons->icon(QStringLiteral("circle_red"), 0);
    const auto setState = [&](QTreeWidgetItem *item, const QString &state) {
        item->setText(QDvrTreeView::StateColumn, state);
        const bool connected = state == QLatin1String("Connected");
        item->setIcon(QDvrTreeView::StateColumn, connected ? green : red);
        if (connected)
            for (int c = 0; c < QDvrTreeView::ColumnCount; ++c)
                item->setToolTip(c, QString());
    };
    // Gives the leaves their first state untimed; otherwise the first tick would find all 5,000
    // rows different instead of 500.
    for (QTreeWidgetItem *item : leaves)
        setState(item, QStringLiteral("Connected"));
    double tickBare = 0;
    for (int t = 0; t < kTicks; ++t) {
        // The same rows flip as in the ticks above, before the clock starts.
        for (int i = 0; i < kChanged; ++i) {
            const int n = (t * kChanged + i * 10) % kRecorders;
            bareStates[n] = bareStates[n] == QLatin1String("Connected")
                ? QStringLiteral("Lost")
                : QStringLiteral("Connected");
        }
        start = std::clock();
        for (int n = 0; n < kRecorders; ++n) {
            QTreeWidgetItem *item = leaves[size_t(n)];
            // All 5,000 texts are compared but just the 500 that differ are written, which keeps
            // the bare tick from rewriting unchanged cells.
            if (item->text(QDvrTreeView::StateColumn) != bareStates.at(n))
                setState(item, bareStates.at(n));
        }
        tickBare += cpuMs(start);
    }
    tickBare /= kTicks;
    std::printf("state tick over %d leaves, %d changed: ours %.2f ms, bare loop %.2f ms, ratio "
                "%.2f (aim >= 0.5)\n",
        kRecorders, kChanged, tickOurs, tickBare, tickBare / tickOurs);
    // The divisor counts recorders, not the 101 rows of root and groups: growth of 20,000 KiB
    // would print as 4,000.
    std::printf("resident memory of the page: %.0f KiB per 1,000 rows\n",
        double(after - before) * 1000.0 / kRecorders);
    // The page is destroyed while the shell and the served object it works with still exist.
    view.reset();
    return 0;
}
