/*
 * Edits a server group or makes a new one: its name or directory group, its default rights, and
 * the devices it may use with the rights on each. The panel beside the tree shows one device,
 * named by m_currentDevice; its state goes to m_entries when the selection moves on and once more
 * before saving. The ticks in the tree, not m_entries, decide which devices are sent. Loading runs
 * from widgets to the list of rights, the device tree and then the group, which ticks both.
 * accept() checks the form, settles the id of a new group and sends the whole record.
 */
#include "client/plugins/users/setusergroupdialog.h"

#include <algorithm>

#include "client/plugins/users/domainlistdialogs.h"
#include "client/plugins/users/userscommon.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/widgets/eventbrowsing.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/recordercontroller.h"
#include "client/widgets/xmltreewidget.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifplugin.h"
#include "core/iomanager.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmdwait.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/user_messages/usermessages.h"

#include <QBitArray>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDomDocument>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolBox>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

const QString kGroupDefaultMessage = QStringLiteral("DEFAULT_MESSAGE");
const QString kGroupPrefix = QStringLiteral("group.");
// How long the check that a new group's id is free may take.
constexpr int kProbeTimeoutMs = 10000;

// Only items of the XML tree's own type have an object, so the type is tested before the cast. A
// null item or one of another type gives an empty string.
QString objectOf(const QTreeWidgetItem *item)
{
    return item && item->type() == QXmlTreeWidgetItem::kType
        ? static_cast<const QXmlTreeWidgetItem *>(item)->object()
        : QString();
}

// The tree's items, parents before children.
QList<QXmlTreeWidgetItem *> allItems(QTreeWidget *tree)
{
    QList<QXmlTreeWidgetItem *> items;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->type() == QXmlTreeWidgetItem::kType)
            items.append(static_cast<QXmlTreeWidgetItem *>(*it));
    return items;
}

// A device is a leaf whose object lacks the "group." prefix. The prefix matters for a folder
// without children, which would otherwise count as a device and get a tick box.
bool isDeviceItem(const QTreeWidgetItem *item)
{
    return item && item->childCount() == 0 && !objectOf(item).startsWith(kGroupPrefix);
}

// The id in Qt::UserRole is what loading, look-up and saving compare; the text is for display and
// may be translated.
QListWidgetItem *addRight(QListWidget *list, const QString &id, const QString &text)
{
    auto *item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, id);
    item->setToolTip(id);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return item;
}

// The id is looked up in the manager's list before the device is asked for. An unknown id or a
// missing manager gives an empty holder, which callers must test.
QIfHolder<IfDeviceInfo> deviceInfo(IfDeviceManager *devices, const QString &id)
{
    QIfHolder<IfDeviceInfo> info;
    if (devices && devices->deviceIds().contains(id))
        devices->device(id, info.slot());
    return info;
}

} // namespace

// The order of the calls is needed: loadGroup() ticks the rights listed by loadDefaultRights() and
// the items made by buildDeviceTree(). For a new group nothing is loaded, and groupId is a
// proposal that takeFreeId() may raise.
QSetUserGroupDialog::QSetUserGroupDialog(const QConsoleServices &services, IfObjectProxy *proxy,
    qint64 groupId, const QSet<QString> &groupNames, const QString &owner, bool edit,
    QWidget *parent)
    : QDialog(parent)
    , m_services(services)
    , m_proxy(proxy)
    , m_groupId(groupId)
    , m_owner(owner)
    , m_edit(edit)
    , m_groupNames(groupNames)
{
    IfApp *app = &services.app();
    m_registry = app->ioManager();
    buildForm();
    loadDefaultRights();
    m_controller = findDvrController(app);
    buildDeviceTree();
    // A group that could not be read is not saved over with an empty form.
    if (m_edit && !loadGroup())
        okButton()->setEnabled(false);
}

QSetUserGroupDialog::~QSetUserGroupDialog() = default;

QPushButton *QSetUserGroupDialog::okButton() const
{
    return m_buttons->button(QDialogButtonBox::Ok);
}

