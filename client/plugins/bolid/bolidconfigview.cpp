/*
 * Shows the alarm-panel configuration of a server object and sends it back as a whole. Opening the
 * page builds the widgets, then requests the configuration and the message list through m_proxy.
 * m_actions is the working list of camera actions: adding, editing and removing change this list
 * and the tree, and nothing reaches the server until applyChanges sends it with the form's fields.
 * The tree is a view of the list, tied to it by the id in column 0, which the click handlers read
 * to find the action.
 */
#include "client/plugins/bolid/bolidconfigview.h"

#include "client/shell/settingsinterface.h"
#include "client/widgets/objectpage.h"

#include "client/plugins/bolid/bolidaddactiondialog.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "core/ifapp.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "framework/cmd.h"
#include "messages/bolid_messages/bolidmessages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

// Deletes both settings objects, so the caller must not use them afterwards. The context hash is
// ignored.
QBolidConfigView::QBolidConfigView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    // Must come first: the loaders write into widgets whose pointers are null until the form is
    // built.
    buildForm();
    delete localSettings;
    delete globalSettings;
    m_proxy = qObjectProxy(services.app(), qViewObjectPath(name));
    loadConfiguration();
    loadMessages();
    qJoinHostApply(this, parent);
}

QBolidConfigView::~QBolidConfigView() = default;

void QBolidConfigView::buildForm()
{
    setObjectName(QStringLiteral("QBolidConfigView"));
    setWindowTitle(tr("Form"));
    resize(1128, 779);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(25, 25, 25, 25);
    auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto lineEdit = [this](const char *name) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    auto spacer = [grid](int row, int column) {
        grid->addItem(
            new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), row, column);
    };
    QLabel *banner = label("configLabel_1", tr("Network configuration"));
    applySectionHeadingStyle(banner);
    banner->setMinimumHeight(40);
    banner->setFrameShape(QFrame::NoFrame);
    banner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(banner, 1, 0, 1, 4);
    spacer(2, 1);
    m_enabledBox = new QCheckBox(tr("Orion server enabled"), this);
    m_enabledBox->setObjectName(QStringLiteral("checkBox"));
    grid->addWidget(m_enabledBox, 3, 1);
    spacer(4, 1);
    m_portEdit = lineEdit("lineEdit_port");
    grid->addWidget(label("label_6", tr("Local server port :")), 6, 1);
    grid->addWidget(m_portEdit, 6, 2);
    m_hostEdit = lineEdit("lineEdit_host");
    grid->addWidget(label("label_7", tr("Bind to interface :")), 7, 1);
    grid->addWidget(m_hostEdit, 7, 2);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 7, 3);
    grid->addWidget(label("label_5", tr("Timeout")), 8, 1);
    QLineEdit *timeout = lineEdit("lineEdit");
    grid->addWidget(timeout, 8, 2);
    auto *https = new QCheckBox(tr("HTTPS protocol"), this);
    https->setObjectName(QStringLiteral("httpsBox"));
    grid->addWidget(https, 10, 1, 1, 2);
    m_orionIpEdit = lineEdit("lineEdit_orionIp");
    grid->addWidget(label("label", tr("Orion Server IP:")), 11, 1);
    grid->addWidget(m_orionIpEdit, 11, 2);
    m_orionPortEdit = lineEdit("lineEdit_orionPort");
    grid->addWidget(label("label_2", tr("Orion Server Port :")), 12, 1);
    grid->addWidget(m_orionPortEdit, 12, 2);
    m_orionUserEdit = lineEdit("lineEdit_orionUsername");
    grid->addWidget(label("label_3", tr("Username")), 16, 1);
    grid->addWidget(m_orionUserEdit, 16, 2);
    m_orionPasswordEdit = lineEdit("lineEdit_orionPassword");
    m_orionPasswordEdit->setEchoMode(QLineEdit::Password);
    grid->addWidget(label("label_4", tr("Password")), 18, 1);
    grid->addWidget(m_orionPasswordEdit, 18, 2);
    spacer(19, 1);
    m_state1 = label("stateLabel1", QStringLiteral("T"));
    m_state1->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_state1, 19, 2);
    m_state2 = label("stateLabel2", QStringLiteral("T"));
    m_state2->setAlignment(Qt::AlignCenter);
    grid->addWidget(m_state2, 20, 2);
    auto *addButton = new QPushButton(tr("Add Action"), this);
    addButton->setObjectName(QStringLiteral("pushButton"));
    grid->addWidget(addButton, 22, 1);
    auto *removeButton = new QPushButton(tr("Remove Action"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setMaximumWidth(181);
    grid->addWidget(removeButton, 22, 2);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("treeWidget"));
    m_tree->setHeaderLabels(
        {tr("Id"), tr("DvrId"), tr("Camera"), tr("Message Code"), tr("Message Text"), tr("Action"),
            tr("AddrDevice"), tr("AddrElement"), tr("AddrPult"), tr("AddrPort")});
    m_tree->setRootIsDecorated(false);
    grid->addWidget(m_tree, 23, 1, 1, 3);
    // No other row has a stretch factor, so extra height goes to the tree.
    grid->setRowStretch(23, 1);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 24, 1);
    setTabOrder(m_enabledBox, m_portEdit);
    setTabOrder(m_portEdit, m_hostEdit);
    setTabOrder(m_hostEdit, https);

    connect(addButton, &QPushButton::clicked, this, &QBolidConfigView::addAction);
    connect(removeButton, &QPushButton::clicked, this, &QBolidConfigView::removeAction);
    connect(
        m_tree, &QTreeWidget::itemDoubleClicked, this, &QBolidConfigView::treeItemDoubleClicked);
    connect(m_tree, &QTreeWidget::itemClicked, this, &QBolidConfigView::treeItemClicked);
}

