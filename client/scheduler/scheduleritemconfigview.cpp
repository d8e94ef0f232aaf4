/*
 * Provides the common machinery of the scheduler item dialogs, and a picker for the event
 * parameters of a task. An item dialog finds its scheduler through a proxy looked up by object
 * path, loads with runGet and stores with runSet. The loaded flag links the two: it is set by the
 * outcome of the last Get that ran, drives the Ok button and makes runSet refuse to send before a
 * successful load. The picker runs its own query while being constructed and hands the chosen
 * parameter back as text after it is accepted.
 */
#include "client/scheduler/scheduleritemconfigview.h"

#include "client/shell/iconmanager.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/widgethelpers.h"
#include "client/widgets/cmddialog.h"
#include "core/ifobjectmanager.h"
#include "framework/cmd.h"
#include "messages/scheduler_messages/schedulermessages.h"

#include <QAbstractButton>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kItemDefaultMessage = QStringLiteral("DEFAULT_MESSAGE");

// Returns an empty holder when there is no object manager or no path, so callers must test the
// result before using it.
QIfHolder<IfObjectProxy> schedulerProxy(const QConsoleServices &services, const QString &path)
{
    IfObjectManager *objects = services.app().objectManager();
    if (!objects || path.isEmpty())
        return {};
    return objects->object<IfObjectProxy>(path);
}

} // namespace

// Takes ownership of both settings objects and deletes them at once, so a caller must not touch
// them afterwards; null is fine. The name and the context are ignored.
QSchedulerItemConfigView::QSchedulerItemConfigView(const QConsoleServices &services,
    const QString &, LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
{
    // A form keeps no settings; none of its creators passes any.
    delete localSettings;
    delete globalSettings;
}

QSchedulerItemConfigView::~QSchedulerItemConfigView() = default;

// The button takes on the current loaded state at once, so one set before the first successful Get
// does not wait for it to be updated.
void QSchedulerItemConfigView::setOkButton(QAbstractButton *button)
{
    m_okButton = button;
    updateOkButton();
}

// Call this once per dialog and before addButtonBox: it installs the dialog's top-level layout,
// and Qt refuses a second one on the same widget.
QFormLayout *QSchedulerItemConfigView::buildFormLayout(
    const char *objectName, const QString &title, const QSize &size, bool growAllFields)
{
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(title);
    resize(size);
    auto *vertical = new QVBoxLayout(this);
    vertical->setObjectName(QStringLiteral("verticalLayout"));
    auto *form = new QFormLayout();
    form->setObjectName(QStringLiteral("formLayout"));
    // The default growth policy depends on the platform style; setting it makes the fields widen
    // with the dialog everywhere.
    if (growAllFields)
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    vertical->addLayout(form);
    return form;
}

// The label is created here because addRow with a plain text would make one internally, without an
// object name.
void addNamedFormRow(QFormLayout *form, QWidget *owner, const char *labelName, const QString &text,
    QWidget *field, const char *fieldName)
{
    auto *label = new QLabel(text, owner);
    label->setObjectName(QString::fromLatin1(labelName));
    field->setObjectName(QString::fromLatin1(fieldName));
    form->addRow(label, field);
}

// Without a layout the box is created but not placed, so buildFormLayout comes first. Only Cancel
// is connected here; the accepted signal is left to the caller, since runSet closes the dialog
// itself once the Set has succeeded.
QDialogButtonBox *QSchedulerItemConfigView::addButtonBox()
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setOrientation(Qt::Horizontal);
    if (layout())
        layout()->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setOkButton(buttons->button(QDialogButtonBox::Ok));
    return buttons;
}

void QSchedulerItemConfigView::updateOkButton()
{
    if (m_okButton)
        m_okButton->setEnabled(m_loaded);
}