void QSetUserGroupDialog::buildForm()
{
    setObjectName(QStringLiteral("QSetUserGroupDialog"));
    resize(814, 708);
    setWindowTitle(tr("Group Configuration"));
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));
    m_tabs->setIconSize(QSize(20, 20));
    layout->addWidget(m_tabs);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QSetUserGroupDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QSetUserGroupDialog::reject);

    auto *data = new QWidget(m_tabs);
    auto *grid = new QGridLayout(data);
    auto *nameLabel = new QLabel(tr("Group name:"), data);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_name = new QLineEdit(data);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    m_domainGroupButton = new QPushButton(
        QIcon(QStringLiteral(":/icons/user_group.png")), QStringLiteral("..."), data);
    m_domainGroupButton->setObjectName(QStringLiteral("activeDirectoryGroupPushButton"));
    m_domainGroupButton->setToolTip(tr("Choose ActiveDirectory group ..."));
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(m_name);
    nameRow->addWidget(m_domainGroupButton);
    grid->addWidget(nameLabel, 0, 0);
    grid->addLayout(nameRow, 0, 1, 1, 2);
    auto *descriptionLabel = new QLabel(tr("Description:"), data);
    descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    m_description = new QPlainTextEdit(data);
    m_description->setObjectName(QStringLiteral("descriptionEdit"));
    m_description->setMaximumHeight(50);
    grid->addWidget(descriptionLabel, 1, 0);
    grid->addWidget(m_description, 1, 1, 1, 2);
    m_domainAuth = new QCheckBox(tr("ActiveDirectory authorized group"), data);
    m_domainAuth->setObjectName(QStringLiteral("activeDirectoryCheckBox"));
    m_domainAuth->setToolTip(
        tr("Allows all ActiveDirectory users which are members of this group to log in."));
    grid->addWidget(m_domainAuth, 2, 2);
    grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 5, 1);
    m_domainBox = new QGroupBox(data);
    m_domainBox->setObjectName(QStringLiteral("activeDirectoryGroupBox"));
    auto *domainGrid = new QGridLayout(m_domainBox);
    auto *info = new QLabel(
        tr("Allows all ActiveDirectory users which are members of this group to log in. If you "
           "want only a few selected ActiveDirectory users to be able to log in you don't have "
           "to enable this option, just add them as normal users with ActiveDirectory "
           "authorization method"),
        m_domainBox);
    info->setObjectName(QStringLiteral("activeDirectoryLabel"));
    info->setWordWrap(true);
    domainGrid->addWidget(info, 0, 0, 1, 2);
    auto *domainLabel = new QLabel(tr("Domain name:"), m_domainBox);
    domainLabel->setObjectName(QStringLiteral("domainLabel"));
    m_domain = new QLineEdit(m_domainBox);
    m_domain->setObjectName(QStringLiteral("domainLineEdit"));
    auto *sidLabel = new QLabel(tr("Group SID:"), m_domainBox);
    sidLabel->setObjectName(QStringLiteral("sidLabel"));
    m_sid = new QLineEdit(m_domainBox);
    m_sid->setObjectName(QStringLiteral("sidLineEdit"));
    // Domain and SID are shown for information: they are filled from the loaded group or the
    // picker, so that both belong to the same directory group.
    for (QLineEdit *edit : {m_domain, m_sid}) {
        edit->setEnabled(false);
        edit->setReadOnly(true);
    }
    domainGrid->addWidget(domainLabel, 1, 0);
    domainGrid->addWidget(m_domain, 1, 1);
    domainGrid->addWidget(sidLabel, 2, 0);
    domainGrid->addWidget(m_sid, 2, 1);
    grid->addWidget(m_domainBox, 7, 0, 1, 2);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 9, 1);
    m_tabs->addTab(data, QIcon(QStringLiteral(":/icons/user_group.png")), tr("Group data"));

    m_tabs->addTab(
        buildDeviceTab(), QIcon(QStringLiteral(":/icons/access.png")), tr("Access rights"));

    m_rights = new QListWidget(m_tabs);
    m_rights->setObjectName(QStringLiteral("rightsWidget"));
    m_rights->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tabs->addTab(m_rights, QIcon(QStringLiteral(":/icons/access.png")),
        tr("Default access rights for this group"));

    // The tab order can be set only here, after buildDeviceTab() and the rights list have made the
    // widgets it names.
    setTabOrder(m_name, m_devices);
    setTabOrder(m_devices, m_admin);
    setTabOrder(m_admin, m_default);
    setTabOrder(m_default, m_custom);
    setTabOrder(m_custom, m_rights);

    m_devices->setIconManager(&m_services.icons());
    m_devices->setDragEnabled(false);
    m_tabs->setCurrentIndex(0);
    // The starting state of a group without directory sign-in, the same as setDomainAuth(false)
    // gives.
    m_domainGroupButton->hide();
    m_domainBox->hide();
    m_name->setEnabled(true);

    connect(
        m_domainGroupButton, &QPushButton::clicked, this, &QSetUserGroupDialog::chooseDomainGroup);
    // clicked is emitted for the user's action and not for setChecked(), so loadGroup() has to
    // call setDomainAuth() itself.
    connect(m_domainAuth, &QCheckBox::clicked, this, &QSetUserGroupDialog::setDomainAuth);
    connect(m_rights, &QWidget::customContextMenuRequested, this,
        &QSetUserGroupDialog::showRightsContextMenu);
    // Connected only now, because buildDeviceTab() checks the default button before m_types
    // exists, and refreshCustomWidgets() uses m_types. One change of choice toggles two buttons,
    // so the slot runs twice and has to bear repetition.
    for (QRadioButton *radio : {m_admin, m_default, m_custom})
        connect(radio, &QRadioButton::toggled, this, &QSetUserGroupDialog::refreshCustomWidgets);
    connect(
        m_devices, &QTreeWidget::currentItemChanged, this, &QSetUserGroupDialog::deviceItemChanged);
    connect(
        m_devices, &QTreeWidget::itemChanged, this, &QSetUserGroupDialog::deviceItemStateChanged);
    connect(m_types, &QWidget::customContextMenuRequested, this,
        &QSetUserGroupDialog::showTypesContextMenu);
}

