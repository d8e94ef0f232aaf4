// The "Backup" page with 2,000 tasks in the queue shown and the backup
// manager's status messages arriving at 200 a second: each message published
// on the manager's object, delivered to the GUI thread and applied to its
// row, which the page finds through its id-to-row table. Against it, a bare
// loop updating the same cells of a table of the same shape by a row known
// beforehand (widening the files column as the page does), and, for
// comparison, the same loop finding the row with findItems over all cells.
//
// Printed: CPU time per message on each path, the ratio of the bare loop's
// time to the page's (the aim is 0.5 or more), and the reloads that 200
// messages of a task of another queue cause (the aim is one).

#include "client/plugins/pelkbackup/pelkbackupconfigurationview.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifmsg.h"
#include "framework/cmd.h"
#include "messages/pelkbackup_messages/pelkbackupmessages.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/media/servedobject.h"

#include <QApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QTableWidget>

#include <time.h>

#include <cstdio>
#include <memory>
#include <random>

namespace {

constexpr int kTasks = 2000;
constexpr int kPerSecond = 200;
constexpr int kSeconds = 10;
const QString kManager = QStringLiteral("object.PelkBackupManager..kiv");

double cpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

QPelkBackupTask task(int n)
{
    QPelkBackupTask t;
    t.taskId = QStringLiteral("backupTask%1").arg(n, 32, 10, QLatin1Char('0'));
    t.name = QStringLiteral("Night copy %1").arg(n);
    t.destination = QStringLiteral("/srv/backup/night/%1").arg(n);
    t.channels = {0, 2};
    t.state = n == 0 ? 1 : 0;
    return t;
}

void answer(IfMsgBase *item)
{
    auto *command = static_cast<IfCmd *>(item);
    if (item->interfaceId() != IfPelkBackupGetStatus::kId) {
        command->setResult(false);
        return;
    }
    auto *get = static_cast<QPelkBackupGetStatus *>(item);
    if (get->requestRecord().queue == 0)
        for (int n = 0; n < kTasks; ++n)
            get->responseRecord().tasks.append(task(n));
    command->setResult(true);
}

QPelkBackupTask status(int n, int step)
{
    QPelkBackupTask s = task(n);
    s.state = 1;
    s.progress = step % 101;
    s.size = qint64(step) * 1048576 * 3;
    s.files = step;
    s.startTime = 1767225600000;
    s.message = QStringLiteral("Copying part %1").arg(step);
    return s;
}

// The bare reference: the same columns and cells, rows known.
void fillBare(QTableWidget &table)
{
    table.setColumnCount(11);
    table.setRowCount(kTasks);
    for (int row = 0; row < kTasks; ++row) {
        const QPelkBackupTask t = task(row);
        const QStringList texts {t.taskId, t.name, QString(), t.destination, "0 MB", "0", QString(),
            QString(), QString(), "Waiting ...", QString()};
        for (int column = 0; column < 11; ++column)
            if (column != 6)
                table.setItem(row, column, new QTableWidgetItem(texts.at(column)));
        auto *bar = new QProgressBar;
        bar->setRange(0, 100);
        table.setCellWidget(row, 6, bar);
    }
    table.setColumnHidden(0, true);
}

void updateBare(QTableWidget &table, int row, const QPelkBackupTask &s)
{
    using View = QPelkBackupConfigurationView;
    table.item(row, 4)->setText(View::sizeText(s.size));
    table.item(row, 5)->setText(QString::number(s.files));
    table.item(row, 10)->setText(s.message);
    table.item(row, 9)->setText(QStringLiteral("Running ..."));
    table.item(row, 9)->setData(Qt::UserRole, s.state);
    table.item(row, 7)->setText(View::timeText(s.startTime));
    table.item(row, 8)->setText(View::timeText(s.finishTime));
    static_cast<QProgressBar *>(table.cellWidget(row, 6))->setValue(s.progress);
    const int needed = table.sizeHintForIndex(table.model()->index(row, 5)).width();
    if (needed > table.columnWidth(5))
        table.setColumnWidth(5, needed);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    auto shell = std::make_unique<tolmarc::test::KivFixture>();
    IfApp *app = &shell->app();
    // The bench stands in for the backup manager.
    registerPelkBackupMessages(app->ioManager());
    tolmarc::test::ServedObject manager(app, kManager, &answer);
    auto view = std::make_unique<QPelkBackupConfigurationView>(
        shell->services(), QStringLiteral("PelkBackupConfig"), nullptr, nullptr, QVariantHash());
    view->resize(1200, 700);
    view->show();
    if (view->table()->rowCount() != kTasks) {
        std::fprintf(stderr, "the page shows %d tasks\n", view->table()->rowCount());
        return 1;
    }
    QTableWidget bare;
    fillBare(bare);
    bare.horizontalHeader()->setDefaultSectionSize(110);
    bare.resize(view->table()->size());
    bare.show();
    QCoreApplication::processEvents();

    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, kTasks - 1);
    std::vector<int> order(kPerSecond * kSeconds);
    for (int &n : order)
        n = pick(random);

