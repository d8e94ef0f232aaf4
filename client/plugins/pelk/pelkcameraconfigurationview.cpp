/*
 * Builds three views of one camera channel, puts them into tabs and passes the host's apply signal
 * on to the view in front. The views are created from the same channel name and context even when
 * the tabs are then left out, because the minimum height is taken from them. applyChanges picks
 * the view by tab index, so its cases must match the order of the addTab calls. The chosen index
 * is kept in a file-level variable that tabChanged writes and the next page reads.
 */
#include "client/plugins/pelk/pelkcameraconfigurationview.h"

#include "client/plugins/pelk/pelkcameraconfigurationview1.h"
#include "client/plugins/pelk/pelkcameraconfigurationview2.h"
#include "client/shell/kivinterface.h"
#include "client/shell/plugininterface.h"
#include "client/shell/servermanagerinterface.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/viewmanager.h"

#include <QLabel>
#include <QMetaObject>
#include <QResizeEvent>
#include <QTabWidget>

#include <algorithm>

namespace {

int g_rememberedTab = 0;

} // namespace

QPelkCameraConfigurationView::QPelkCameraConfigurationView(const QConsoleServices &services,
    const QString &name, LocalSettingsInterface *localSettings,
    GlobalSettingsInterface *globalSettings, const QHash<QString, QVariant> &context,
    QWidget *parent)
    : QWidget(parent)
{
    // 1.
    delete localSettings;
    // Both settings objects belong to this page, which uses neither. The child views get null
    // instead, so nothing is deleted twice.
    delete globalSettings;
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget"));

    // 2. The video servers' own plug-in, when the console has one.
    ServerManagerInterface *servers = nullptr;
    {
        PluginManagerInterface *plugins = &services.pluginManager();
        // Without that plug-in servers stays null, which counts below as "not hidden".
        if (QObject *manager = plugins->object(QStringLiteral("ServerManager")))
            servers = qobject_cast<ServerManagerInterface *>(manager);
    }

    // 3.
    m_view1 = new QPelkCameraConfigurationView1(services, name, nullptr, nullptr, context, this);
    m_view1->setObjectName(QStringLiteral("view1"));
    m_view2 = new QPelkCameraConfigurationView2(services, name, nullptr, nullptr, context, this);
    m_view2->setObjectName(QStringLiteral("view2"));

    // 4. The console's local recording of the camera.
    const QString path = name.section(QLatin1Char('.'), 1);
    {
        // Only the first part of the name is exchanged: "PelkCameraConfig.a.b" leaves the path
        // "a.b" and asks for "ArchiveCameraConfigView.a.b".
        ViewManagerInterface *views = &services.viewManager();
        m_localRecording = views->createView(
            this, QStringLiteral("ArchiveCameraConfigView.") + path, nullptr, nullptr, context);
    }
    // The label keeps m_localRecording non-null, as the code below uses it unchecked.
    if (!m_localRecording) {
        auto *label = new QLabel(this);
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("<html><body><h2 align=\"center\">%1</h2></body></html>")
                           .arg(tr("Local recording is not available")));
        m_localRecording = label;
    }

    // 5.
    m_view1->hide();
    // Children left out of the tabs would otherwise appear on top of each other in the page; the
    // tab widget shows its current one itself.
    m_view2->hide();
    m_localRecording->hide();

    // 6.
    if (!servers || !servers->isCameraConfigurationHidden()) {
        m_tabs->addTab(m_view1, tr("Client transmission settings"));
        m_tabs->addTab(m_view2, tr("Video channel settings"));
        m_tabs->addTab(m_localRecording, tr("Local recording"));
        // Must precede the connect: adding the first tab already emits currentChanged(0), which
        // would overwrite a remembered 2 with 0.
        m_tabs->setCurrentIndex(g_rememberedTab);
        connect(
            m_tabs, &QTabWidget::currentChanged, this, &QPelkCameraConfigurationView::tabChanged);
        if (parent) {
            parent->setProperty("applyButton", true);
            connect(parent, SIGNAL(apply()), this, SLOT(applyChanges()));
        }
    }

    // 7.
    setMinimumHeight(std::max({m_view1->sizeHint().height(), m_view2->sizeHint().height(),
        m_localRecording->sizeHint().height()}));
}

QPelkCameraConfigurationView::~QPelkCameraConfigurationView() = default;

int QPelkCameraConfigurationView::rememberedTab()
{
    return g_rememberedTab;
}

void QPelkCameraConfigurationView::setRememberedTab(int index)
{
    g_rememberedTab = index;
}

void QPelkCameraConfigurationView::applyChanges()
{
    switch (m_tabs->currentIndex()) {
    case 0:
        m_view1->applyChanges();
        break;
    case 1:
        m_view2->applyChanges();
        break;
    // The recording view is known here only as a QWidget, so its slot is looked up by name.
    case 2:
        // The label stand-in has no such slot: nothing happens.
        if (m_localRecording->metaObject()->indexOfSlot("applyChanges()") >= 0)
            QMetaObject::invokeMethod(m_localRecording, "applyChanges", Qt::DirectConnection);
        break;
    default:
        break;
    }
}

void QPelkCameraConfigurationView::tabChanged(int index)
{
    g_rememberedTab = index;
}

// The page has no layout, so the tabs are fitted to it by hand.
void QPelkCameraConfigurationView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_tabs->setGeometry(rect());
}
