/*
 * Shows and changes the storage of a local archive by sending commands to engine objects through
 * proxies. Opening, closing and editing paths end in sendOperation, which does not wait for the
 * result but marks the view busy. Only pollStatus can clear that mark, and the step from busy to
 * idle is what reloads the paths, sizes and channels. Modal waits and prompts are counted in
 * m_waits, and timer ticks are dropped while the count is above zero. The line edit and the table
 * are the only copy of the configuration here, so the slots read paths and sizes back from them.
 */
#include "client/plugins/archive/archivestorageview.h"

#include "client/plugins/archive/localarchiveview.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/settingsinterface.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmltreewidget.h"
#include "core/objectpath.h"
#include "messages/localarchive_messages/localarchivemessages.h"

#include <QCursor>
#include <QDateTime>
#include <QDomDocument>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Milliseconds between ticks. A single status request may take longer than this, up to
// kStatusWaitMs.
constexpr int kPollMs = 1000;

// The parent owns the button. The name becomes its object name, by which findChild can reach it,
// so it should stay unique within the view.
QToolButton *toolButton(const QString &text, const char *icon, const char *name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

} // namespace

QArchiveStorageView::QArchiveStorageView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_callbacks(&services.taskScheduler())
{
    using namespace QLocalArchiveView;

    // 1. The form.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption(tr("General configuration"), this, 12, "generalCaption"));
    layout->addWidget(new QLabel(
        tr("Archive index directory ( select empty directory to create a new archive ) :"), this));
    auto *indexRow = new QHBoxLayout;
    m_indexEdit = new QLineEdit(this);
    m_indexEdit->setObjectName(QStringLiteral("indexEdit"));
    m_indexEdit->setReadOnly(true);
    indexRow->addWidget(m_indexEdit);
    m_operation = new QPushButton(tr("Open ..."), this);
    m_operation->setObjectName(QStringLiteral("operationButton"));
    indexRow->addWidget(m_operation);
    layout->addLayout(indexRow);
    m_status = new QPlainTextEdit(this);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_status->setReadOnly(true);
    m_status->setMaximumHeight(100);
    layout->addWidget(m_status);
    m_cancel = new QPushButton(QIcon(QStringLiteral(":/icons/cancel.png")), tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *cancelRow = new QHBoxLayout;
    cancelRow->addWidget(m_cancel);
    cancelRow->addStretch();
    layout->addLayout(cancelRow);
    layout->addWidget(caption(tr("Archive data paths"), this, 12, "pathsCaption"));
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("pathTable"));
    m_table->setHorizontalHeaderLabels({tr("Path"), tr("Size [MB]")});
    // The slots act on the current row alone, so selection is limited to one whole row.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(true);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setMinimumWidth(500);
    m_table->setMaximumHeight(150);
    // Cells are never edited in place: a size changes only through changeSize, which sends it to
    // the engine, and the table is refilled from the engine's answer.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_table);
    auto *tools = new QHBoxLayout;
    m_add = toolButton(tr("Add a new path"), ":/icons/add.png", "addButton", this);
    m_delete = toolButton(tr("Delete selected path"), ":/icons/delete.png", "deleteButton", this);
    m_size = toolButton(tr("Change size"), ":/icons/database_config.png", "sizeButton", this);
    tools->addWidget(m_add);
    tools->addWidget(m_delete);
    tools->addWidget(m_size);
    tools->addStretch();
    layout->addLayout(tools);
    layout->addWidget(caption(tr("Recorded channels"), this, 12, "channelsCaption"));
    m_tree = new QXmlTreeWidget(this, &services.icons());
    m_tree->setObjectName(QStringLiteral("channelTree"));
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree);
    auto *hint = new QHBoxLayout;
    auto *infoIcon = new QLabel(this);
    infoIcon->setPixmap(QPixmap(QStringLiteral(":/icons/info.png")).scaled(16, 16));
    hint->addWidget(infoIcon);
    auto *hintText = new QLabel(tr("Right button click shows context menu for the selected "
                                   "camera. To add a new camera go to camera configuration panel."),
        this);
    hintText->setWordWrap(true);
    hint->addWidget(hintText, 1);
    layout->addLayout(hint);
    m_table->setColumnWidth(0, 400);
    setObjectName(QStringLiteral("ArchiveStorageView"));
    // The view keeps no settings.
    delete localSettings;
    // Both settings objects belong to the view from the call on, so a caller must not use them
    // after construction. Deleting a null pointer does nothing, so either may be null.
    delete globalSettings;

    connect(m_operation, &QPushButton::clicked, this, &QArchiveStorageView::open);
    connect(m_cancel, &QPushButton::clicked, this, &QArchiveStorageView::cancelOperation);
    connect(m_add, &QToolButton::clicked, this, &QArchiveStorageView::addPath);
    connect(m_delete, &QToolButton::clicked, this, &QArchiveStorageView::delPath);
    connect(m_size, &QToolButton::clicked, this, &QArchiveStorageView::changeSize);
    connect(
        m_tree, &QXmlTreeWidget::itemRightClicked, this, &QArchiveStorageView::channelRightClicked);

    // 2. The connection: the owner of the object path after the first ".".
    const int dot = name.indexOf(QLatin1Char('.'));
    // Only the first dot splits the name, since the object path has dots of its own:
    // "ArchiveStorageView.object.cam.a" has its first dot at index 18, and mid(19) gives
    // "object.cam.a". A name without a dot gives an empty connection.
    const QString connection
        = dot < 0 ? QString() : QObjectPath::fromString(name.mid(dot + 1)).ownerName;
    m_storagePath = localArchiveStorageObjectName(connection);
    m_statusPath = localArchiveStatusObjectName(connection);

    // 3. and 4. The objects, and the storage object's messages on this thread.
    m_storage = objectProxy(services, m_storagePath);
    m_statusObject = objectProxy(services, m_statusPath);
    // The proxy is null without an object manager. The view then gets no change messages, and
    // every later use of m_storage has to cope with null.
    if (m_storage)
        m_callbacks.connect(
            m_storage->messageNotify(), this, &QArchiveStorageView::onStorageMessage);

    // 5. Busy until the engine says otherwise.
    setBusy(true);
    // Must come after the whole form is built, because setBusy and the poll touch its widgets. If
    // the engine answers that it is idle, this call already loads the configuration and channels,
    // before the constructor returns.
    pollStatus();
    m_timerId = startTimer(kPollMs);
}