    // The page: published, delivered, applied; one second's messages, then
    // the event loop, ten times.
    double start = cpuNs();
    for (int second = 0; second < kSeconds; ++second) {
        for (int i = 0; i < kPerSecond; ++i) {
            const int step = second * kPerSecond + i;
            QIfHolder<QPelkBackupTaskStatusMsg> message
                = qIoCreate<QPelkBackupTaskStatusMsg>(app->ioManager());
            message->dataRecord() = status(order[step], step);
            manager.publish(message.get());
        }
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const double pageNs = (cpuNs() - start) / order.size();
    const int last = order.back();
    if (view->progressBar(view->rowOf(task(last).taskId))->value() != int((order.size() - 1) % 101))
        std::fprintf(stderr, "the last message did not arrive\n");

    // The bare loop with the rows known.
    start = cpuNs();
    for (size_t step = 0; step < order.size(); ++step) {
        updateBare(bare, order[step], status(order[step], int(step)));
        if ((step + 1) % kPerSecond == 0)
            QCoreApplication::processEvents();
    }
    const double bareNs = (cpuNs() - start) / order.size();

    // The row found with findItems over every cell (a tenth of the
    // messages, it is slow).
    const size_t sampled = order.size() / 10;
    start = cpuNs();
    for (size_t step = 0; step < sampled; ++step) {
        const QPelkBackupTask s = status(order[step], int(step));
        int row = -1;
        for (QTableWidgetItem *item : bare.findItems(s.taskId, Qt::MatchExactly))
            if (item->column() == 0)
                row = item->row();
        updateBare(bare, row, s);
    }
    const double findNs = (cpuNs() - start) / sampled;

    // No reload storm: a running task of another queue.
    const int reloads = view->reloads();
    for (int i = 0; i < kPerSecond; ++i) {
        QIfHolder<QPelkBackupTaskStatusMsg> message
            = qIoCreate<QPelkBackupTaskStatusMsg>(app->ioManager());
        message->dataRecord() = status(kTasks + 1, i);
        manager.publish(message.get());
        QCoreApplication::processEvents();
    }

    std::printf("tasks shown %d, messages %zu (%d a second)\n", kTasks, order.size(), kPerSecond);
    std::printf("page: %.1f us per message (published, delivered, applied)\n", pageNs / 1000);
    std::printf("bare loop, rows known: %.1f us per update\n", bareNs / 1000);
    std::printf("bare loop, rows found by findItems: %.1f us per update\n", findNs / 1000);
    std::printf("ratio bare / page: %.2f (aim >= 0.5)\n", bareNs / pageNs);
    std::printf(
        "CPU share at %d messages a second: %.1f%%\n", kPerSecond, pageNs * kPerSecond / 1e7);
    std::printf("reloads for %d messages of another queue's task: %d (aim 1)\n", kPerSecond,
        view->reloads() - reloads);
    view.reset();
    return 0;
}