QWidget *QSetUserGroupDialog::buildDeviceTab()
{
    auto *tab = new QWidget(m_tabs);
    tab->setObjectName(QStringLiteral("deviceTab"));
    auto *layout = new QHBoxLayout(tab);
    layout->setSpacing(0);
    m_devices = new QXmlTreeWidget(tab);
    m_devices->setObjectName(QStringLiteral("deviceWidget"));
    m_devices->setColumnCount(1);
    m_devices->setHeaderHidden(true);
    layout->addWidget(m_devices, 1);
    auto *panel = new QVBoxLayout;
    panel->setContentsMargins(2, 2, 2, 2);
    m_noAccess = new QLabel(tr("No access granted to this device"), tab);
    m_noAccess->setObjectName(QStringLiteral("noAccessLabel"));
    m_noAccess->setAlignment(Qt::AlignCenter);
    panel->addWidget(m_noAccess);
    m_rightsBox = new QGroupBox(tr("Access rights"), tab);
    m_rightsBox->setObjectName(QStringLiteral("groupBox"));
    auto *box = new QVBoxLayout(m_rightsBox);
    auto *radios = new QHBoxLayout;
    auto *group = new QButtonGroup(m_rightsBox);
    group->setObjectName(QStringLiteral("radioButtonGroup"));
    // Checking one button unchecks the others. The code that changes the choice relies on this and
    // only ever checks a button.
    group->setExclusive(true);
    m_admin = new QRadioButton(tr("Administrator"), m_rightsBox);
    m_admin->setObjectName(QStringLiteral("adminRadioButton"));
    m_default = new QRadioButton(tr("Default"), m_rightsBox);
    m_default->setObjectName(QStringLiteral("defaultRadioButton"));
    m_default->setChecked(true);
    m_custom = new QRadioButton(tr("Custom "), m_rightsBox);
    m_custom->setObjectName(QStringLiteral("customRadioButton"));
    for (QRadioButton *radio : {m_admin, m_default, m_custom}) {
        group->addButton(radio);
        radios->addWidget(radio);
    }
    box->addLayout(radios);
    box->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_typesInfo = new QLabel(tr("Administrator has full access to this device"), m_rightsBox);
    m_typesInfo->setObjectName(QStringLiteral("typesInfoLabel"));
    m_typesInfo->setWordWrap(true);
    m_typesInfo->setAlignment(Qt::AlignCenter);
    box->addWidget(m_typesInfo);
    m_types = new QToolBox(m_rightsBox);
    m_types->setObjectName(QStringLiteral("typesWidget"));
    m_types->setFrameShape(QFrame::NoFrame);
    m_types->setMinimumHeight(20);
    m_types->layout()->setSpacing(0);
    m_types->setContextMenuPolicy(Qt::CustomContextMenu);
    box->addWidget(m_types, 1);
    panel->addWidget(m_rightsBox, 1);
    layout->addLayout(panel, 2);
    return tab;
}

