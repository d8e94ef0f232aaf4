#include "client/window/configurationview.h"

#include "client/shell/iconmanager.h"
#include "client/shell/kivinterface.h"
#include "client/shell/prompt.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/adminaccess.h"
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

const QString kLockedLabel = QStringLiteral("LockedLabel");

// The device manager's change flags.
enum DeviceChange : int {
    ActiveChanged = 0x1,
    DeviceRemoved = 0x4,
    DescriptionFlushed = 0x10,
    ObjectsFlushed = 0x20,
};

QDomElement newItemDocument(QDomDocument &document)
{
    document = QDomDocument();
    QDomElement root = document.createElement(QStringLiteral("item"));
    document.appendChild(root);
    return root;
}

} // namespace

QConfigurationView::QConfigurationView(KivInterface *shell, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(shell, name, localSettings, globalSettings, context, parent)
{
    buildForm();
    IconManagerInterface *icons = shell ? shell->iconManager() : nullptr;
    m_tree->setIconManager(icons);
    m_devices->setIconManager(icons);
    IfApp *app = shell ? shell->app() : nullptr;
    m_deviceManager = app ? app->deviceManager() : nullptr;

    fillDeviceList();
    m_tree->setDragEnabled(false);
    setUnlockedState(QAdminAccess::isLoggedIn(shell));

    m_callbacks = std::make_unique<QCoreCallback>(shell ? shell->taskScheduler() : nullptr);
    if (m_deviceManager) {
        auto *notifier = static_cast<IfNotify *>(m_deviceManager->notifier());
        m_callbacks->connect(notifier, this, &QConfigurationView::refreshDeviceList);
        m_callbacks->connect(notifier, this, &QConfigurationView::refreshConfigTree);
    }

    connect(m_tree, &QXmlTreeWidget::currentItemChanged, this,
        &QConfigurationView::setConfigurationWidget);
    connect(m_devices, &QXmlComboBox::currentItemChanged, this,
        &QConfigurationView::setConfigTreeWidget);
    QAdminAccess::onLoginChanged(shell, this, SLOT(setUnlockedState(bool)));
    connect(m_applyButton, &QPushButton::clicked, this, &QConfigurationView::apply);

    // The first server's pages come first; the console's own device is the
    // choice when there is no other.
    QDomElement first = m_deviceRoot.firstChildElement(QStringLiteral("item"));
    for (QDomElement item = first; !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        if (item.attribute(QStringLiteral("object"))
            != QLatin1String(QDeviceSelection::kClientDevice)) {
            first = item;
            break;
        }
    m_devices->setSelectedObject(first.attribute(QStringLiteral("object")));
}

QConfigurationView::~QConfigurationView()
{
    // No notification may reach a view that is going.
    m_callbacks.reset();
}

QWidget *QConfigurationView::createApplyBar(QWidget *parent, QPushButton **button)
{
    auto *bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("configApplyWidget"));
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bar->setMinimumHeight(50);
    auto *layout = new QHBoxLayout(bar);
    layout->setObjectName(QStringLiteral("horizontalLayout_2"));
    layout->setSpacing(0);
    layout->setContentsMargins(30, 15, 30, 15);
    layout->addStretch();
    auto *apply = new QPushButton(tr(" Apply"), bar);
    apply->setObjectName(QStringLiteral("configApplyButton"));
    apply->setMinimumSize(100, 40);
    apply->setIcon(QIcon(QStringLiteral(":/icons/apply.png")));
    apply->setIconSize(QSize(26, 26));
    layout->addWidget(apply);
    if (button)
        *button = apply;
    return bar;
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
    right->addWidget(m_title, 0, 0, 2, 1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("configurationWidget"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->resize(729, 555);
    m_scroll->setWidget(contents);
    right->addWidget(m_scroll, 0, 1);
    m_applyBar = createApplyBar(this, &m_applyButton);
    right->addWidget(m_applyBar, 1, 1);

    m_layout->addLayout(left, 1);
    m_layout->addLayout(right, 6);
}

bool QConfigurationView::isApplyButtonVisible() const
{
    return m_applyBar->isVisibleTo(const_cast<QConfigurationView *>(this));
}

void QConfigurationView::setApplyButtonVisible(bool visible)
{
    m_applyBar->setVisible(visible);
}

QWidget *QConfigurationView::page() const
{
    return m_scroll->widget();
}

void QConfigurationView::fillDeviceList()
{
    m_deviceRoot = newItemDocument(m_deviceDocument);
    if (m_deviceManager)
        m_deviceManager->buildDeviceItems(QString(), m_deviceRoot);
    m_devices->setContent(m_deviceRoot, true);
}

void QConfigurationView::setConfigTreeWidget(const QString &device)
{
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
    const QString text = QAdminAccess::isLoginAllowed(shell())
        ? tr("Configuration screen locked. Enter <a href=\"login\">administrator mode</a> to make "
             "changes.")
        : tr("You don't have permission to modify application settings. Contact Administrator.");
    notice->setText(QStringLiteral("<h3><img src=\"icons:locked.png\"> %1</h3>").arg(text));
    connect(notice, &QLabel::linkActivated, this, &QConfigurationView::adminLogin);
    return notice;
}

void QConfigurationView::setConfigurationWidget(const QString &object)
{
    QWidget *old = m_scroll->takeWidget();
    if (old) {
        // Kept as a child until it goes, so that it never outlives the view.
        old->hide();
        old->setParent(this);
    }
    m_applyBar->hide();

    QWidget *next = nullptr;
    if (object.isEmpty()) {
        next = new QWidget(this);
    } else if (object == kLockedLabel) {
        next = lockedNotice();
    } else {
        m_pageName = object;
        ViewManagerInterface *views = shell() ? shell()->viewManager() : nullptr;
        next = views ? views->createView(this, object, nullptr, nullptr, context().toHash())
                     : nullptr;
        if (!next)
            next = new QWidget(this);
    }
    m_scroll->setWidget(next);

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
    m_layout->setStretch(0, unlocked ? 1 : 0);
}

void QConfigurationView::refreshDeviceList(IfUnknownObject *, int flags)
{
    if (flags & (DescriptionFlushed | DeviceRemoved | ActiveChanged))
        m_listRefill.request();
}

void QConfigurationView::refillDeviceList()
{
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

void QConfigurationView::refreshConfigTree(IfUnknownObject *device, int flags)
{
    if (!(flags & (DescriptionFlushed | ObjectsFlushed)))
        return;
    const auto info = QIfHolder<IfDeviceInfo>::adopt(qIfCast<IfDeviceInfo>(device));
    if (!info || info->id() != m_devices->selectedObject())
        return;
    setConfigTreeWidget(info->id());
}

void QConfigurationView::adminLogin()
{
    if (QAdminAccess::isLoggedIn(shell()))
        return;
    // Without protection the rights check logs in with the empty password.
    QAdminAccess::grant(shell(), this);
}

void QConfigurationView::showEvent(QShowEvent *event)
{
    QViewWidget::showEvent(event);
    if (!event->spontaneous())
        setUnlockedState(QAdminAccess::isLoggedIn(shell()));
}

void QConfigurationView::hideEvent(QHideEvent *event)
{
    QViewWidget::hideEvent(event);
    if (!event->spontaneous())
        setConfigurationWidget(QString());
}