QArchiveStorageView::~QArchiveStorageView()
{
    // The child widgets are destroyed later, by the QWidget base class. A message delivered in
    // between would reach reloadChannels on a view that is half gone, so delivery is stopped
    // first.
    m_callbacks.clear();
}

void QArchiveStorageView::timerEvent(QTimerEvent *event)
{
    // Timers other than the view's own go to the base class.
    if (event->timerId() != m_timerId)
        return QWidget::timerEvent(event);
    // A tick while the view waits for one of its commands would start a
    // poll inside that command's loop: skip it, the next tick polls.
    if (isVisible() && m_waits == 0)
        pollStatus();
}

// Acts on changes only. Polls report idle again and again, and without the early return each of
// them would reload the configuration and reset the table and its selection.
void QArchiveStorageView::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // Runs before the reload, so it still judges by the old index path; pollStatus calls
    // updateControls once more after the new path has arrived.
    updateControls();
    if (!busy)
        reloadConfiguration();
}

// Derives the state of the controls from two facts: whether an index path is shown and whether the
// view is busy. With a path and idle, the data controls are on and the button reads "Close"; with
// a path and busy, they are off and "Cancel" appears; without a path they are off in both cases
// and the button reads "Open".
void QArchiveStorageView::updateControls()
{
    const bool shown = !m_indexEdit->text().isEmpty();
    const bool usable = shown && !m_busy;
    m_table->setEnabled(usable);
    m_tree->setEnabled(usable);
    m_add->setVisible(usable);
    m_delete->setVisible(usable);
    m_size->setVisible(usable);
    m_cancel->setVisible(m_busy);
    m_operation->setEnabled(!m_busy);
    m_operation->setText(shown ? tr("Close") : tr("Open"));
}

// Asks for the status and waits without a dialog. When the object is not served, or the request
// fails or times out, the text and the busy state stay as they were, so a view that was busy
// remains busy until a later poll succeeds.
void QArchiveStorageView::pollStatus()
{
    using namespace QLocalArchiveView;
    if (!isServed(m_statusObject.get()))
        return;
    QIfHolder<QLocalArchiveGetStatus> command = makeCommand<QLocalArchiveGetStatus>(m_services);
    if (!command || !sendAndWait(m_statusObject.get(), command.get(), &m_waits))
        return;
    // Refers to the record inside the command, so the command holder has to outlive every use of
    // status below.
    const QLocalArchiveStatus &status = command->responseRecord();
    // One text, set at once: appending line by line would leave the box
    // scrolled to its end.
    QString text = status.message;
    // Duration, size and free space are shown only for a ready archive; otherwise the box holds
    // just the engine's message.
    if (status.ready) {
        int days = 0;
        int hours = 0;
        durationOf(status.firstRecordTime, QDateTime::currentMSecsSinceEpoch(), days, hours);
        text += QStringLiteral("\n\n") + tr("Duration: %1 days, %2 hours").arg(days).arg(hours)
            + QLatin1Char('\n') + tr("Size: %1GB").arg(gigabytes(status.size)) + QLatin1Char('\n')
            + tr("Free space: %1%").arg(status.freePercent);
    }
    m_status->setPlainText(text);
    // On the step from busy to idle this runs the whole reload, with its command-wait dialogs,
    // before it returns.
    setBusy(status.busy);
    // Needed even though setBusy updates the controls itself. On the first idle poll setBusy sees
    // an empty index path and keeps the table off; the reload then fills in the path, and only
    // this second call turns the table on and changes the button to "Close".
    updateControls();
}

