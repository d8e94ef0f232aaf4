/*
 * Shows the tasks of one scheduler object and edits them by commands sent to it: the task table
 * above, the selected task's events, conditions and actions in tabs below, the types that can be
 * added on the right. Loading fills m_tasks, whose order is that of the table rows, and m_types;
 * selecting a row fills m_items; tabChanged() brings both into the widgets of the visible tab. A
 * change goes to the scheduler first, and the local task list follows only when the command
 * succeeded. Adding, modifying or removing an item first needs the task disabled.
 */
#include "client/scheduler/schedulerconfigview.h"

#include "client/scheduler/scheduleritemconfigview.h"
#include "client/scheduler/settaskitemdialog.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmltreewidget.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "framework/iotype.h"
#include "messages/scheduler_messages/schedulermessages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDomDocument>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kDefaultMessage = QStringLiteral("DEFAULT_MESSAGE");

// The returned element keeps itself and its children alive by reference count, so it may outlive
// the local document. Empty text gives a null element, which formName() and loadTasks() test for.
QDomElement parseItems(const QString &text)
{
    QDomDocument document;
    document.setContent(text);
    return document.documentElement();
}

QToolButton *toolButton(QWidget *parent, const QString &text, const char *icon, const char *name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

// Returns the label, not the row that holds icon and label: the caller has to lay out the label's
// parentWidget(), or the icon would be left out.
QLabel *hint(QWidget *parent, const QString &text)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *picture = new QLabel(row);
    picture->setPixmap(QPixmap(QStringLiteral(":/icons/info.png")));
    auto *label = new QLabel(text, row);
    label->setWordWrap(true);
    layout->addWidget(picture);
    layout->addWidget(label, 1);
    return label;
}

} // namespace

QSchedulerConfigView::QSchedulerConfigView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
{
    setupUi();
    // The part of the view name after its first dot is the path of the scheduler object:
    // "SchedulerConfigView.scheduler..kiv" gives "scheduler..kiv". A name without a dot gives an
    // empty path, m_proxy stays empty, and run() then refuses every command.
    m_objectPath = name.section(QLatin1Char('.'), 1);
    IfObjectManager *objects = m_services.app().objectManager();
    if (objects && !m_objectPath.isEmpty())
        m_proxy = objects->object<IfObjectProxy>(m_objectPath);
    // Needs the widgets of setupUi() and the proxy, so it comes last. A proxy that is not attached
    // at this moment leaves the table and the list of types empty.
    loadTasks();
}

QSchedulerConfigView::~QSchedulerConfigView() = default;

