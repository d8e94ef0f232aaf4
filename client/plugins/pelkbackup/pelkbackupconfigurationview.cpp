/*
 * Shows one queue of the backup manager as a table, follows it through status messages and sends
 * the commands that add, remove and move tasks. getBackupStatus rebuilds the table, and each
 * successful change ends in it. Between readings, takeStatus updates single rows and asks for a
 * new reading when it meets an unknown task. Rows are found by task id through m_rows, which must
 * follow each row that moves. Statuses arriving during a reading are held back, so they never meet
 * a half-filled table.
 */
#include "client/plugins/pelkbackup/pelkbackupconfigurationview.h"

#include "client/plugins/pelkbackup/addbackuptaskdialog.h"
#include "client/shell/cmdlineinterface.h"
#include "client/shell/consolerootinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/recordercontroller.h"
#include "core/ifdevicemanager.h"
#include "core/ifmsg.h"
#include "core/ifobjectmanager.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmdwait.h"
#include "framework/msg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

const char kManagerPath[] = "object.PelkBackupManager..kiv";
const char kMoveWaitOption[] = "pelkBackup.moveWaitMs";

// A value that is no number, or is zero or negative, gives the default: "250" means 250 ms, while
// "0" and "abc" both mean kMoveWaitMs.
int moveWaitMs(const QConsoleServices &services)
{
    bool ok = false;
    const int ms
        = services.cmdLine()
              .value(QLatin1String(kMoveWaitOption), QPelkBackupConfigurationView::kMoveWaitMs)
              .toInt(&ok);
    return ok && ms > 0 ? ms : QPelkBackupConfigurationView::kMoveWaitMs;
}