// Reached only from setBusy when the view turns idle. A failed request leaves the previous path,
// table and channels in place.
void QArchiveStorageView::reloadConfiguration()
{
    using namespace QLocalArchiveView;
    if (!isServed(m_storage.get()))
        return;
    QIfHolder<QLocalArchiveGetConfig> command = makeCommand<QLocalArchiveGetConfig>(m_services);
    if (!command || !run(m_services, m_storage.get(), command.get(), this, &m_waits))
        return;
    const QLocalArchiveConfig &config = command->responseRecord();
    // An empty path from the engine counts as "no archive open" in updateControls and in open.
    m_indexEdit->setText(config.indexPath);
    fillPaths(config.dataPaths, config.sizes);
    reloadChannels();
}

// Replaces all rows. Paths and sizes are matched by index, so lists of different lengths cannot be
// paired and leave the table empty, for example two paths with one size.
void QArchiveStorageView::fillPaths(const QStringList &paths, const QList<qint64> &sizes)
{
    m_table->setRowCount(0);
    if (paths.size() == sizes.size() && !paths.isEmpty()) {
        m_table->setRowCount(paths.size());
        for (int row = 0; row < paths.size(); ++row) {
            auto *path = new QTableWidgetItem(paths.at(row));
            path->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            m_table->setItem(row, 0, path);
            auto *size = new QTableWidgetItem;
            // Stored as a number and not as text, so that sizeAt gets the same 64-bit value back
            // without parsing a displayed string.
            size->setData(Qt::DisplayRole, sizes.at(row));
            size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            size->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            m_table->setItem(row, 1, size);
        }
    }
    m_table->resizeColumnToContents(1);
}

qint64 QArchiveStorageView::sizeAt(int row) const
{
    // The result -1 means "no such row" and cannot be confused with a size of 0, which askSize
    // allows. It also covers currentRow, which is -1 when nothing is current.
    if (row < 0 || row >= m_table->rowCount() || !m_table->item(row, 1))
        return -1;
    return m_table->item(row, 1)->data(Qt::DisplayRole).toLongLong();
}

// Called after a configuration reload, after a channel was disabled here and on the engine's
// change message. A failed request keeps the old tree.
void QArchiveStorageView::reloadChannels()
{
    using namespace QLocalArchiveView;
    if (!isServed(m_storage.get()))
        return;
    QIfHolder<QLocalArchiveGetChannels> command = makeCommand<QLocalArchiveGetChannels>(m_services);
    if (!command || !run(m_services, m_storage.get(), command.get(), this, &m_waits))
        return;
    QDomDocument document;
    document.setContent(command->responseRecord().document);
    m_tree->setContent(document.documentElement(), true);
    m_tree->expandAll();
}

// One button serves both directions: with a path shown it closes the archive by sending an open
// command with an empty path, otherwise it asks for a directory. Cancelling that prompt changes
// nothing.
void QArchiveStorageView::open()
{
    if (!m_indexEdit->text().isEmpty()) {
        openArchive(QString());
        return;
    }
    const QString directory = QLocalArchiveView::askDirectory(this, &m_waits);
    if (directory.isEmpty())
        return;
    // Shown before the engine has confirmed anything, so the button already reads "Close" while
    // the operation runs. The reload after the operation replaces it with the path the engine
    // reports.
    m_indexEdit->setText(directory);
    m_table->setRowCount(0);
    checkArchive(directory);
    openArchive(directory);
}

// Only informs the user: the caller sends the open command whatever comes out here, including when
// the check itself fails.
void QArchiveStorageView::checkArchive(const QString &directory)
{
    using namespace QLocalArchiveView;
    QIfHolder<QLocalArchiveCheckPath> command = makeCommand<QLocalArchiveCheckPath>(m_services);
    if (!command)
        return;
    command->requestRecord().path = directory;
    // The response is read only after run has succeeded; a failed command says nothing about
    // whether the archive exists.
    if (run(m_services, m_storage.get(), command.get(), this, &m_waits)
        && !command->responseRecord().exists) {
        // run has already given back its own count, so the prompt, which has a loop of its own,
        // needs a new one to keep the timer from polling beneath it.
        QLocalArchiveCommandScope scope(&m_waits);
        QPrompt::information(this, tr("KIV"),
            tr("Archive does not exists on the selected path.To create archive add one or more "
               "data paths."));
    }
}