void QSchedulerConfigView::setupUi()
{
    setObjectName(QStringLiteral("QSchedulerConfigView"));
    IconManagerInterface *icons = &m_services.icons();
    auto *layout = new QHBoxLayout(this);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);

    auto *upper = new QWidget(splitter);
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->addWidget(new QLabel(tr("Task list"), upper));
    m_table = new QTableWidget(0, 2, upper);
    m_table->setObjectName(QStringLiteral("taskTable"));
    m_table->setHorizontalHeaderLabels({tr("Task name"), tr("Status")});
    m_table->horizontalHeader()->setDefaultSectionSize(400);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setAlternatingRowColors(true);
    m_table->setShowGrid(false);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    upperLayout->addWidget(m_table);
    auto *taskButtons = new QHBoxLayout;
    QToolButton *add = toolButton(upper, tr("Add new task"), ":/icons/add.png", "addTaskButton");
    QToolButton *remove
        = toolButton(upper, tr("Remove task"), ":/icons/delete.png", "removeTaskButton");
    taskButtons->addWidget(add);
    taskButtons->addWidget(remove);
    taskButtons->addStretch();
    upperLayout->addLayout(taskButtons);

    auto *lower = new QWidget(splitter);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->addWidget(new QLabel(tr("Selected task configuration"), lower));
    m_tabs = new QTabWidget(lower);
    // The object names are also used from outside: the console's test finds this tab widget and
    // the list of available types by name.
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    lowerLayout->addWidget(m_tabs);

    auto *info = new QWidget(m_tabs);
    auto *infoLayout = new QHBoxLayout(info);
    infoLayout->addWidget(new QLabel(tr("Name:"), info));
    m_name = new QLineEdit(info);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    m_name->setReadOnly(true);
    infoLayout->addWidget(m_name, 1);
    auto *modifyTask
        = new QPushButton(QIcon(QStringLiteral(":/icons/config.png")), tr("Modify task"), info);
    modifyTask->setObjectName(QStringLiteral("modifyTaskButton"));
    infoLayout->addWidget(modifyTask);
    // Info is tab 0 and has no item list, so each kind sits at tab index kind + 1: actions, kind
    // 2, are tab 3. tabChanged() counts on this order.
    m_tabs->addTab(info, tr("Info"));

    const QString titles[3] = {tr("Events"), tr("Conditions"), tr("Actions")};
    const QString hints[3]
        = {tr("To add a new event drag it from an event list on the right to the list above.Any "
              "event from this list will trigger all actions."),
            tr("To add a new condition drag it from a condition list on the right to the list "
               "above.All conditions have to be met to trigger actions. "),
            tr("To add a new action drag it from an action list on the right to the list above.")};
    const char *listNames[3] = {"eventsList", "conditionsList", "actionsList"};
    const char *modifyNames[3]
        = {"modifyEventButton", "modifyConditionButton", "modifyActionButton"};
    const char *removeNames[3]
        = {"removeEventButton", "removeConditionButton", "removeActionButton"};
    // The loop index is the Kind value that also indexes m_lists, m_items and m_types. The arrays
    // of titles, hints, names and slots must therefore all keep the order events, conditions,
    // actions.
    for (int kind = 0; kind < 3; ++kind) {
        auto *page = new QWidget(m_tabs);
        auto *pageLayout = new QVBoxLayout(page);
        auto *list = new QXmlTreeWidget(page, icons);
        list->setObjectName(QLatin1String(listNames[kind]));
        list->setHeaderHidden(true);
        list->acceptAnyDrop = true;
        list->setAcceptDrops(true);
        // Dragging goes one way, from the available types into this list. The drop only reports
        // the type through objectDropped; the item itself is added by a command in addItem(), and
        // the list is then filled from the scheduler's answer.
        list->setDragEnabled(false);
        list->setDefaultDropAction(Qt::CopyAction);
        m_lists[kind] = list;
        pageLayout->addWidget(list);
        pageLayout->addWidget(hint(page, hints[kind])->parentWidget());
        auto *buttons = new QHBoxLayout;
        auto *modify
            = new QPushButton(QIcon(QStringLiteral(":/icons/config.png")), tr("Modify"), page);
        modify->setObjectName(QLatin1String(modifyNames[kind]));
        auto *removeItem
            = new QPushButton(QIcon(QStringLiteral(":/icons/delete.png")), tr("Remove"), page);
        removeItem->setObjectName(QLatin1String(removeNames[kind]));
        buttons->addStretch();
        buttons->addWidget(modify);
        buttons->addWidget(removeItem);
        pageLayout->addLayout(buttons);
        m_tabs->addTab(page, titles[kind]);
        using Slot = void (QSchedulerConfigView::*)();
        using Drop = void (QSchedulerConfigView::*)(const QString &);
        const Slot modifySlots[3] = {&QSchedulerConfigView::modifyEvent,
            &QSchedulerConfigView::modifyCondition, &QSchedulerConfigView::modifyAction};
        const Slot removeSlots[3] = {&QSchedulerConfigView::removeEvent,
            &QSchedulerConfigView::removeCondition, &QSchedulerConfigView::removeAction};
        const Drop dropSlots[3] = {&QSchedulerConfigView::addEvent,
            &QSchedulerConfigView::addCondition, &QSchedulerConfigView::addAction};
        // Copied out of the array because the double-click handler below runs long after this pass
        // of the loop has ended; it captures the pointer by value.
        const Slot modifySlot = modifySlots[kind];
        connect(modify, &QPushButton::released, this, modifySlot);
        connect(list, &QTreeWidget::itemDoubleClicked, this,
            [this, modifySlot](QTreeWidgetItem *, int) { (this->*modifySlot)(); });
        connect(removeItem, &QPushButton::released, this, removeSlots[kind]);
        connect(list, &QXmlTreeWidget::objectDropped, this, dropSlots[kind]);
    }

    auto *column = new QWidget(this);
    column->setMaximumWidth(260);
    auto *columnLayout = new QVBoxLayout(column);
    m_availableLabel = new QLabel(column);
    m_availableLabel->setObjectName(QStringLiteral("availableLabel"));
    m_availableLabel->setAlignment(Qt::AlignCenter);
    columnLayout->addWidget(m_availableLabel);
    m_available = new QXmlTreeWidget(column, icons);
    m_available->setObjectName(QStringLiteral("availableList"));
    m_available->setHeaderHidden(true);
    m_available->acceptAnyDrop = true;
    m_available->setDragEnabled(true);
    m_available->setDragDropMode(QAbstractItemView::DragOnly);
    columnLayout->addWidget(m_available);
    layout->addWidget(column);

    // Chosen before currentChanged is connected, so that this does not call tabChanged() yet;
    // loadTasks() calls it once the types have been read.
    m_tabs->setCurrentIndex(1);
    connect(add, &QToolButton::released, this, &QSchedulerConfigView::addNewTask);
    connect(remove, &QToolButton::released, this, &QSchedulerConfigView::removeTask);
    connect(modifyTask, &QPushButton::released, this, &QSchedulerConfigView::editTask);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &QSchedulerConfigView::editTask);
    // Items are loaded on a click, not on a change of the current row. Code that selects a row
    // itself, as removeTask() does, has to call refreshTaskItems() afterwards.
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) { rowSelected(row); });
    connect(m_tabs, &QTabWidget::currentChanged, this, &QSchedulerConfigView::tabChanged);
}

