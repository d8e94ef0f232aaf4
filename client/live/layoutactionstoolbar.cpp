/*
 * Keeps a combo box of recorders, a row of layout buttons and an optional tool area in step with
 * the shell's current device. That device is the shared state: a choice in the combo box only sets
 * it, and its change signal leads to onDeviceChanged, which selects the entry without signals and
 * rebuilds the buttons and the tool area. A changed recorder list refills the combo box. The
 * constructor subscribes first and then fills each part once.
 */
#include "client/live/layoutactionstoolbar.h"

#include "client/live/gridlayoutmanager.h"
#include "client/shell/actionmanager.h"
#include "client/shell/gridlayoutmanagerinterface.h"
#include "client/shell/iconmanager.h"
#include "client/shell/inputcontext.h"
#include "client/shell/kivinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/viewmanager.h"
#include "client/widgets/recordercontroller.h"
#include "client/widgets/xmlcombobox.h"
#include "core/ifapp.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"

#include <QAction>
#include <QDomDocument>
#include <QHBoxLayout>
#include <QToolBar>

QLayoutActionsToolBar::QLayoutActionsToolBar(const QConsoleServices &services, const QString &name,
    LocalSettingsInterface *localSettings, GlobalSettingsInterface *globalSettings,
    const QHash<QString, QVariant> &context, QWidget *parent)
    : QViewWidget(name, localSettings, globalSettings, context, parent)
    , m_services(services)
    , m_combo(new QXmlComboBox(this))
    , m_mainLayout(new QHBoxLayout(this))
    , m_headerLayout(new QHBoxLayout)
    , m_callbacks(&services.taskScheduler())
{
    setObjectName(QStringLiteral("QLayoutActionsToolBar"));
    resize(1141, 40);
    setMaximumHeight(40);
    setWindowTitle(QString());
    m_mainLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    m_mainLayout->setContentsMargins(3, 3, 3, 3);
    m_combo->setObjectName(QStringLiteral("dvrComboBox"));
    m_mainLayout->addWidget(m_combo, 1);
    m_headerLayout->setObjectName(QStringLiteral("headerLayout"));
    m_headerLayout->setSpacing(0);
    m_headerLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_mainLayout->addLayout(m_headerLayout, 3);
    m_combo->raise();

    m_recorders = findDvrController(&services.app());

    m_toolBar = new QToolBar(this);
    m_headerLayout->insertWidget(0, m_toolBar);
    m_combo->setIconManager(&services.icons());
    // The connection is made only here, so a bar built while the shell has no layout manager is
    // not told of layout changes later.
    if (QDvrGridLayoutManager *layouts = services.shell().layouts())
        connect(layouts, &QDvrGridLayoutManager::layoutsForDeviceChanged, this,
            &QLayoutActionsToolBar::onLayoutsChanged);
    connect(&services.current(), &QCurrentItem::deviceChanged, this,
        &QLayoutActionsToolBar::onDeviceChanged);
    connect(m_combo, &QXmlComboBox::currentItemChanged, this,
        &QLayoutActionsToolBar::changeCurrentDevice);
    if (IfNotify *list = m_recorders ? m_recorders->dvrListNotify() : nullptr)
        m_callbacks.connect(list, this, &QLayoutActionsToolBar::onDvrListChanged);
    refreshDvrs();
    refreshLayouts();
    refreshActions();
}

QLayoutActionsToolBar::~QLayoutActionsToolBar()
{
    // The subscription ends before the rest of the object goes, so that no list change refills the
    // combo box during destruction.
    m_callbacks.clear();
}

QString QLayoutActionsToolBar::currentDevice() const
{
    return m_services.current().device();
}

void QLayoutActionsToolBar::onDvrListChanged(IfUnknownObject *, int)
{
    refreshDvrs();
}

void QLayoutActionsToolBar::refreshDvrs()
{
    // Cleared first, so without a controller, or with a tree that does not parse, the combo box is
    // empty rather than stale.
    m_combo->clear();
    if (!m_recorders)
        return;
    QDomDocument document;
    if (!document.setContent(m_recorders->dvrTree()))
        return;
    m_combo->setContent(document.documentElement(), true);
    m_combo->setSelectedObjectNoSignals(currentDevice());
}

// An empty id leaves the current device as it is.
void QLayoutActionsToolBar::changeCurrentDevice(QString device)
{
    if (!device.isEmpty())
        m_services.current().setDevice(device);
}

void QLayoutActionsToolBar::onDeviceChanged()
{
    m_combo->setSelectedObjectNoSignals(currentDevice());
    refreshLayouts();
    refreshActions();
}

void QLayoutActionsToolBar::onLayoutsChanged(QString device)
{
    if (device == currentDevice())
        refreshLayouts();
}

void QLayoutActionsToolBar::refreshLayouts()
{
    // clear() takes the actions off the bar but does not delete them, so the list is fetched
    // before it and freed after it; otherwise each refresh would leave its old actions behind as
    // children of the bar.
    const QList<QAction *> old = m_toolBar->actions();
    m_toolBar->clear();
    qDeleteAll(old);
    GridLayoutManagerInterface *layouts = m_services.shell().gridLayoutManager();
    if (!layouts)
        return;
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("root"));
    document.appendChild(root);
    layouts->appendRecorderGroup(currentDevice(), root);
    // The first child of root is the recorder and its children are the layouts, whose "object"
    // attribute names the action to create. If nothing was appended, the elements are null and the
    // loop does not run.
    const QDomElement recorder = root.firstChildElement();
    for (QDomElement layout = recorder.firstChildElement(); !layout.isNull();
         layout = layout.nextSiblingElement()) {
        QAction *action = m_services.actionManager().createAction(
            m_toolBar, layout.attribute(QStringLiteral("object")), context().toHash());
        if (action)
            m_toolBar->addAction(action);
    }
    // Three buttons still show their text; a fourth switches all of them to icons alone.
    m_toolBar->setToolButtonStyle(
        m_toolBar->actions().size() > 3 ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
}

void QLayoutActionsToolBar::refreshActions()
{
    // The pointer must be cleared, as the early returns below would otherwise leave toolArea() and
    // the next delete with a deleted widget.
    delete m_toolArea;
    m_toolArea = nullptr;
    const QString device = currentDevice();
    if (!device.startsWith(QLatin1String("pelk.")))
        return;
    // Dots become underscores: device pelk.7 gives pelk_7_ToolArea, used for both the local and
    // the global settings.
    const QString name
        = QString(device + QStringLiteral("_ToolArea")).replace(QLatin1Char('.'), QLatin1Char('_'));
    SettingsManagerInterface &settings = m_services.settings();
    m_toolArea = m_services.viewManager().createView(this, QStringLiteral("ToolAreaView"),
        settings.localSettings(name), settings.globalSettings(name), context().toHash());
    if (!m_toolArea)
        return;
    m_toolArea->setFixedWidth(200);
    m_mainLayout->addWidget(m_toolArea);
}