// Fills the form and m_actions from the server's answer. Without a proxy or command, or when the
// command fails, the fields and m_actions keep what they had; the tree is rebuilt from m_actions
// in each case.
void QBolidConfigView::loadConfiguration()
{
    if (m_proxy) {
        QIfHolder<IfBolidGetConfiguration> command
            = qCreateCommand<IfBolidGetConfiguration>(m_services.app());
        if (command) {
            m_proxy->request(command.get());
            if (QCmdDialog::runCommand(command.get(), this, &m_services.appLog(),
                    tr("Can't get BOLID configuration !"))) {
                const QBolidGetConfigurationResponse &response
                    = *qCmdResponse<QBolidGetConfiguration>(command.get());
                const QBolidConfiguration &c = response.configuration;
                m_hostEdit->setText(c.interfaceAddr);
                m_portEdit->setText(QString::number(c.port));
                m_enabledBox->setChecked(c.isEnabled);
                m_orionIpEdit->setText(c.orionInterfaceAddr);
                m_orionPortEdit->setText(QString::number(c.orionPort));
                m_orionUserEdit->setText(c.orionUsername);
                m_orionPasswordEdit->setText(c.orionPassword);
                m_state1->setText(response.state1);
                m_state2->setText(response.state2);
                // Replaces the working list with the server's. For this reason applyChanges
                // reloads only after a successful set: earlier, unsent edits would be lost.
                m_actions = c.bolidActionsList;
            }
        }
    }
    refillActionTree();
}

// Gets the messages that the action dialog offers. Each early return leaves m_messages and
// m_messageTexts as they were.
void QBolidConfigView::loadMessages()
{
    if (!m_proxy)
        return;
    QIfHolder<IfBolidGetMessagesList> command
        = qCreateCommand<IfBolidGetMessagesList>(m_services.app());
    if (!command)
        return;
    m_proxy->request(command.get());
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Can't get BOLID messages list !")))
        return;
    m_messages = qCmdResponse<QBolidGetMessagesList>(command.get())->bolidMessagesList;
    // The first message of a code gives its text.
    m_messageTexts.clear();
    // insert on a QHash overwrites, so without the check the last message of a code would win.
    // With code 5 as "Fire" and then again as "Alarm", 5 keeps "Fire".
    for (const QBolidMessage &message : qAsConst(m_messages))
        if (!m_messageTexts.contains(message.id))
            m_messageTexts.insert(message.id, message.messageText);
}

QString QBolidConfigView::messageText(const QString &code) const
{
    return m_messageTexts.value(code);
}

// The item has no parent yet: the caller must put it into the tree, which then owns it.
QTreeWidgetItem *QBolidConfigView::actionRow(const QBolidActionItem &action) const
{
    auto *item = new QTreeWidgetItem();
    // The columns follow the header labels in buildForm. The id must stay in column 0, where the
    // click handlers read it back with toInt.
    item->setText(0, QString::number(action.id));
    item->setText(1, action.dvrId);
    item->setText(2, QString::number(action.camera));
    item->setText(3, action.messageCode);
    item->setText(4, messageText(action.messageCode));
    item->setText(5, action.actionText);
    item->setText(6, action.addrDevice);
    item->setText(7, action.addrElement);
    item->setText(8, action.addrPult);
    item->setText(9, action.addrPort);
    return item;
}