QString QSchedulerConfigView::statusText(bool enabled)
{
    return enabled ? tr("task enabled") : tr("task disabled");
}

// Addresses the command to the scheduler object and then runs it under the command dialog. Callers
// take true as success and read the response record after it. Without a proxy or a command nothing
// is sent and the result is false. The reads in loadTasks() pass withLog as false and so stay out
// of the application log.
bool QSchedulerConfigView::run(IfCmd *command, bool withLog)
{
    if (!m_proxy || !command)
        return false;
    m_proxy->request(command);
    return QCmdDialog::runCommand(
        command, this, withLog ? &m_services.appLog() : nullptr, kDefaultMessage);
}

// Starts the numbering from the id of the last listed task: "task.007" gives 7. An empty list, or
// an id whose last part is no number, gives 0. The result need not be the highest number in use,
// since nextTaskId() passes over ids that are taken.
int QSchedulerConfigView::counterAfter(const QList<QSchedulerTaskInfo> &tasks)
{
    if (tasks.isEmpty())
        return 0;
    bool ok = false;
    const int number = tasks.last().id.section(QLatin1Char('.'), -1).toInt(&ok);
    return ok ? number : 0;
}

QString QSchedulerConfigView::nextTaskId(int &counter, const QList<QSchedulerTaskInfo> &tasks)
{
    const auto held = [&tasks](const QString &id) {
        for (const QSchedulerTaskInfo &task : tasks)
            if (task.id == id)
                return true;
        return false;
    };
    // The number follows the last one used, but an id that a listed task
    // holds would overwrite that task: such numbers are passed over.
    QString id;
    do {
        // With the counter at 7 and "task.008" already listed, the first pass tries 8 and the
        // second returns "task.009", leaving the counter at 9. The counter belongs to the caller
        // and stays advanced even when the task is not stored afterwards.
        ++counter;
        // Three digits are a minimum width, not a limit: 12 gives "task.012" and 1000 gives
        // "task.1000".
        id = QStringLiteral("task.%1").arg(counter, 3, 10, QLatin1Char('0'));
    } while (held(id));
    return id;
}

// For a single row. loadTasks() calls the overload below directly, so that the two status texts
// are translated once for the whole list.
void QSchedulerConfigView::setRow(int row, const QSchedulerTaskInfo &info)
{
    const QString texts[2] = {statusText(false), statusText(true)};
    setRow(row, info, texts);
}