// On failure the list stays empty and m_rightsLoaded stays false. groupToSave() needs that flag to
// tell a list that never arrived from one in which the user ticked nothing.
void QSetUserGroupDialog::loadDefaultRights()
{
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserGetDefaultRights::kId);
    AppLogInterface *log = &m_services.appLog();
    if (!command
        || !QUsersCommon::run(m_proxy.get(), command.get(), this, log, kGroupDefaultMessage))
        return;
    m_rightsLoaded = true;
    const QUserGetDefaultRightsRes *res = qCmdResponse<QUserGetDefaultRights>(command.get());
    m_rights->clear();
    // Each right is listed once: the server lists the archive rights itself,
    // and a second item of the same id would keep the right granted after
    // the one the user sees is unticked.
    const int count = std::min(res->defaultRights.size(), res->descriptions.size());
    // Ids and descriptions are paired by index, so the longer list is cut to the shorter: 5 ids
    // with 4 descriptions give 4 rights.
    const QStringList ids = res->defaultRights.mid(0, count);
    QSet<QString> listed;
    auto add = [&](const QString &id, const QString &text) {
        if (!listed.contains(id)) {
            listed.insert(id);
            addRight(m_rights, id, text);
        }
    };
    for (int i = 0; i < count; ++i) {
        const QString &id = ids.at(i);
        add(id, res->descriptions.at(i));
        // The archive right is added behind its live right unless the server lists it anywhere, so
        // that the server's own text is used. "video", "audio" becomes "video", "video.arch",
        // "audio", "audio.arch".
        if (id == QLatin1String("video") && !ids.contains(QStringLiteral("video.arch")))
            add(QStringLiteral("video.arch"), tr("Archive video"));
        else if (id == QLatin1String("audio") && !ids.contains(QStringLiteral("audio.arch")))
            add(QStringLiteral("audio.arch"), tr("Archive sound"));
    }
}

void QSetUserGroupDialog::buildDeviceTree()
{
    if (!m_controller)
        return;
    QDomDocument document;
    document.setContent(m_controller->dvrTree());
    QDomElement root = document.documentElement();
    // An empty or unreadable tree leaves the document without a root element. One is made so that
    // the own device can still be shown.
    if (root.isNull()) {
        root = document.createElement(QStringLiteral("item"));
        document.appendChild(root);
    }
    root.setAttribute(QStringLiteral("text"), tr("Devices"));
    IfApp *app = &m_services.app();
    QIfHolder<IfDeviceInfo> own = deviceInfo(app->deviceManager(), m_owner);
    if (own) {
        QDomElement item = document.createElement(QStringLiteral("item"));
        item.setAttribute(QStringLiteral("text"), own->name());
        item.setAttribute(QStringLiteral("icon"), own->icon());
        item.setAttribute(QStringLiteral("object"), own->id());
        // With a null reference node insertBefore() puts the item first, so this also works for a
        // root without children.
        root.insertBefore(item, root.firstChild());
    }
    // Setting a tick emits itemChanged, and deviceItemStateChanged() would then make one device
    // after another current and load its panel. The blocker lasts to the end of the method.
    const QSignalBlocker blocker(m_devices);
    m_devices->setContent(root, true);
    m_devices->expandAll();
    // Setting a state is also what gives an item its tick box, so folders are left out.
    for (QXmlTreeWidgetItem *item : allItems(m_devices))
        if (isDeviceItem(item))
            item->setCheckState(0, Qt::Unchecked);
}

// Both failures return before the form is touched, so the constructor only has to disable OK.
bool QSetUserGroupDialog::loadGroup()
{
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserGetGroup::kId);
    if (!command)
        return false;
    qCmdRequest<QUserGetGroup>(command.get())->id = m_groupId;
    AppLogInterface *log = &m_services.appLog();
    if (!QUsersCommon::run(m_proxy.get(), command.get(), this, log, kGroupDefaultMessage))
        return false;
    const QUserGroupInfo &group = qCmdResponse<QUserGetGroup>(command.get())->group;
    m_name->setText(group.name);
    m_description->setPlainText(group.description);
    m_domain->setText(group.domain);
    m_sid->setText(group.domainGroupSid);
    m_domainAuth->setChecked(group.domainAuth);
    setDomainAuth(group.domainAuth);
    // Kept in case the list of rights could not be loaded: the loop below then has no items to
    // tick, and groupToSave() sends these ids back.
    m_loadedDefaultRights = group.defaultRights;
    for (int i = 0; i < m_rights->count(); ++i) {
        QListWidgetItem *item = m_rights->item(i);
        item->setCheckState(group.defaultRights.contains(item->data(Qt::UserRole).toString())
                ? Qt::Checked
                : Qt::Unchecked);
    }
    // Comes last because it selects the own device, whose Custom pages take rights without a
    // stored mask from the default ticks set above.
    showDevices(group.devices);
    return true;
}

// Having an entry is what ticks a device, even if that entry grants no right. If the server sends
// two entries for one device, the later one counts.
void QSetUserGroupDialog::showDevices(const QList<QUserGroupDevice> &devices)
{
    m_entries.clear();
    for (const QUserGroupDevice &device : devices)
        m_entries.insert(device.device, device);
    {
        const QSignalBlocker blocker(m_devices);
        for (QXmlTreeWidgetItem *item : allItems(m_devices))
            if (isDeviceItem(item))
                item->setCheckState(
                    0, m_entries.contains(item->object()) ? Qt::Checked : Qt::Unchecked);
    }
    // Done after the blocker has ended, so that currentItemChanged reaches deviceItemChanged() and
    // the panel is filled for the own device.
    if (QXmlTreeWidgetItem *own = m_devices->findItemByObject(m_owner))
        m_devices->setCurrentItem(own);
}