// Every storage change passes through here. Marking the view busy is what makes the next idle poll
// reload, even if the operation ended before that poll. With a null proxy nothing is sent, but the
// view still turns busy until a poll clears it.
void QArchiveStorageView::sendOperation(IfCmd *command)
{
    QLocalArchiveView::send(m_storage.get(), command);
    setBusy(true);
}

void QArchiveStorageView::openArchive(const QString &path)
{
    QIfHolder<QLocalArchiveOpen> command
        = QLocalArchiveView::makeCommand<QLocalArchiveOpen>(m_services);
    if (!command)
        return;
    command->requestRecord().path = path;
    sendOperation(command.get());
}

void QArchiveStorageView::addPath()
{
    const QString directory = QLocalArchiveView::askDirectory(this, &m_waits);
    if (directory.isEmpty())
        return;
    QIfHolder<QLocalArchiveAddPath> command
        = QLocalArchiveView::makeCommand<QLocalArchiveAddPath>(m_services);
    if (!command)
        return;
    command->requestRecord().path = directory;
    sendOperation(command.get());
}

void QArchiveStorageView::delPath()
{
    const int row = m_table->currentRow();
    // The delete button stays visible when no row is selected, so the slot itself has to turn that
    // case away.
    if (row < 0 || row >= m_table->rowCount() || !m_table->item(row, 0))
        return;
    QIfHolder<QLocalArchiveDelPath> command
        = QLocalArchiveView::makeCommand<QLocalArchiveDelPath>(m_services);
    if (!command)
        return;
    command->requestRecord().path = m_table->item(row, 0)->text();
    sendOperation(command.get());
}

void QArchiveStorageView::changeSize()
{
    const int row = m_table->currentRow();
    // A row that is not in the table gives -1 and ends the slot before item(row, 0) is used below.
    const qint64 size = sizeAt(row);
    if (size < 0)
        return;
    bool ok = false;
    // The prompt takes an int, so larger sizes are capped: 3000000000 is offered as 2147483647.
    // While it is open m_waits is above zero, so no timer poll can refill the table, and the row
    // read above still names the same path afterwards.
    const int entered
        = QLocalArchiveView::askSize(this, int(qMin<qint64>(size, 0x7FFFFFFF)), &ok, &m_waits);
    if (!ok)
        return;
    QIfHolder<QLocalArchiveSetPathSize> command
        = QLocalArchiveView::makeCommand<QLocalArchiveSetPathSize>(m_services);
    if (!command)
        return;
    command->requestRecord().path = m_table->item(row, 0)->text();
    command->requestRecord().size = qint64(entered);
    sendOperation(command.get());
}

void QArchiveStorageView::cancelOperation()
{
    QIfHolder<QLocalArchiveOpen> command
        = QLocalArchiveView::makeCommand<QLocalArchiveOpen>(m_services);
    if (command)
        QLocalArchiveView::run(m_services, m_statusObject.get(), command.get(), this, &m_waits);
    pollStatus();
}

void QArchiveStorageView::channelRightClicked(const QString &object)
{
    if (object.isEmpty())
        return;
    QMenu menu(this);
    IconManagerInterface *icons = &m_services.icons();
    QAction *disable
        = menu.addAction(icons->icon(QStringLiteral("delete")), tr("Disable recording"));
    QAction *chosen = nullptr;
    {
        // The menu runs its own event loop, so it counts as a wait. The braces end the count
        // before run starts its own.
        QLocalArchiveCommandScope scope(&m_waits);
        chosen = QPopupRunner::execMenu(&menu, QCursor::pos());
    }
    // A menu closed without a choice leaves chosen null, which differs from the action and ends
    // here.
    if (chosen != disable)
        return;
    QIfHolder<QLocalArchiveDisableChannel> command
        = QLocalArchiveView::makeCommand<QLocalArchiveDisableChannel>(m_services);
    if (!command)
        return;
    command->requestRecord().channel = object;
    // Disabling a channel does not go through sendOperation: the view waits for the result and
    // reloads the list itself, without turning busy.
    if (QLocalArchiveView::run(m_services, m_storage.get(), command.get(), this, &m_waits))
        reloadChannels();
}

// Other notifications of the storage object are ignored. A change message refreshes the channels
// only; paths and sizes wait for the next step from busy to idle.
void QArchiveStorageView::onStorageMessage(IfUnknownObject *source, int)
{
    if (QLocalArchiveView::isChangedMessage(source))
        reloadChannels();
}