// The texts must hold two entries, the disabled one first, because the task's status picks the
// index.
void QSchedulerConfigView::setRow(int row, const QSchedulerTaskInfo &info, const QString *texts)
{
    const auto cell = [](const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        return item;
    };
    // The table owns the cells and deletes the one it held before, so the same call serves for new
    // and for changed rows.
    m_table->setItem(row, 0, cell(info.name));
    m_table->setItem(row, 1, cell(texts[info.status ? 1 : 0]));
}

void QSchedulerConfigView::loadTasks()
{
    if (!m_proxy || !m_proxy->isAttached())
        return;
    IfIoManager *registry = m_services.app().ioManager();
    if (QIfHolder<QSchedulerGetTasks> command = qIoCreate<QSchedulerGetTasks>(registry)) {
        if (run(command.get(), false)) {
            m_tasks = command->responseRecord().taskList;
            // Keeps the table from repainting while its rows are replaced. Setting the row count
            // to 0 first drops the old cells, so none is left over from an earlier list.
            m_table->setUpdatesEnabled(false);
            m_table->setRowCount(0);
            m_table->setRowCount(m_tasks.size());
            const QString texts[2] = {statusText(false), statusText(true)};
            for (int row = 0; row < m_tasks.size(); ++row)
                setRow(row, m_tasks.at(row), texts);
            m_table->setUpdatesEnabled(true);
            m_taskCounter = counterAfter(m_tasks);
        }
    }
    // Read independently of the task list: a failure above does not keep the types from being
    // loaded.
    if (QIfHolder<QSchedulerGetFactoryList> command
        = qIoCreate<QSchedulerGetFactoryList>(registry)) {
        if (run(command.get(), false)) {
            const QSchedulerFactoryListRes &lists = command->responseRecord();
            // The types change with the server's plug-ins only: a list
            // equal to the one read before keeps its parsed document.
            const QString *texts[3] = {&lists.events, &lists.conditions, &lists.actions};
            for (int kind = Event; kind <= Action; ++kind) {
                if (m_types[kind].isNull() || *texts[kind] != m_typeTexts[kind]) {
                    m_types[kind] = parseItems(*texts[kind]);
                    m_typeTexts[kind] = *texts[kind];
                }
            }
            // The visible tab may already stand on a kind whose types have just arrived, and no
            // tab change would come to show them.
            tabChanged(m_tabs->currentIndex());
        }
    }
}

// Loads the items of the task in this row and shows those of the visible tab. A row outside the
// list is ignored, which covers the -1 that currentRow() gives when no cell is current.
void QSchedulerConfigView::rowSelected(int row)
{
    if (row < 0 || row >= m_tasks.size())
        return;
    m_name->setText(m_tasks.at(row).name);
    QIfHolder<QSchedulerGetTaskItem> command
        = qIoCreate<QSchedulerGetTaskItem>(m_services.app().ioManager());
    if (!command)
        return;
    command->requestRecord().id = m_tasks.at(row).id;
    if (!run(command.get()))
        return;
    const QSchedulerGetTaskItemRes &items = command->responseRecord();
    m_items[Event] = parseItems(items.events);
    m_items[Condition] = parseItems(items.conditions);
    m_items[Action] = parseItems(items.actions);
    // The date texts are replaced before tabChanged() hands the items to the widgets. Actions are
    // left out, as the two date types are an event and a condition.
    showDatesInLocalTime(m_tasks.at(row).id, m_items[Event]);
    showDatesInLocalTime(m_tasks.at(row).id, m_items[Condition]);
    tabChanged(m_tabs->currentIndex());
}