// The proxy is looked up on first use and kept; a failed lookup is tried again on the next call. A
// Get that runs and fails clears the loaded flag, even after an earlier success, which disables Ok
// again. Returning early, without proxy or command, leaves the flag as it was.
bool QSchedulerItemConfigView::runGet(IfCmd *command, const QString &message)
{
    if (!m_proxy)
        m_proxy = schedulerProxy(m_services, m_schedulerObject);
    if (!m_proxy || !command)
        return false;
    m_proxy->request(command);
    m_loaded = QCmdDialog::runCommand(command, this, &m_services.appLog(), message);
    updateOkButton();
    return m_loaded;
}

// Does not look up the proxy itself but reuses the one from runGet. On failure the dialog stays
// open with the user's input; only success accepts it.
bool QSchedulerItemConfigView::runSet(IfCmd *command, const QString &message)
{
    if (!m_proxy || !m_loaded || !command)
        return false;
    m_proxy->request(command);
    if (!QCmdDialog::runCommand(command, this, &m_services.appLog(), message))
        return false;
    accept();
    return true;
}

QSchedulerEventParamDialog::QSchedulerEventParamDialog(const QConsoleServices &services,
    const QString &schedulerObject, const QString &taskId, QWidget *parent)
    : QDialog(parent)
    , m_services(services)
    , m_schedulerObject(schedulerObject)
    , m_taskId(taskId)
{
    setObjectName(QStringLiteral("QSchedulerEventParamDialog"));
    setWindowTitle(tr("Double click to insert selected parameter"));
    resize(453, 343);
    auto *layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    // Column 0 holds the raw parameter name and is hidden after loading, column 1 the warning
    // icon, column 2 the description the user reads.
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels({QString(), QString(), tr("Parameter")});
    m_tree->setAlternatingRowColors(true);
    m_tree->setRootIsDecorated(false);
    m_tree->setUniformRowHeights(true);
    m_tree->setSortingEnabled(true);
    m_tree->header()->setDefaultSectionSize(30);
    layout->addWidget(m_tree);
    // The clicked column is dropped, so a double click anywhere in the row selects it.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item, int) { onItemDoubleClicked(item); });
    loadParameters();
}

QSchedulerEventParamDialog::~QSchedulerEventParamDialog() = default;

// If the proxy, the command or its run fails, the list stays empty and the dialog still opens.
void QSchedulerEventParamDialog::loadParameters()
{
    QIfHolder<IfObjectProxy> proxy = schedulerProxy(m_services, m_schedulerObject);
    QIfHolder<QSchedulerGetTaskItem> command
        = qIoCreate<QSchedulerGetTaskItem>(m_services.app().ioManager());
    if (proxy && command) {
        command->requestRecord().id = m_taskId;
        proxy->request(command.get());
        if (QCmdDialog::runCommand(
                command.get(), this, &m_services.appLog(), kItemDefaultMessage)) {
            IconManagerInterface &icons = m_services.icons();
            for (const QSchedulerParamItem &entry : command->responseRecord().paramList) {
                auto *item = new QTreeWidgetItem(m_tree);
                item->setText(0, entry.param);
                item->setText(2, translateText(entry.description, ""));
                QFont italic = item->font(2);
                italic.setItalic(true);
                item->setFont(2, italic);
                // A parameter that not all events supply can still be chosen; the icon and its
                // tooltip only warn, naming the triggers concerned.
                if (!entry.allEvents) {
                    item->setIcon(1, icons.icon(QStringLiteral("warning")));
                    item->setToolTip(
                        1, tr("Not available when triggered by : \n %1").arg(entry.info));
                }
            }
        }
    }
    m_tree->hideColumn(0);
    m_tree->resizeColumnToContents(0);
    // Orders the rows by the visible description rather than the hidden name.
    m_tree->sortItems(2, Qt::AscendingOrder);
}

void QSchedulerEventParamDialog::onItemDoubleClicked(QTreeWidgetItem *item)
{
    if (!item || item->text(0).isEmpty())
        return;
    // Stored before accept, so the caller can read it once the dialog returns. A row whose hidden
    // name is "abc" yields "%abc%".
    m_selected = QLatin1Char('%') + item->text(0) + QLatin1Char('%');
    accept();
}