// The name of a directory group comes from the picker together with its SID, so it cannot be typed
// while the option is on.
void QSetUserGroupDialog::setDomainAuth(bool on)
{
    m_domainGroupButton->setVisible(on);
    m_domainBox->setVisible(on);
    m_name->setEnabled(!on);
}

void QSetUserGroupDialog::chooseDomainGroup()
{
    QDomainGroupListDialog dialog(
        m_groupNames, m_proxy.get(), m_registry, &m_services.appLog(), this);
    if (QPopupRunner::execDialog(&dialog) != QDialog::Accepted)
        return;
    const QDomainGroupInfo group = dialog.selected();
    m_name->setText(group.name);
    m_sid->setText(group.sid);
    m_domain->setText(group.domain);
    m_description->setPlainText(group.description);
}

void QSetUserGroupDialog::showRightsContextMenu(const QPoint &point)
{
    execCheckListMenu(m_rights, point);
}

// The request comes from the tool box, so the point is in its coordinates. A click on a page
// header lies outside the current page and is ignored. The rest is mapped to the list's viewport,
// since a scroll area such as m_rights reports its own menu point in viewport coordinates too.
void QSetUserGroupDialog::showTypesContextMenu(const QPoint &point)
{
    auto *page = qobject_cast<QListWidget *>(m_types->currentWidget());
    if (!page)
        return;
    const QPoint onPage = page->mapFrom(m_types, point);
    if (!page->rect().contains(onPage))
        return;
    execCheckListMenu(page, page->viewport()->mapFrom(page, onPage));
}

// The shown device is otherwise written back only when the selection moves, so it is stored first;
// without that, the last edits would be missing from checkedDevices().
QUserGroupInfo QSetUserGroupDialog::groupToSave()
{
    storeCurrentDevice();
    QUserGroupInfo group;
    group.id = m_groupId;
    group.name = m_name->text();
    group.description = m_description->toPlainText();
    group.domainAuth = m_domainAuth->isChecked();
    group.domainGroupMatchPriority = 0;
    // The fields keep their text after the option is switched off, so they are copied only for a
    // directory group.
    if (group.domainAuth) {
        group.domain = m_domain->text();
        group.domainGroupSid = m_sid->text();
    }
    if (m_rightsLoaded) {
        for (int i = 0; i < m_rights->count(); ++i)
            if (m_rights->item(i)->checkState() == Qt::Checked)
                group.defaultRights.append(m_rights->item(i)->data(Qt::UserRole).toString());
    } else {
        // Without the server's list the group's own rights go back unchanged.
        group.defaultRights = m_loadedDefaultRights;
    }
    group.devices = checkedDevices();
    return group;
}

// Leaves in m_groupId the id to save under, which may be higher than the one the dialog was given.
// It gives up with false after eight ids that were all taken.
bool QSetUserGroupDialog::takeFreeId()
{
    // Another console may have taken this id since the list was read; the
    // set command would replace that group.
    for (int attempt = 0; attempt < 8; ++attempt) {
        QIfHolder<IfCmd> probe = QUsersCommon::create(m_registry, IfUserGetGroup::kId);
        if (!probe || !m_proxy)
            return true;
        // Reading the group is the test for its existence, so success is the unwanted answer here:
        // the id is taken.
        qCmdRequest<QUserGetGroup>(probe.get())->id = m_groupId;
        m_proxy->request(probe.get());
        waitForCmd(probe.get(), nullptr, kProbeTimeoutMs);
        // The wait can end by timeout with the request still pending, so it is cancelled before
        // the result is looked at and the probe is released.
        probe->cancel();
        if (!probe->isSucceeded())
            return true;
        // The next id is above both the tried one and the listed ones: with 5 taken and groups 3,
        // 5 and 9 listed, next goes from 6 to 10. If the list cannot be read it stays 6, and the
        // loop probes that.
        qint64 next = m_groupId + 1;
        QIfHolder<IfCmd> list = QUsersCommon::create(m_registry, IfUserGetGroupList::kId);
        if (list
            && QUsersCommon::run(m_proxy.get(), list.get(), this, &m_services.appLog(),
                tr("Unable to get user groups list!")))
            for (const QUserGroupListItem &group :
                qCmdResponse<QUserGetGroupList>(list.get())->groups)
                next = qMax(next, group.id + 1);
        m_groupId = next;
    }
    return false;
}