// Adds one row at the end without rebuilding the tree. With isNew it also gives the action its id,
// written back through the reference, and appends it to m_actions; otherwise only the row is
// added.
void QBolidConfigView::addActionRow(QBolidActionItem &action, bool isNew)
{
    if (isNew) {
        // The highest id plus 1: unique whatever the order of the list.
        qint32 highest = -1;
        // Ids 4, 9 and 2 give 9, so the new id is 10. An empty list leaves -1 and gives 0.
        for (const QBolidActionItem &other : m_actions)
            highest = std::max(highest, other.id);
        action.id = highest + 1;
    }
    m_tree->addTopLevelItem(actionRow(action));
    if (isNew)
        m_actions.append(action);
}

// Makes the tree match m_actions again. clear deletes the old items, so no QTreeWidgetItem pointer
// from before this call may be used after it.
void QBolidConfigView::refillActionTree()
{
    // The rows are made apart and go into the tree at once.
    QList<QTreeWidgetItem *> rows;
    rows.reserve(m_actions.size());
    for (const QBolidActionItem &action : qAsConst(m_actions))
        rows.append(actionRow(action));
    // Painting is held back while the tree is empty; it must be switched on again or the tree
    // would stop repainting.
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    m_tree->addTopLevelItems(rows);
    m_tree->setUpdatesEnabled(true);
}

void QBolidConfigView::setActions(const QList<QBolidActionItem> &actions)
{
    m_actions = actions;
    refillActionTree();
}

void QBolidConfigView::addAction()
{
    // The unique_ptr deletes the dialog on every return, so it does not stay behind as a child of
    // the page.
    auto dialog = std::make_unique<QBolidAddActionDialog>(m_services, m_messages, this);
    if (QPopupRunner::execDialog(dialog.get()) != QDialog::Accepted)
        return;
    QBolidActionItem action;
    dialog->fillAction(action);
    addActionRow(action, true);
}

// Remembers the id rather than the item, since a refill deletes the items. A null item leaves the
// earlier choice.
void QBolidConfigView::treeItemClicked(QTreeWidgetItem *item, int)
{
    if (item)
        m_selectedId = item->text(0).toInt();
}

// Removes the action whose row was last clicked. m_selectedId is -1 while nothing is chosen, and
// addActionRow gives ids from 0, so then no action made here matches.
void QBolidConfigView::removeAction()
{
    const qint32 id = m_selectedId;
    m_actions.erase(std::remove_if(m_actions.begin(), m_actions.end(),
                        [id](const QBolidActionItem &action) { return action.id == id; }),
        m_actions.end());
    refillActionTree();
}

void QBolidConfigView::treeItemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    auto dialog = std::make_unique<QBolidAddActionDialog>(m_services, m_messages, this);
    // Drops the earlier choice, so removeAction has no row to act on until treeItemClicked sets
    // one again.
    m_selectedId = -1;
    const qint32 id = item->text(0).toInt();
    const auto found = std::find_if(m_actions.cbegin(), m_actions.cend(),
        [id](const QBolidActionItem &action) { return action.id == id; });
    if (found == m_actions.cend())
        return;
    // A copy, so that cancelling leaves the list alone and found is not needed once the dialog has
    // run, when the list may have changed.
    QBolidActionItem edited = *found;
    dialog->setAction(edited);
    if (QPopupRunner::execDialog(dialog.get()) != QDialog::Accepted)
        return;
    dialog->fillAction(edited);
    // Searches again by id. fillAction leaves the id alone, so the action keeps its identity and
    // its place in the list.
    for (QBolidActionItem &action : m_actions)
        if (action.id == id)
            action = edited;
    refillActionTree();
}

// Sends the whole form and the whole action list, not just what changed. Nothing happens while the
// proxy is missing or not attached.
void QBolidConfigView::applyChanges()
{
    if (!m_proxy || !m_proxy->isAttached())
        return;
    QIfHolder<IfBolidSetConfiguration> command
        = qCreateCommand<IfBolidSetConfiguration>(m_services.app());
    if (!command)
        return;
    // A reference into the command's request: with a copy the values below would not be sent.
    QBolidConfiguration &c = qCmdRequest<QBolidSetConfiguration>(command.get())->configuration;
    c.interfaceAddr = m_hostEdit->text();
    c.port = m_portEdit->text().toInt();
    c.isEnabled = m_enabledBox->isChecked();
    c.orionInterfaceAddr = m_orionIpEdit->text();
    c.orionPort = m_orionPortEdit->text().toInt();
    c.orionUsername = m_orionUserEdit->text();
    c.orionPassword = m_orionPasswordEdit->text();
    c.bolidActionsList = m_actions;
    m_proxy->request(command.get());
    // A failed set returns before the reload, so the user's entries stay on the page for another
    // try.
    if (!QCmdDialog::runCommand(
            command.get(), this, &m_services.appLog(), tr("Can't set Bolid configuration !")))
        return;
    QPrompt::information(this, tr("Bolid"), tr("Configuration saved."));
    loadConfiguration();
}