// Walks the item tree through a queue and asks the scheduler for the range of each date item, one
// command per item. The root is passed by value, but a QDomElement shares its nodes, so a text set
// here also changes the tree held in m_items.
void QSchedulerConfigView::showDatesInLocalTime(const QString &taskId, QDomElement root)
{
    // The server writes a date range's days in its own time zone, so a range
    // of one of the console's days may read as two: the days are written
    // here from the range's instants, in the console's time zone. An item
    // whose range cannot be read keeps the server's text.
    QList<QDomElement> pending {root};
    while (!pending.isEmpty()) {
        QDomElement element = pending.takeFirst();
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            pending.append(child);
        const QString id = element.attribute(QStringLiteral("object"));
        const QString type = id.section(QLatin1Char('.'), 0, 0);
        // An object that is the bare type name, without a dot and a further part, is no item of
        // the task and has no range to ask for.
        if (id == type
            || (type != QLatin1String("SchedulerDatesEvent")
                && type != QLatin1String("SchedulerDatesCondition")))
            continue;
        QIfHolder<QSchedulerGetTaskDates> dates
            = qIoCreate<QSchedulerGetTaskDates>(m_services.app().ioManager());
        if (!dates || !m_proxy)
            continue;
        dates->requestRecord().taskId = taskId;
        dates->requestRecord().eventId = id;
        m_proxy->request(dates.get());
        if (!QCmdDialog::runCommand(dates.get(), this, nullptr, QString()))
            continue;
        const QSchedulerGetTaskDatesRes &range = dates->responseRecord();
        if (range.begin == 0 || range.end == 0)
            continue;
        const auto day = [](qint64 ms) {
            // The day depends on the console's zone: 22:00 UTC is midnight of the following day at
            // UTC+2, so that following day is written, in the form yyyy-MM-dd.
            return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date().toString(Qt::ISODate);
        };
        // Translated in the context "QSchedulerDatesEvent" instead of this class, and for
        // conditions as well as events, so a translation of this sentence has to stand under that
        // context.
        element.setAttribute(QStringLiteral("text"),
            QCoreApplication::translate("QSchedulerDatesEvent", "Date is between %1 and %2")
                .arg(day(range.begin), day(range.end)));
    }
}

// Fills the list of available types and the task's own list for the kind of this tab; index 3
// gives kind 2, the actions. On the Info tab it returns at once, and the available types of the
// tab shown before stay in view.
void QSchedulerConfigView::tabChanged(int index)
{
    if (index < 1 || index > 3)
        return;
    static const char *labels[3]
        = {"Available events :", "Available conditions :", "Available actions :"};
    const int kind = index - 1;
    m_available->setContent(m_types[kind], false);
    m_available->expandAll();
    m_availableLabel->setText(tr(labels[kind]));
    m_lists[kind]->setContent(m_items[kind], false);
    m_lists[kind]->expandAll();
}

// rowSelected() returns early when no row is current or its command fails, and then shows nothing.
// The second call makes sure the visible tab is drawn from what m_types and m_items hold.
void QSchedulerConfigView::refreshTaskItems()
{
    rowSelected(m_table->currentRow());
    tabChanged(m_tabs->currentIndex());
}

void QSchedulerConfigView::addNewTask()
{
    QSetTaskItemDialog dialog;
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    QSchedulerTaskInfo info;
    // The id is chosen on this side, so it must be free: storing under an id in use would replace
    // that task.
    info.id = nextTaskId(m_taskCounter, m_tasks);
    info.name = dialog.name();
    info.status = dialog.isTaskEnabled();
    if (!storeTask(info))
        return;
    // Added at the end of both list and table, which keeps index and row equal: after four tasks
    // the new one is index 4 and row 4.
    m_tasks.append(info);
    m_table->setRowCount(m_tasks.size());
    setRow(m_tasks.size() - 1, info);
}

void QSchedulerConfigView::editTask()
{
    const int row = m_table->currentRow();
    // A table can have a current cell with nothing selected, so the selection is tested as well as
    // the row.
    if (m_table->selectedItems().isEmpty() || row < 0 || row >= m_tasks.size()) {
        QPrompt::warning(
            this, tr("No item selected!"), tr("Select task item which you want to edit!"));
        return;
    }
    QSetTaskItemDialog dialog;
    dialog.setName(m_tasks.at(row).name);
    dialog.setTaskEnabled(m_tasks.at(row).status);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    // Starts from a copy of the listed record, so the id stays the same and the scheduler changes
    // this task instead of gaining another. The copy replaces the listed record only after it was
    // stored.
    QSchedulerTaskInfo info = m_tasks.at(row);
    info.name = dialog.name();
    info.status = dialog.isTaskEnabled();
    if (!storeTask(info))
        return;
    m_tasks[row] = info;
    setRow(row, info);
    m_name->setText(info.name);
}

