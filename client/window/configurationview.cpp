/*
 * Shows the configuration pages of a chosen device, with the device list and its object tree on
 * the left and the page on the right. Choosing a device rebuilds the tree, and choosing a tree
 * item creates the page. The administrator's login state decides whether the left side is visible
 * or a locked notice takes the page's place. The last requested page name is remembered, so that
 * page can be built again after unlocking or showing the view. Device manager notifications
 * refresh the list and the tree, each handler picking out its own flags.
 */
#include "client/window/configurationview.h"

#include "client/shell/adminmanager.h"
#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/popuprunner.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/configurationlabel.h"
#include "core/corecallback.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/notify.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Passed to setConfigurationWidget in place of an object name to ask for the locked notice.
const QString kLockedLabel = QStringLiteral("LockedLabel");

// The device manager's change flags.
enum DeviceChange : int {
    ActiveChanged = 0x1,
    DeviceRemoved = 0x4,
    DescriptionFlushed = 0x10,
    ObjectsFlushed = 0x20,
};

// Starts the document afresh with an empty root "item" and returns that root. Callers must store
// the new root, as an earlier one still belongs to the replaced content.
QDomElement newItemDocument(QDomDocument &document)
{
    document = QDomDocument();
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    return root;
}

} // namespace

QConfigurationView::QConfigurationView(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QConfigurationHost(name, localSettings, globalSettings, context, parent)
    , m_services(services)
{
    buildForm();
    IconManagerInterface *icons = &services.icons();
    m_tree->setIconManager(icons);
    m_devices->setIconManager(icons);
    // Can be null; the device list and the tree are then built empty.
    m_deviceManager = services.app().deviceManager();

    // Filled before the signals are connected, so the first fill does not start building trees or
    // pages.
    fillDeviceList();
    m_tree->setDragEnabled(false);
    setUnlockedState(services.admin().isLoggedIn());

    m_callbacks = std::make_unique<QCoreCallback>(&services.taskScheduler());
    // Both handlers listen to the same notifier and filter by flags themselves.
    if (m_deviceManager) {
        auto *notifier = static_cast<IfNotify *>(m_deviceManager->notifier());
        m_callbacks->connect(notifier, this, &QConfigurationView::refreshDeviceList);
        m_callbacks->connect(notifier, this, &QConfigurationView::refreshConfigTree);
    }

    connect(m_tree, &QXmlTreeWidget::currentItemChanged, this,
        &QConfigurationView::setConfigurationWidget);
    connect(m_devices, &QXmlComboBox::currentItemChanged, this,
        &QConfigurationView::setConfigTreeWidget);
    connect(&services.admin(), &QAdminManager::loginChanged, this,
        &QConfigurationView::setUnlockedState);

    // The first server's pages come first; the console's own device is the
    // choice when there is no other.
    QDomElement first = m_deviceRoot.firstChildElement(QStringLiteral("item"));
    // With the console's own device listed first and two servers after it, the loop stops at the
    // first server. With an empty list the object name is empty, which gives an empty tree.
    for (QDomElement item = first; !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        if (item.attribute(QStringLiteral("object"))
            != QLatin1String(QDeviceSelection::kClientDevice)) {
            first = item;
            break;
        }
    // Chosen after the connections are made, so that the resulting change signal can fill the
    // tree.
    m_devices->setSelectedObject(first.attribute(QStringLiteral("object")));
}

QConfigurationView::~QConfigurationView()
{
    // No notification may reach a view that is going.
    m_callbacks.reset();
}

void QConfigurationView::buildForm()
{
    setObjectName(QStringLiteral("QConfigurationViewClass"));
    resize(1062, 642);
    setWindowTitle(QStringLiteral("QConfigurationView"));

    m_layout = new QHBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("horizontalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(5, 5, 5, 5);

    auto *left = new QVBoxLayout;
    left->setObjectName(QStringLiteral("verticalLayout"));
    left->setSpacing(5);
    left->setContentsMargins(0, 0, 5, 0);
    m_devices = new QXmlComboBox(this);
    m_devices->setObjectName(QStringLiteral("devicesComboBox"));
    m_devices->setMinimumSize(260, 40);
    m_devices->setIconSize(QSize(24, 24));
    m_tree = new QXmlTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("configTreeWidget"));
    m_tree->setHeaderLabel(tr("Configuration"));
    m_tree->setHeaderHidden(true);
    m_tree->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_tree->setMinimumWidth(260);
    QFont treeFont(QStringLiteral("MS Shell Dlg 2"));
    treeFont.setPointSize(8);
    m_tree->setFont(treeFont);
    m_tree->setDragEnabled(false);
    left->addWidget(m_devices);
    left->addWidget(m_tree);

    auto *right = new QGridLayout;
    right->setObjectName(QStringLiteral("gridLayout"));
    right->setSpacing(5);
    m_title = new QConfigurationLabel(this);
    m_title->setObjectName(QStringLiteral("configurationTitle"));
    m_title->setFixedWidth(50);
    m_title->setMargin(10);
    m_title->setIndent(20);
    // Spans both rows, so the title runs beside the page and the apply bar.
    right->addWidget(m_title, 0, 0, 2, 1);
    // Creates the scroll area and the apply bar, which must exist before they are placed in the
    // grid.
    buildPageArea(QSize(729, 555));
    right->addWidget(m_scroll, 0, 1);
    right->addWidget(m_applyBar, 1, 1);

    // The left column is item 0 of this layout; setUnlockedState changes its stretch by that
    // index.
    m_layout->addLayout(left, 1);
    m_layout->addLayout(right, 6);
}

void QConfigurationView::fillDeviceList()
{
    // The root is kept in a member because the constructor walks it to find the first server.
    m_deviceRoot = newItemDocument(m_deviceDocument);
    if (m_deviceManager)
        m_deviceManager->buildDeviceItems(QString(), m_deviceRoot);
    m_devices->setContent(m_deviceRoot, true);
}

void QConfigurationView::setConfigTreeWidget(const QString &device)
{
    // The tree starts from an empty root each time, so an empty or unknown device clears it
    // instead of leaving the previous device's objects.
    m_treeRoot = newItemDocument(m_treeDocument);
    QIfHolder<IfDeviceInfo> info;
    if (m_deviceManager && !device.isEmpty())
        m_deviceManager->device(device, info.slot());
    if (info)
        info->buildItems(QString(), m_treeRoot, true, 3, -1, true, QString());
    m_tree->setContent(m_treeRoot, false);
    m_tree->expandAll();
}

QLabel *QConfigurationView::lockedNotice()
{
    auto *notice = new QLabel(this);
    notice->setObjectName(QStringLiteral("configurationScreen"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setTextFormat(Qt::RichText);
    // Only the first text has a link, so a user who may not log in has nothing to click and
    // adminLogin is not reached from the notice.
    const QString text = m_services.admin().isLoginAllowed()
        ? tr("Configuration screen locked. Enter <a href=\"login\">administrator mode</a> to make "
             "changes.")
        : tr("You don't have permission to modify application settings. Contact Administrator.");
    notice->setText(QStringLiteral("<h3><img src=\"icons:locked.png\"> %1</h3>").arg(text));
    connect(notice, &QLabel::linkActivated, this, &QConfigurationView::adminLogin);
    return notice;
}

// Replaces the shown page. An empty name gives a blank page, kLockedLabel the notice, and any
// other name a newly created view. Only that last case updates m_pageName, so blanking or locking
// does not forget which page to bring back.
void QConfigurationView::setConfigurationWidget(const QString &object)
{
    // Taken out first, because setWidget would delete the old page at once, possibly in the middle
    // of its own signal.
    QWidget *old = m_scroll->takeWidget();
    if (old) {
        // Kept as a child until it goes, so that it never outlives the view.
        old->hide();
        old->setParent(this);
    }
    // Must come before createView: a page that wants the bar turns it on through its parent while
    // it is being created, and hiding it later would undo that.
    m_applyBar->hide();

    QWidget *next = nullptr;
    if (object.isEmpty()) {
        next = new QWidget(this);
    } else if (object == kLockedLabel) {
        next = lockedNotice();
    } else {
        m_pageName = object;
        // The view is passed as parent so that the page finds its host there; setWidget below
        // moves the page under the scroll area.
        next = m_services.viewManager().createView(
            this, object, nullptr, nullptr, context().toHash());
        if (!next)
            next = new QWidget(this);
    }
    m_scroll->setWidget(next);

    // A name the tree does not hold leaves the title empty.
    QXmlTreeWidgetItem *item = object.isEmpty() ? nullptr : m_tree->findItemByObject(object);
    m_title->setText(item ? item->text(0) : QString());
    // The old page may be the sender of the signal that got here; while a
    // loop runs, what it opened may still be running below (the server's
    // description changed under its dialog): it goes once that has returned.
    if (old) {
        if (QPrompt::runningLoops() > 0)
            QPopupRunner::retireWidget(old, true);
        else
            old->deleteLater();
    }
}

// Called at construction, on login changes and each time the view is shown by the program.
// Unlocking builds the remembered page anew rather than reviving the old widget.
void QConfigurationView::setUnlockedState(bool unlocked)
{
    m_tree->setEnabled(unlocked);
    m_tree->setVisible(unlocked);
    m_devices->setEnabled(unlocked);
    m_devices->setVisible(unlocked);
    m_title->setVisible(unlocked);
    if (unlocked) {
        setConfigurationWidget(m_pageName);
    } else {
        m_applyBar->hide();
        setConfigurationWidget(kLockedLabel);
    }
    // The hidden column gives up its share: the stretch goes from 1:6 to 0:6, leaving the width to
    // the page side.
    m_layout->setStretch(0, unlocked ? 1 : 0);
}

void QConfigurationView::refreshDeviceList(IfUnknownObject *, int flags)
{
    // The mask is 0x15, so a change of objects alone (0x20) leaves the list as it is.
    if (flags & (DescriptionFlushed | DeviceRemoved | ActiveChanged))
        m_listRefill.request();
}

void QConfigurationView::refillDeviceList()
{
    // Read before the refill, which clears it.
    QString selected = m_devices->selectedObject();
    if (selected.isEmpty())
        selected = QStringLiteral("kiv");
    fillDeviceList();
    // Refilling clears the combo's choice; a device that is still listed is
    // chosen again quietly, so that its tree stays as it is (its own changes
    // reach the tree through refreshConfigTree).
    if (m_devices->tree()->findItemByObject(selected))
        m_devices->setSelectedObjectNoSignals(selected);
    else
        m_devices->setSelectedObject(selected);
}

// Rebuilds the tree only for the device selected in the combo. Changes in other devices need
// nothing here, since selecting one builds its tree afresh.
void QConfigurationView::refreshConfigTree(IfUnknownObject *device, int flags)
{
    // The mask is 0x30: a flushed description (0x10) refreshes both the list and the tree, while a
    // change of the active state (0x1) stops here.
    if (!(flags & (DescriptionFlushed | ObjectsFlushed)))
        return;
    const auto info = QIfHolder<IfDeviceInfo>::adopt(qIfCast<IfDeviceInfo>(device));
    if (!info || info->id() != m_devices->selectedObject())
        return;
    setConfigTreeWidget(info->id());
}

// Follows the link in the locked notice. The outcome is not handled here: a successful login
// arrives through loginChanged, which calls setUnlockedState.
void QConfigurationView::adminLogin()
{
    AdminManagerInterface &admin = m_services.admin();
    if (admin.isLoggedIn())
        return;
    // Without protection the rights check logs in with the empty password.
    admin.logInInteractive(this);
}

void QConfigurationView::showEvent(QShowEvent *event)
{
    QConfigurationHost::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is restored; the
    // page was kept then and must not be rebuilt.
    if (!event->spontaneous())
        setUnlockedState(m_services.admin().isLoggedIn());
}

// Drops the page while the view is hidden by the program. The empty name leaves m_pageName alone,
// so the next showEvent creates the same page again, or the notice if the login has ended
// meanwhile.
void QConfigurationView::hideEvent(QHideEvent *event)
{
    QConfigurationHost::hideEvent(event);
    if (!event->spontaneous())
        setConfigurationWidget(QString());
}