void QSetUserGroupDialog::accept()
{
    if (m_name->text().isEmpty()) {
        QPrompt::warning(this, tr("Warning!"), tr("Group name cannot be empty!"));
        return;
    }
    // The SID is what ties the group to the directory, so a name alone is not enough once the
    // option is on.
    if (m_domainAuth->isChecked() && m_sid->text().isEmpty()) {
        QPrompt::warning(this, tr("Warning!"),
            tr("Invalid ActiveDirectory group. Please select correct ActiveDirectory group!"));
        return;
    }
    QIfHolder<IfCmd> command = QUsersCommon::create(m_registry, IfUserSetGroup::kId);
    // This has to come before groupToSave(), which copies m_groupId into the record. An edited
    // group keeps its id, as replacing the stored group is what is wanted there.
    if (command && !m_edit && !takeFreeId()) {
        // Stored nothing: saying so, and keeping what the user entered.
        QPrompt::warning(this, tr("Warning!"), tr("Unable to find a free group id!"));
        return;
    }
    if (command) {
        QUserGroupInfo &group = qCmdRequest<QUserSetGroup>(command.get())->group;
        group = groupToSave();
        QUsersCommon::run(
            m_proxy.get(), command.get(), this, &m_services.appLog(), kGroupDefaultMessage);
    }
    QDialog::accept();
}

// An entry of an unticked device stays in m_entries but is not sent, so ticking the device again
// in the same session brings its rights back.
QList<QUserGroupDevice> QSetUserGroupDialog::checkedDevices() const
{
    QList<QUserGroupDevice> devices;
    for (QXmlTreeWidgetItem *item : allItems(m_devices)) {
        if (!isDeviceItem(item) || item->checkState(0) != Qt::Checked)
            continue;
        // value() gives a default entry if none is stored, so the device id is written in either
        // case.
        QUserGroupDevice entry = m_entries.value(item->object());
        entry.device = item->object();
        devices.append(entry);
    }
    return devices;
}

// Moves the panel from one device to another: store the old one, read the new one's entry into the
// radio buttons, then rebuild the pages to match.
void QSetUserGroupDialog::deviceItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    // The radio buttons and pages still belong to m_currentDevice here, so they must be stored
    // before that id changes.
    if (previous)
        storeCurrentDevice();
    if (!current)
        return;
    const QString object = objectOf(current);
    // A folder has no rights of its own. The panel and m_currentDevice stay with the last device,
    // which the next change of selection stores again.
    if (object.startsWith(kGroupPrefix))
        return;
    m_rightsBox->setTitle(tr("Access rights for %1").arg(current->text(0)));
    m_currentDevice = object;
    {
        // Without the blockers the two toggles of one change would each rebuild the pages, in
        // between the steps of this switch. The single call below does it once, and also when the
        // choice stays the same but the device differs.
        const QSignalBlocker a(m_admin), d(m_default), c(m_custom);
        // A device without an entry starts as Default. In an entry, admin outranks defaultRights,
        // and an entry with neither flag is Custom.
        const auto entry = m_entries.constFind(object);
        if (entry == m_entries.constEnd())
            m_default->setChecked(true);
        else if (entry->admin)
            m_admin->setChecked(true);
        else if (entry->defaultRights)
            m_default->setChecked(true);
        else
            m_custom->setChecked(true);
    }
    refreshCustomWidgets();
    const bool checked = current->checkState(0) == Qt::Checked;
    m_rightsBox->setVisible(checked);
    m_noAccess->setVisible(!checked);
}

void QSetUserGroupDialog::deviceItemStateChanged(QTreeWidgetItem *item, int column)
{
    if (column != 0 || !item)
        return;
    // Ticking an item that is not current selects it first. That runs deviceItemChanged(), which
    // already shows the panel to match the new tick, so nothing is left to do here.
    if (item != m_devices->currentItem()) {
        m_devices->setCurrentItem(item);
        return;
    }
    const bool checked = item->checkState(0) == Qt::Checked;
    m_rightsBox->setVisible(checked);
    m_noAccess->setVisible(!checked);
}

// 0 also stands for a device the controller does not hold. refreshCustomWidgets() then offers all
// three choices, while another value leaves Administrator and User.
qint32 QSetUserGroupDialog::deviceType(const QString &device) const
{
    if (!m_controller || !m_controller->containsDvr(device))
        return 0;
    return m_controller->dvrInfo(device).type;
}