// The flags leave out Qt::ItemIsEditable, so a double click cannot change a cell; the table only
// displays what the manager reports.
QTableWidgetItem *cell(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

QTableWidgetItem *number(const QString &text)
{
    QTableWidgetItem *item = cell(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

} // namespace

// Takes ownership of both settings objects and deletes them. The first reading comes last, because
// filling rows needs the table, the state texts, the manager and the recorder controller.
QPelkBackupConfigurationView::QPelkBackupConfigurationView(const QConsoleServices &services,
    const QString &, LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_moveWaitMs(moveWaitMs(services))
    , m_context(context)
    , m_callbacks(&services.taskScheduler())
{
    // 1. The form.
    setWindowTitle(tr("Backup"));
    resize(969, 630);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    layout->addLayout(top);
    m_queues = new QComboBox(this);
    m_queues->setObjectName(QStringLiteral("queueBox"));
    m_queues->addItems({tr("Queue 1"), tr("Queue 2"), tr("Queue 3")});
    top->addWidget(m_queues);
    top->addStretch(1);
    m_add = new QPushButton(QIcon(QStringLiteral(":/icons/add.png")), tr("Add task"), this);
    m_add->setObjectName(QStringLiteral("addTaskButton"));
    m_add->setToolTip(tr("Add backup task"));
    top->addWidget(m_add);
    m_remove
        = new QPushButton(QIcon(QStringLiteral(":/icons/delete.png")), tr("Remove task"), this);
    m_remove->setObjectName(QStringLiteral("removeTaskButton"));
    m_remove->setToolTip(tr("Remove backup task"));
    top->addWidget(m_remove);
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("taskTable"));
    m_table->setHorizontalHeaderLabels(
        {tr("Task Id"), tr("Name"), tr("DVR"), tr("Destination"), tr("Size"), tr("Files"),
            tr("Progress"), tr("Start time"), tr("Finish time"), tr("State"), tr("Message")});
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setShowGrid(true);
    m_table->setCornerButtonEnabled(false);
    m_table->horizontalHeader()->setDefaultSectionSize(110);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    // Hidden but needed: this column holds the task id that removing, moving and swapping rows
    // read back, and its item also carries the queue position.
    m_table->setColumnHidden(TaskIdColumn, true);
    layout->addWidget(m_table);
    setTabOrder(m_queues, m_add);
    setTabOrder(m_add, m_remove);
    setTabOrder(m_remove, m_table);
    connect(m_add, &QPushButton::clicked, this, &QPelkBackupConfigurationView::addTask);
    connect(m_remove, &QPushButton::clicked, this, &QPelkBackupConfigurationView::delTask);
    // Connected after the queue names were added. The first item added to an empty combo box
    // changes its current index, which would otherwise start a reading before the table exists.
    connect(m_queues, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &QPelkBackupConfigurationView::getBackupStatus);
    connect(m_table, &QWidget::customContextMenuRequested, this,
        &QPelkBackupConfigurationView::showContextMenu);

    // 2. The view takes part in neither.
    delete localSettings;
    delete globalSettings;

    // 3.
    m_stateTexts = QStringList {tr("Waiting ..."), tr("Running ..."), tr("Finished"), tr("Error!"),
        tr("Connection error!")};

    // 4. The backup manager and its messages.
    IfApp *app = &services.app();
    // Without an object manager or the manager object, m_manager stays empty. The page still
    // opens, and its commands then fail or are not sent.
    if (IfObjectManager *objects = app->objectManager())
        m_manager = objects->object<IfObjectProxy>(QLatin1String(kManagerPath));
    if (m_manager)
        m_callbacks.connect(
            m_manager->messageNotify(), this, &QPelkBackupConfigurationView::onMessage);

    // 5. A view opened for one recorder.
    IfDeviceManager *devices = app->deviceManager();
    // The id and the schema must both be in the context. Otherwise m_device stays empty, and the
    // add dialog offers its recorder selector.
    if (devices && context.contains(QStringLiteral("dvrId"))
        && context.contains(QStringLiteral("dvrSchema"))
        && devices->createDevice(context.value(QStringLiteral("dvrId")).toString(), m_device.slot())
        && m_device) {
        m_device->readXml(context.value(QStringLiteral("dvrSchema")).toString());
        m_device->setName(context.value(QStringLiteral("dvrName")).toString());
    }

    // 6. The recorder controller.
    m_recorders = findDvrController(app);

    // 7.
    getBackupStatus(m_queues->currentIndex());
}

QPelkBackupConfigurationView::~QPelkBackupConfigurationView()
{
    // Cleared before the members and child widgets go away, so that no status message reaches a
    // view that is being destroyed.
    m_callbacks.clear();
}

// The division drops the remainder, so anything below 1048576 bytes shows as 0 MB. 1023 MB is
// still shown in megabytes, while 1610612736 bytes are 1536 MB and appear as 1.50 GB.
QString QPelkBackupConfigurationView::sizeText(qint64 bytes)
{
    const qint64 megabytes = bytes / 1048576;
    if (megabytes < 1024)
        return tr("%1 MB").arg(megabytes);
    return tr("%1 GB").arg(double(megabytes) / 1024.0, 0, 'f', 2);
}

// Zero or less means that there is no time to show, and the cell stays blank. A moment of the
// current day is shown without its date.
QString QPelkBackupConfigurationView::timeText(qint64 msSinceEpoch)
{
    if (msSinceEpoch <= 0)
        return QString();
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
    if (moment.date() == QDate::currentDate())
        return moment.time().toString(Qt::TextDate);
    return moment.toString(Qt::TextDate);
}

// Returns null when the cell has no widget or one of another type, so callers test the result.
QProgressBar *QPelkBackupConfigurationView::progressBar(int row) const
{
    return qobject_cast<QProgressBar *>(m_table->cellWidget(row, ProgressColumn));
}

IfIoManager *QPelkBackupConfigurationView::registry() const
{
    IfApp *app = &m_services.app();
    return app->ioManager();
}

// An unknown recorder, or a console without the controller, gives an empty name, and the row is
// shown with a blank cell.
QString QPelkBackupConfigurationView::recorderName(const QString &dvrId) const
{
    if (!m_recorders || dvrId.isEmpty() || !m_recorders->containsDvr(dvrId))
        return QString();
    return m_recorders->dvrInfo(dvrId).name;
}

namespace {

// Hands the command to the manager (absent: it fails as to no object) and
// runs the command-wait dialog.
bool runOn(const QConsoleServices &services, IfObjectProxy *manager, IfCmd *command,
    QWidget *parent, const QString &failure)
{
    // Without a manager the command is finished here, before the dialog runs, so the dialog finds
    // a failed command to report and does not wait for an answer nobody will give.
    if (manager)
        manager->request(command);
    else
        command->finish(10);
    return QCmdDialog::runCommand(command, parent, &services.appLog(), failure);
}

} // namespace

void QPelkBackupConfigurationView::getBackupStatus(int queue)
{
    // Its rows answer this one too.
    if (m_reloading)
        return;
    // Set for the whole reading, because the command dialog can let other events in: a status
    // message that arrives then is queued by takeStatus, and a second call returns at once.
    m_reloading = true;
    readBackupStatus(queue);
    // Cleared before the held statuses are replayed; with the flag still set, takeStatus would
    // only queue them again.
    m_reloading = false;
    // What came while it ran: the tasks it showed take their news, those
    // it did not are another queue's.
    const QList<QPelkBackupTask> held = std::exchange(m_heldStatuses, {});
    for (const QPelkBackupTask &status : held) {
        // For a task that is shown, takeStatus goes straight to its row, so this loop cannot start
        // another reading. The others are noted, so their next message does not start one either.
        if (m_tasks.contains(status.taskId))
            takeStatus(status);
        else
            m_notShown.insert(status.taskId);
    }
}

// Empties the table and its indexes before asking, so a failed reading leaves an empty table and
// not rows of the queue chosen before.
void QPelkBackupConfigurationView::readBackupStatus(int queue)
{
    m_table->clearContents();
    m_table->setRowCount(0);
    m_tasks.clear();
    m_rows.clear();
    // The ids noted as not shown hold for one reading only: a task of another queue may belong to
    // the one read now.
    m_notShown.clear();
    // Counted before anything can fail, so readings that bring no rows are included.
    ++m_reloads;
    QIfHolder<QPelkBackupGetStatus> command = qIoCreate<QPelkBackupGetStatus>(registry());
    if (!command)
        return;
    command->requestRecord().queue = queue;
    if (!runOn(m_services, m_manager.get(), command.get(), this, tr("Unable to get backup state!")))
        return;
    // Refers into the command's response, which the holder keeps alive until the function returns;
    // setRow stores copies.
    const QList<QPelkBackupTask> &tasks = command->responseRecord().tasks;
    // The rows must exist before they are filled, because setItem does not add a row for an index
    // outside the table.
    m_table->setRowCount(tasks.size());
    for (int i = 0; i < tasks.size(); ++i)
        setRow(i, tasks.at(i));
    // Once for all rows: after every row it would take time in the square
    // of the rows, for the same widths.
    m_table->resizeColumnToContents(FilesColumn);
    m_table->resizeColumnToContents(DestinationColumn);
}

// Fills every column of the row. updateRow and swapRows rely on this and use the items without
// testing them for null, so a new column needs an item here too, unless it holds a widget like the
// progress.
void QPelkBackupConfigurationView::setRow(int row, const QPelkBackupTask &task)
{
    m_tasks.insert(task.taskId, task);
    m_rows.insert(task.taskId, row);
    QTableWidgetItem *id = cell(task.taskId);
    // The rows come in queue order: the row is the task's queue position.
    id->setData(kQueuePositionRole, row);
    m_table->setItem(row, TaskIdColumn, id);
    m_table->setItem(row, NameColumn, cell(task.name));
    m_table->setItem(row, DvrColumn, cell(recorderName(task.dvrId)));
    m_table->setItem(row, DestinationColumn, cell(task.destination));
    m_table->setItem(row, SizeColumn, number(sizeText(task.size)));
    m_table->setItem(row, FilesColumn, number(QString::number(task.files)));
    // Created without a parent: setCellWidget hands the bar to the table, which deletes it
    // together with the row.
    auto *bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setValue(task.progress);
    m_table->setCellWidget(row, ProgressColumn, bar);
    m_table->setItem(row, StartColumn, cell(timeText(task.startTime)));
    m_table->setItem(row, FinishColumn, cell(timeText(task.finishTime)));
    // A state number outside the list of texts gives an empty cell. The number itself is kept
    // under Qt::UserRole, so it remains available whatever the text says.
    QTableWidgetItem *state = cell(m_stateTexts.value(task.state));
    state->setData(Qt::UserRole, task.state);
    m_table->setItem(row, StateColumn, state);
    m_table->setItem(row, MessageColumn, cell(task.message));
}

void QPelkBackupConfigurationView::onMessage(IfUnknownObject *notification, int)
{
    const auto message = QIfHolder<IfMsgBase>::adopt(qIfCast<IfMsgBase>(notification));
    // The interface id is what makes the static_cast below valid. Other notifications of the
    // manager, and objects that are no messages, end here.
    if (!message || message->interfaceId() != IfPelkBackupTaskStatusMsg::kId)
        return;
    takeStatus(static_cast<QPelkBackupTaskStatusMsg *>(message.get())->dataRecord());
}

void QPelkBackupConfigurationView::takeStatus(const QPelkBackupTask &status)
{
    // 1. A task not shown: the queue is read again, once. A task of another
    // queue stays unknown after that; its messages are left alone until the
    // queue is read again for another reason.
    if (m_reloading) {
        // Kept in order of arrival, so that on replay the latest status of a task is the one left
        // in its row.
        m_heldStatuses.append(status);
        return;
    }
    // For an id from another queue, the first message causes one reading and, still not found, the
    // id is noted. Its second message ends at the inner test. Without that, every message of a
    // busy neighbouring queue would read this one again.
    if (!m_tasks.contains(status.taskId)) {
        if (m_notShown.contains(status.taskId))
            return;
        getBackupStatus(m_queues->currentIndex());
        // The status itself is not applied in this branch, since the rows just read take its
        // place.
        if (!m_tasks.contains(status.taskId))
            m_notShown.insert(status.taskId);
        return;
    }
    // 2.
    int row = m_rows.value(status.taskId, -1);
    // Guards the cell access in updateRow, which expects a row that exists.
    if (row < 0 || row >= m_table->rowCount())
        return;
    // 3.
    updateRow(row, status);
    // 4. A connection error goes to the bottom; the manager's order stays.
    if (status.state == QPelkBackupTask::ConnectionError)
        for (; row + 1 < m_table->rowCount(); ++row)
            swapRows(row, row + 1);
}

// Changes the existing items and does not replace them, so the id cell with its queue position
// stays as it was. Name, recorder and destination are not touched either.
void QPelkBackupConfigurationView::updateRow(int row, const QPelkBackupTask &status)
{
    m_table->item(row, SizeColumn)->setText(sizeText(status.size));
    m_table->item(row, FilesColumn)->setText(QString::number(status.files));
    m_table->item(row, MessageColumn)->setText(status.message);
    QTableWidgetItem *state = m_table->item(row, StateColumn);
    state->setText(m_stateTexts.value(status.state));
    state->setData(Qt::UserRole, status.state);
    m_table->item(row, StartColumn)->setText(timeText(status.startTime));
    m_table->item(row, FinishColumn)->setText(timeText(status.finishTime));
    if (QProgressBar *bar = progressBar(row))
        bar->setValue(status.progress);
    // A status leaves the destination as it was and the count of files only
    // grows: the files column is widened when this cell needs it. Sizing the
    // columns to all their rows on every message would measure every row's
    // text each time, which a queue of thousands cannot afford.
    widenFor(row, FilesColumn);
}

// Only ever widens. A column 40 pixels wide grows to 52 for a cell that needs 52, and stays at 40
// for one that needs 30.
void QPelkBackupConfigurationView::widenFor(int row, int column)
{
    const int needed = m_table->sizeHintForIndex(m_table->model()->index(row, column)).width();
    if (needed > m_table->columnWidth(column))
        m_table->setColumnWidth(column, needed);
}

// Exchanges two rows and keeps m_rows in step. takeStatus calls it for neighbours until the row is
// last: with A, B, C and an error in A the order becomes B, A, C and then B, C, A, so the other
// rows keep their order.
void QPelkBackupConfigurationView::swapRows(int a, int b)
{
    for (int column = 0; column < ColumnCount; ++column) {
        // The progress cell holds a widget and no item. The bars stay where they are, as the table
        // owns them, and only their values are exchanged below.
        if (column == ProgressColumn)
            continue;
        // Both items are taken out before either is set: setItem deletes an item it replaces, and
        // an item must be free of the table before it can be placed again.
        QTableWidgetItem *first = m_table->takeItem(a, column);
        QTableWidgetItem *second = m_table->takeItem(b, column);
        m_table->setItem(a, column, second);
        m_table->setItem(b, column, first);
    }
    QProgressBar *first = progressBar(a);
    QProgressBar *second = progressBar(b);
    if (first && second) {
        const int value = first->value();
        first->setValue(second->value());
        second->setValue(value);
    }
    // The id cells have already changed places, so each row now gives the id that belongs to it.
    // The queue position moved along inside the same item.
    m_rows.insert(m_table->item(a, TaskIdColumn)->text(), a);
    m_rows.insert(m_table->item(b, TaskIdColumn)->text(), b);
}

void QPelkBackupConfigurationView::addTask()
{
    // 1.
    QAddBackupTaskDialog dialog(m_services, m_context, m_device.get(), this);
    // The dialog lives on the stack and outlasts its own event loop, so the definition can still
    // be read from it after it closes.
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    // 2.
    QIfHolder<QPelkBackupAddTask> command = qIoCreate<QPelkBackupAddTask>(registry());
    if (!command)
        return;
    QPelkBackupTask task = dialog.task();
    // 3.
    if (m_device)
        task.dvrId = m_device->id();
    // 4. and 5. The recorder's backup connection.
    if (!m_recorders)
        return;
    const QDvrConnectInfo connection
        = m_recorders->connectInfo(task.dvrId, IfDvrController::Backup);
    // Without an address for the recorder's backup connection nothing is sent, and the table stays
    // as it is.
    if (connection.address.isEmpty())
        return;
    // The connection details must be in the task before setDefinition hands it to the command.
    task.address = connection.address;
    task.port = connection.port;
    task.login = connection.login;
    task.password = connection.password;
    // 6.
    command->requestRecord().queue = m_queues->currentIndex();
    command->requestRecord().setDefinition(task);
    if (runOn(m_services, m_manager.get(), command.get(), this, tr("Unable to add task!")))
        getBackupStatus(m_queues->currentIndex());
}

void QPelkBackupConfigurationView::delTask()
{
    // Any answer other than OK, closing the box included, leaves the queue untouched.
    if (QPrompt::question(this, tr("Backup"),
            tr("Are you sure you want to remove this task from the list ? Backup files will "
               "remain on disk."),
            QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    const int row = m_table->currentRow();
    // The current row is -1 when no row is current. The row is looked up after the question,
    // because a status arriving while the box is open can rebuild the table.
    if (row < 0 || !m_table->item(row, TaskIdColumn))
        return;
    QIfHolder<QPelkBackupDelTask> command = qIoCreate<QPelkBackupDelTask>(registry());
    if (!command)
        return;
    command->requestRecord().queue = m_queues->currentIndex();
    command->requestRecord().taskId = m_table->item(row, TaskIdColumn)->text();
    // Read again only after success; after a failure the rows are left standing.
    if (runOn(m_services, m_manager.get(), command.get(), this, tr("Unable to remove task!")))
        getBackupStatus(m_queues->currentIndex());
}

void QPelkBackupConfigurationView::moveUp()
{
    move(-1);
}

void QPelkBackupConfigurationView::moveDown()
{
    move(1);
}

// Moves the current task by one place, with -1 for up and 1 for down. The row is checked first,
// then the place in the queue, as the two can differ.
void QPelkBackupConfigurationView::move(int by)
{
    const int row = m_table->currentRow();
    const int count = m_table->rowCount();
    if (row < 0 || row + by < 0 || row + by >= count || !m_table->item(row, TaskIdColumn))
        return;
    // The task's place in the manager's queue, which differs from the row
    // once a row with a connection error was put last.
    QTableWidgetItem *id = m_table->item(row, TaskIdColumn);
    // Say the task at position 1 of four failed to connect and was put last, so the rows hold
    // positions 0, 2, 3, 1. Moving row 2 up then sends position 2, counted from its position 3,
    // and not row 1.
    const int position = id->data(kQueuePositionRole).toInt() + by;
    // In the same example, moving row 2 down passes the row check, since a row lies below it, but
    // asks for position 4 of four and stops here.
    if (position < 0 || position >= count)
        return;
    QIfHolder<QPelkBackupMoveTask> command = qIoCreate<QPelkBackupMoveTask>(registry());
    if (!command || !m_manager)
        return;
    command->requestRecord().taskId = id->text();
    command->requestRecord().queue = m_queues->currentIndex();
    command->requestRecord().position = position;
    m_manager->request(command.get());
    // Waits without the command dialog, for m_moveWaitMs at most. A timeout or a failure leaves
    // the table and the selection alone and shows no box.
    if (!waitForCmd(command.get(), nullptr, m_moveWaitMs) || !command->isSucceeded())
        return;
    // This deletes all items of the table, so id must not be used below; the position was copied
    // into an integer before.
    getBackupStatus(m_queues->currentIndex());
    // After the reading the rows are in queue order again, so the position serves as a row. It is
    // limited to the last row in case the queue has become shorter, and an empty table gives -1,
    // which the next line turns into 0.
    const int select = std::min(position, m_table->rowCount() - 1);
    m_table->selectRow(select > 0 ? select : 0);
}

void QPelkBackupConfigurationView::showContextMenu(const QPoint &pos)
{
    QTableWidgetItem *item = m_table->itemAt(pos);
    // A click beside the rows finds no item, and no menu opens.
    if (!item)
        return;
    QTableWidgetItem *destination = m_table->item(item->row(), DestinationColumn);
    // The folder is copied as text before the menu opens: a status arriving meanwhile can rebuild
    // the table and delete the item.
    const QString folder = destination ? destination->text() : QString();
    IconManagerInterface *icons = &m_services.icons();
    const auto icon = [icons](const char *name) { return icons->icon(QLatin1String(name)); };
    QMenu menu;
    QAction *play = menu.addAction(icon("play"), tr("Play ..."));
    play->setObjectName(QStringLiteral("playAction"));
    QAction *open = menu.addAction(icon("folder"), tr("Open destination folder ..."));
    open->setObjectName(QStringLiteral("openFolderAction"));
    menu.addSeparator();
    QAction *up = menu.addAction(icon("up"), tr("Move up"));
    up->setObjectName(QStringLiteral("moveUpAction"));
    QAction *down = menu.addAction(icon("down"), tr("Move down"));
    down->setObjectName(QStringLiteral("moveDownAction"));
    // The position is relative to the table's viewport, hence the mapping from there. A dismissed
    // menu gives no action, and none of the branches below is taken.
    QAction *chosen = QPopupRunner::execMenu(&menu, m_table->viewport()->mapToGlobal(pos));
    if (chosen == play)
        playFolder(folder);
    else if (chosen == open)
        openFolder(folder);
    else if (chosen == up)
        moveUp();
    else if (chosen == down)
        moveDown();
}

void QPelkBackupConfigurationView::playFolder(const QString &folder)
{
    // The player is looked for under the console's program folder; if it does not start, the
    // operator is told in a box.
    if (!startKivPlayer(folder, m_services.root().programFolder()))
        QPrompt::critical(this, tr("Error"),
            tr("Can't run player! Make sure application is installed correctly."));
}

void QPelkBackupConfigurationView::openFolder(const QString &folder)
{
    // The folder comes from the backup manager: only an existing folder is
    // handed to the desktop.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