// Guards the uses of m_tasks.at() with the current row, which is -1 when there is none.
bool QSchedulerConfigView::hasValidRow() const
{
    const int row = m_table->currentRow();
    return m_table->rowCount() > 0 && row >= 0 && row < m_tasks.size();
}

// True means the caller may go on: the task was disabled already, or the user agreed and the
// scheduler stored it as disabled. A row outside the list also gives true, as there is no task to
// disable, so callers that index m_tasks check the row themselves. disabledHere tells whether this
// very call disabled the task, which modifyItem() needs to undo it.
bool QSchedulerConfigView::ensureTaskDisabled(int row, bool *disabledHere)
{
    // Cleared before the first return, so that it is true on one path only.
    if (disabledHere)
        *disabledHere = false;
    if (row < 0 || row >= m_tasks.size() || !m_tasks.at(row).status)
        return true;
    if (QPrompt::question(this, tr("Task is not disabled!"),
            tr("Task can be modified only when it is disabled!\nDo you want to diasble task?"),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    if (!setTaskStatus(row, false))
        return false;
    if (disabledHere)
        *disabledHere = true;
    return true;
}

// Changes a copy, so when the command fails the list and the table still show the status the
// scheduler last accepted.
bool QSchedulerConfigView::setTaskStatus(int row, bool enabled)
{
    if (row < 0 || row >= m_tasks.size())
        return false;
    QSchedulerTaskInfo info = m_tasks.at(row);
    info.status = enabled;
    if (!storeTask(info))
        return false;
    m_tasks[row] = info;
    setRow(row, info);
    return true;
}

// Serves new tasks, edits and status changes alike: the whole record is sent, and the id in it
// decides which task it applies to.
bool QSchedulerConfigView::storeTask(const QSchedulerTaskInfo &info)
{
    QIfHolder<QSchedulerSetTaskItem> command
        = qIoCreate<QSchedulerSetTaskItem>(m_services.app().ioManager());
    if (!command)
        return false;
    command->requestRecord().info = info;
    return run(command.get());
}

// Finds the view that edits items of this type, from the "config" attribute of the type's entry in
// the list of available types. The search covers entries at any depth. The result is empty when
// the types are not loaded, the type is not listed or it names no form; callers then open none.
QString QSchedulerConfigView::formName(Kind kind, const QString &type) const
{
    if (m_types[kind].isNull())
        return QString();
    const QDomNodeList items = m_types[kind].elementsByTagName(QStringLiteral("item"));
    for (int i = 0; i < items.size(); ++i) {
        const QDomElement item = items.at(i).toElement();
        if (item.attribute(QStringLiteral("object")) == type)
            return item.attribute(QStringLiteral("config"));
    }
    return QString();
}

// Handles a type dropped on a task's list. The row is checked before the question about disabling,
// so that the user is not asked about a task that does not exist. Unlike modifyItem(), it does not
// enable the task again afterwards.
void QSchedulerConfigView::addItem(Kind kind, const QString &type)
{
    static const char *warnings[3] = {"Event cannot be assigned if no task item was selected!",
        "Condition cannot be assigned if no task item was selected!",
        "Action cannot be assigned if no task item was selected!"};
    if (!hasValidRow()) {
        QPrompt::warning(this, tr("No item selected!"), tr(warnings[kind]));
        return;
    }
    const int row = m_table->currentRow();
    if (!ensureTaskDisabled(row) || !m_proxy)
        return;
    IfIoManager *registry = m_services.app().ioManager();
    const QString taskId = m_tasks.at(row).id;
    QString itemId;
    bool done = false;
    // The three branches differ in the command and in the response field with the new item's id.
    // The scheduler assigns that id, and the form below needs it to open the right item.
    if (kind == Event) {
        if (QIfHolder<QSchedulerAddEvent> command = qIoCreate<QSchedulerAddEvent>(registry)) {
            command->requestRecord().taskId = taskId;
            command->requestRecord().factoryId = type;
            done = run(command.get());
            itemId = command->responseRecord().eventId;
        }
    } else if (kind == Condition) {
        if (QIfHolder<QSchedulerAddCondition> command
            = qIoCreate<QSchedulerAddCondition>(registry)) {
            command->requestRecord().taskId = taskId;
            command->requestRecord().factoryId = type;
            done = run(command.get());
            itemId = command->responseRecord().conditionId;
        }
    } else if (QIfHolder<QSchedulerAddAction> command = qIoCreate<QSchedulerAddAction>(registry)) {
        command->requestRecord().taskId = taskId;
        command->requestRecord().factoryId = type;
        done = run(command.get());
        itemId = command->responseRecord().actionId;
    }
    const QString form = formName(kind, type);
    ViewManagerInterface &views = m_services.viewManager();
    // A type without a form, or with one that this console has not registered, is added without a
    // dialog. The form's result is not used: an item whose form is cancelled stays in the task.
    if (done && !form.isEmpty() && views.contains(form))
        openItemConfigView(form, itemId);
    refreshTaskItems();
}

void QSchedulerConfigView::modifyItem(Kind kind)
{
    const QString itemId = m_lists[kind]->selectedObject();
    if (itemId.isEmpty())
        return;
    const int row = m_table->currentRow();
    bool disabledHere = false;
    if (!ensureTaskDisabled(row, &disabledHere))
        return;
    const QString taskId = m_tasks.value(row).id;
    // Cuts the last part off the item's id to get its type: "Type.3" gives "Type", the name under
    // which formName() looks it up.
    const QString type = itemId.section(QLatin1Char('.'), 0, -2);
    const QString form = formName(kind, type);
    ViewManagerInterface &views = m_services.viewManager();
    // The form runs its own event loop, in which this view may be destroyed. No member may be
    // touched after it until this pointer has been tested.
    QPointer<QSchedulerConfigView> alive(this);
    // Stays false when there is no form to open, so a task disabled for nothing is enabled again
    // below. After OK the task stays disabled.
    bool accepted = false;
    if (!form.isEmpty() && views.contains(form))
        accepted = openItemConfigView(form, itemId);
    if (!alive)
        return;
    // A look at an item that ends with Cancel changed nothing: the task that
    // was disabled for it runs again.
    if (disabledHere && !accepted) {
        // The current row may have changed while the form was open. Comparing the id makes sure
        // that only the task disabled above is enabled, and not another one that now has the row.
        const int now = m_table->currentRow();
        if (now >= 0 && now < m_tasks.size() && m_tasks.at(now).id == taskId)
            setTaskStatus(now, true);
    }
    refreshTaskItems();
}

void QSchedulerConfigView::removeItem(Kind kind)
{
    static const char *titles[3] = {"Remove event", "Remove condition", "Remove action"};
    static const char *texts[3] = {"Are you sure you want to remove selected event?",
        "Are you sure you want to remove selected condition?",
        "Are you sure you want to remove selected action ?"};
    const QString itemId = m_lists[kind]->selectedObject();
    // The order matters: the user is asked to disable the task only once there is a valid row and
    // a selected item to remove.
    if (!hasValidRow() || itemId.isEmpty() || !ensureTaskDisabled(m_table->currentRow()))
        return;
    if (QPrompt::question(
            this, tr(titles[kind]), tr(texts[kind]), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    IfIoManager *registry = m_services.app().ioManager();
    const QString taskId = m_tasks.at(m_table->currentRow()).id;
    bool done = false;
    // An item is addressed by the task's id together with its own id; each kind has its own
    // command and field for it.
    if (kind == Event) {
        if (QIfHolder<QSchedulerDelEvent> command = qIoCreate<QSchedulerDelEvent>(registry)) {
            command->requestRecord().taskId = taskId;
            command->requestRecord().eventId = itemId;
            done = run(command.get());
        }
    } else if (kind == Condition) {
        if (QIfHolder<QSchedulerDelCondition> command
            = qIoCreate<QSchedulerDelCondition>(registry)) {
            command->requestRecord().taskId = taskId;
            command->requestRecord().conditionId = itemId;
            done = run(command.get());
        }
    } else if (QIfHolder<QSchedulerDelAction> command = qIoCreate<QSchedulerDelAction>(registry)) {
        command->requestRecord().taskId = taskId;
        command->requestRecord().actionId = itemId;
        done = run(command.get());
    }
    if (done)
        refreshTaskItems();
}

// The slots from here to removeAction() only fix the kind. They exist because setupUi() connects
// each list and button through a member pointer without a kind argument.
void QSchedulerConfigView::addEvent(const QString &type)
{
    addItem(Event, type);
}

void QSchedulerConfigView::addCondition(const QString &type)
{
    addItem(Condition, type);
}

void QSchedulerConfigView::addAction(const QString &type)
{
    addItem(Action, type);
}

// Reached from the Modify button and from a double click in the list alike.
void QSchedulerConfigView::modifyEvent()
{
    modifyItem(Event);
}

void QSchedulerConfigView::modifyCondition()
{
    modifyItem(Condition);
}

void QSchedulerConfigView::modifyAction()
{
    modifyItem(Action);
}

void QSchedulerConfigView::removeEvent()
{
    removeItem(Event);
}

void QSchedulerConfigView::removeCondition()
{
    removeItem(Condition);
}

void QSchedulerConfigView::removeAction()
{
    removeItem(Action);
}

void QSchedulerConfigView::removeTask()
{
    const int row = m_table->currentRow();
    if (!hasValidRow())
        return;
    // The task's name is the user's text: shown as it stands, never as markup.
    if (QPrompt::message(QMessageBox::Question, this, tr("Remove task"),
            tr("Are you sure you want to remove task: %1?").arg(m_tasks.at(row).name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, Qt::PlainText)
        != QMessageBox::Yes)
        return;
    m_name->clear();
    QIfHolder<QSchedulerDelTaskItem> command
        = qIoCreate<QSchedulerDelTaskItem>(m_services.app().ioManager());
    if (!command)
        return;
    command->requestRecord().id = m_tasks.at(row).id;
    if (!run(command.get()))
        return;
    // List and table lose the same position, so the rows that follow still match their tasks.
    m_tasks.removeAt(row);
    m_table->removeRow(row);
    // With no task left there is no row to load from, and rowSelected() would return with the
    // removed task's items still held, so they are cleared here.
    if (m_tasks.isEmpty()) {
        for (int kind = 0; kind < 3; ++kind) {
            m_items[kind] = QDomElement();
            m_lists[kind]->clear();
        }
        return;
    }
    // Keeps the position, or takes the last row when the last was removed: removing row 4 of five
    // leaves four tasks, and qMin(4, 3) selects row 3.
    m_table->selectRow(qMin(row, m_tasks.size() - 1));
    refreshTaskItems();
}

// Creates the named form, runs it as a dialog and returns true only when it was accepted. A widget
// that is not a scheduler item form is deleted and counts as not accepted.
bool QSchedulerConfigView::openItemConfigView(const QString &form, const QString &itemId)
{
    QWidget *made = m_services.viewManager().createView(this, form, nullptr, nullptr, {});
    auto *view = qobject_cast<QSchedulerItemConfigView *>(made);
    if (!view) {
        delete made;
        return false;
    }
    // Task, item and scheduler path are set before loadItem(), so that the form knows what to
    // load.
    view->setTaskId(m_tasks.value(m_table->currentRow()).id);
    view->setItemId(itemId);
    view->setSchedulerObject(m_objectPath);
    view->loadItem();
    // The form is a child of this view and goes with it if the view is destroyed while the dialog
    // runs. The guard is then null and deleting it does nothing; after the dialog only local
    // variables are used.
    QPointer<QSchedulerItemConfigView> guard(view);
    const bool accepted = QPopupRunner::execDialog(view) == QDialog::Accepted;
    delete guard.data();
    return accepted;
}