// Fits the choices to m_currentDevice: the own device has Administrator and Custom, a device with
// a nonzero type has Administrator and User, and others have all three. A checked button that gets
// hidden is replaced before the pages are built, so the stored choice is one the user can see.
void QSetUserGroupDialog::refreshCustomWidgets()
{
    // QToolBox::removeItem() does not delete the page, so it is deleted here. m_pages points to
    // the same lists and has to be cleared along with them.
    while (m_types->count() > 0) {
        QWidget *page = m_types->widget(0);
        m_types->removeItem(0);
        delete page;
    }
    m_pages.clear();
    const bool own = m_currentDevice == m_owner;
    if (own) {
        m_default->hide();
        m_custom->show();
        m_default->setText(tr("Default"));
        // For an own device without an entry, deviceItemChanged() has checked Default. It becomes
        // Custom here, and with no stored masks the pages start from the group's default rights.
        // The blockers keep this from calling the method again.
        if (m_default->isChecked()) {
            const QSignalBlocker d(m_default), c(m_custom);
            m_custom->setChecked(true);
        }
        // Only the administrator text is needed: the other choice left for the own device is
        // Custom, which hides this label.
        if (m_admin->isChecked())
            m_typesInfo->setText(tr("Administrator can change Tolmarc configuration. "
                                    "Administrator has always a full access to all DVR's."));
    } else if (deviceType(m_currentDevice) != 0) {
        m_custom->hide();
        m_default->show();
        m_default->setText(tr("User"));
        // An entry with own rights for such a device is shown as User, and storing it then sets
        // defaultRights and drops its masks.
        if (m_custom->isChecked()) {
            const QSignalBlocker d(m_default), c(m_custom);
            m_default->setChecked(true);
        }
        m_typesInfo->setText(m_admin->isChecked()
                ? tr("Administrator has full access to this device")
                : tr("User access rights will be used for this device"));
    } else {
        m_custom->show();
        m_default->show();
        m_default->setText(tr("Default"));
        m_typesInfo->setText(m_admin->isChecked()
                ? tr("Administrator has full access to this device")
                : tr("Default group access rights will be used for this device"));
    }
    // Read after the cases above, because they may have moved the check to or from Custom.
    if (m_custom->isChecked()) {
        m_types->show();
        m_typesInfo->hide();
        buildRightsPages();
    } else {
        m_types->hide();
        m_typesInfo->show();
    }
}

// The own device describes itself through the device manager, other devices through the
// controller. An empty result makes buildRightsPages() build no pages.
QString QSetUserGroupDialog::deviceSchema() const
{
    if (m_currentDevice == m_owner) {
        IfApp *app = &m_services.app();
        QIfHolder<IfDeviceInfo> own = deviceInfo(app->deviceManager(), m_owner);
        return own ? own->writeXml() : QString();
    }
    if (!m_controller || !m_controller->containsDvr(m_currentDevice))
        return QString();
    return m_controller->dvrInfo(m_currentDevice).schema;
}

// Reads the list as it stands on the third tab, so ticks not yet saved already count for the
// Custom pages. A right that is not listed counts as not granted.
bool QSetUserGroupDialog::defaultRightChecked(const QString &id) const
{
    for (int i = 0; i < m_rights->count(); ++i)
        if (m_rights->item(i)->data(Qt::UserRole).toString() == id)
            return m_rights->item(i)->checkState() == Qt::Checked;
    return false;
}

// Makes one page for each group of channels the device offers and a last one for its single
// rights. Stored masks decide the ticks, and the group's default rights fill in where no mask
// exists.
void QSetUserGroupDialog::buildRightsPages()
{
    const QString schema = deviceSchema();
    if (schema.isEmpty())
        return;
    IfApp *app = &m_services.app();
    IfDeviceManager *devices = app->deviceManager();
    QIfHolder<IfDeviceInfo> info;
    if (!devices || !devices->createDevice(m_currentDevice, info.slot()) || !info)
        return;
    // createDevice() gives an object for this id, and the description read here supplies the
    // groups, channels and rights used below.
    info->readXml(schema);
    // The index operator adds an empty entry for a device without one, so its id is filled in. The
    // types of an empty entry give no masks, and the default rights apply.
    QUserGroupDevice &entry = m_entries[m_currentDevice];
    if (entry.device.isEmpty())
        entry.device = m_currentDevice;
    QMap<QString, QList<bool>> masks;
    for (const QUserGroupDeviceType &type : entry.types)
        masks.insert(type.type, type.mask);

    QStringList keys;
    // Live and archive are separate rights on the same channels: "video" gives "video" and
    // "video.arch". The contains() test drops the repetition if the device lists the archive key
    // itself.
    for (const QString &key : info->groupKeys()) {
        QStringList add {key};
        if (key == QLatin1String("video") || key == QLatin1String("audio"))
            add.append(key + QStringLiteral(".arch"));
        for (const QString &k : add)
            if (!keys.contains(k))
                keys.append(k);
    }
    IconManagerInterface *icons = &m_services.icons();
    for (const QString &key : keys) {
        // "video.arch" becomes "video". The archive page asks for its mask and channel names under
        // this base key, while the live page uses the key itself.
        const QString base = key.section(QLatin1Char('.'), 0, 0);
        const bool media
            = key.contains(QLatin1String("video")) || key.contains(QLatin1String("audio"));
        QBitArray offered;
        if (media)
            offered = key.contains(QLatin1String("arch")) ? info->mask(base, 2, 0)
                                                          : info->mask(key, 1, -1);
        else
            offered = info->mask(key, 3, 0);
        // A group in which no channel is offered gets no page, and so no mask when the device is
        // stored.
        if (offered.count(true) == 0)
            continue;
        auto *page = new QListWidget(m_types);
        // With this policy Qt passes the request on to the parent, so it ends up at the tool box
        // and in showTypesContextMenu().
        page->setContextMenuPolicy(Qt::NoContextMenu);
        const auto mask = masks.constFind(key);
        for (int n = 0; n < offered.size(); ++n) {
            if (!offered.testBit(n))
                continue;
            auto *item = new QListWidgetItem(
                QStringLiteral("%1. %2").arg(n + 1).arg(info->channelName(base, n)), page);
            // Channels that are not offered are skipped, so the row is not the channel: with
            // channels 0 and 2 offered, row 1 holds 2 and reads "3." before its name.
            // storeCurrentDevice() needs this index to put the tick in the right place.
            item->setData(Qt::UserRole, n);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // A stored mask outranks the default right even where it is too short: with 2 values,
            // channel 2 is unticked whatever the default says. Without a mask, the channels of the
            // page all follow the default right of the key.
            const bool checked = mask != masks.constEnd() ? n < mask->size() && mask->at(n)
                                                          : defaultRightChecked(key);
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
        QString title;
        if (key.contains(QLatin1String("video")))
            title = key.contains(QLatin1String("arch")) ? tr("Archive video") : tr("Live video");
        else if (key.contains(QLatin1String("audio")))
            title = key.contains(QLatin1String("arch")) ? tr("Archive audio") : tr("Live audio");
        else
            title = info->groupTitle(key);
        m_types->addItem(page, icons->icon(key), title);
        // The key becomes the type of the stored mask, so it must be the same one that masks is
        // searched for above.
        m_pages.insert(key, page);
    }
    // These rights have no channels, so a mask of one value stands for each, and an empty mask
    // means not granted. The key "other" is no right itself; it tells storeCurrentDevice() to save
    // this page item by item.
    auto *other = new QListWidget(m_types);
    QStringList rights = info->rightTypes();
    rights.sort();
    for (const QString &id : rights) {
        auto *item = new QListWidgetItem(info->rightText(id), other);
        item->setData(Qt::UserRole, id);
        item->setToolTip(id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        const auto mask = masks.constFind(id);
        const bool checked = mask != masks.constEnd() ? !mask->isEmpty() && mask->first()
                                                      : defaultRightChecked(id);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    m_types->addItem(other, icons->icon(QStringLiteral("access")), tr("Other"));
    m_pages.insert(QStringLiteral("other"), other);
}

// Writes the panel into a new entry that replaces the old one, so masks are kept only while Custom
// is chosen. The tick in the tree is not looked at, as checkedDevices() does that when saving.
void QSetUserGroupDialog::storeCurrentDevice()
{
    if (m_currentDevice.isEmpty())
        return;
    QUserGroupDevice entry;
    entry.device = m_currentDevice;
    entry.admin = m_admin->isChecked();
    entry.defaultRights = m_default->isChecked();
    if (m_custom->isChecked()) {
        for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it) {
            QListWidget *page = it.value();
            if (it.key() == QLatin1String("other")) {
                for (int i = 0; i < page->count(); ++i) {
                    QUserGroupDeviceType type;
                    type.type = page->item(i)->data(Qt::UserRole).toString();
                    type.mask = {page->item(i)->checkState() == Qt::Checked};
                    entry.types.append(type);
                }
                continue;
            }
            if (page->count() == 0)
                continue;
            QUserGroupDeviceType type;
            type.type = it.key();
            for (int i = 0; i < page->count(); ++i) {
                const int n = page->item(i)->data(Qt::UserRole).toInt();
                // Fills the gaps of channels that are not offered: with 0 and 2 offered and
                // ticked, the mask grows from {true} to {true, false} and then {true, false,
                // true}. This relies on the items being in ascending channel order, as
                // buildRightsPages() adds them.
                while (type.mask.size() < n)
                    type.mask.append(false);
                type.mask.append(page->item(i)->checkState() == Qt::Checked);
            }
            entry.types.append(type);
        }
    }
    m_entries.insert(m_currentDevice, entry);
}
