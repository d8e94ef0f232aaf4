// Every view the composed console registers has a way in for the operator:
// a catalogue listing (the panel item tabs, the toolbox, the main tabs), a
// page list that a device description names, or a place where the console's
// frame opens it by itself. The walk sees the catalogue listings, the page
// lists of the console's own active devices and, when one of them offers the
// console's task scheduler, the forms of that scheduler's task editor; the
// page lists that the server's and the recorders' descriptions name, the
// forms of their task editors and the places where the frame opens a view by
// name are in the table below with where they are reached. A registered view
// in none of these fails the test, and so does a view listed as having no way
// in once it gets one (the list only shrinks).

#include "client/program/kiventry.h"
#include "client/scheduler/schedulerconfigview.h"
#include "client/shell/adminmanager.h"
#include "client/shell/consoleservices.h"
#include "client/shell/viewmanager.h"
#include "client/shell/viewnames.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/configurationview.h"
#include "client/window/kiv.h"
#include "client/window/tabwidgetex.h"
#include "client/window/toolboxview.h"
#include "core/app.h"
#include "core/ifconnectionmanager.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifobjectmanager.h"
#include "core/ifobjectproxy.h"
#include "core/ifunknown.h"
#include "scheduler/ifscheduleritemfactory.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/waitfor.h"

#include <QApplication>
#include <QDomDocument>
#include <QMap>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace {

void collectObjects(const QDomElement &element, const QString &where, QMap<QString, QString> &out)
{
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QDomNamedNodeMap attributes = e.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QString type = qTypeName(attributes.item(i).nodeValue());
            if (!type.isEmpty() && !out.contains(type))
                out.insert(type, where);
        }
        collectObjects(e, where, out);
    }
}

// Views the walk cannot see reached, with where the operator meets them.
const QMap<QString, QString> kReachedElsewhere {
    {"ArchiveCameraConfigView", "inside the recorder camera settings page"},
    {"ArchiveSchedulerConfig",
        "console task editor form (the local archive engine's record action)"},
    {"BolidConfigView", "server page list (alarm panel)"},
    {"BolidSchedulerEventConfig", "task editor form (alarm panel event)"},
    {"CmdServerConfigView", "server page list (command server)"},
    {"ConnectionBeginView", "operator and configuration window, connecting"},
    {"ConnectionEndView", "operator and configuration window, connection lost"},
    {"ConnectionView", "operator window page while not connected"},
    {"DatabaseBackupConfigView", "server page list (database backup)"},
    {"DatabaseManagerConfigView", "server page list (database)"},
    {"DatabaseManagerConfigViewWizard", "first-run wizard"},
    {"DoorSchedulerEventConfig", "task editor form (door event)"},
    {"DvrEventsBrowserConfig", "server page list (event browser)"},
    {"DvrEventsServerView", "server page list (event server), first-run wizard"},
    {"DvrSchedulerEventConfig", "task editor form (recorder event)"},
    {"HttpConfigView", "server page list (HTTP server)"},
    {"LayoutsToolBar", "main view panels"},
    {"MainView", "operator window page while connected"},
    {"OnvifDoorControlView", "server page list (door control)"},
    {"PelkCameraConfig", "page list of a recorder device"},
    {"PelkCameraConfig1", "page list of a recorder device"},
    {"PelkCameraConfig2", "page list of a recorder device"},
    {"PelkManagerConfig", "page list of a recorder device"},
    {"PCSerialPortConfigView", "page list of a recorder device (its serial ports)"},
    {"PersonListView", "server page list (persons)"},
    {"PersonView", "door event live view and browser"},
    {"PosManagerView", "page list of a recorder device (its POS terminals)"},
    {"PosSchedulerEventConfig", "task editor form (a recorder's POS event)"},
    {"ReportsConfigView", "server page list (reports)"},
    {"SchedulerConfigView", "server page list (task scheduler)"},
    {"SchedulerDatesEventConfig", "task editor form"},
    {"SchedulerDoorActionConfig", "task editor form (door action)"},
    {"SchedulerInputEventConfig", "task editor form"},
    {"SchedulerNoDeviceConfig", "task editor form"},
    {"SchedulerOutputActionConfig", "task editor form"},
    {"SchedulerOutputEventConfig", "task editor form"},
    {"SchedulerPtzPresetActionConfig", "task editor form"},
    {"SchedulerPtzPresetsActionConfig", "task editor form"},
    {"SchedulerStartProgramActionConfig", "task editor form"},
    {"SchedulerTolmarcSendEventConfig", "task editor form (a recorder's report to the server)"},
    {"SerialFuelPosTcpClientConfigView", "page list of a recorder device (its serial ports)"},
    {"SerialPortReadSchedulerConfig", "task editor form (a recorder's serial port event)"},
    {"SerialPortWriteSchedulerConfig", "task editor form (a recorder's serial port action)"},
    {"SmtpConfigView", "server page list (mail)"},
    {"SmtpSchedulerConfig", "task editor form (mail action)"},
    {"TcpClientSerialPortConfigView", "page list of a recorder device (its serial ports)"},
    {"TcpServerSerialPortConfigView", "page list of a recorder device (its serial ports)"},
    {"TimeTableEventConfig", "task editor form"},
    {"TmClientConfigView", "page list of a recorder device (its reporting)"},
    {"TmeConsoleView", "server page list (console)"},
    {"UserManagerView", "server page list (users), first-run wizard"},
    {"UserRescuePasswordView", "configuration window, first-run wizard"},
    {"VarnholtSnifferSerialPortConfigView", "page list of a recorder device (its sniffer)"},
    {"VcaSchedulerEventConfig", "task editor form (a recorder's VCA event)"},
    {"VideoMotionConfig", "task editor form"},
    {"VideoNoSignalConfig", "task editor form"},
    {"VirtualFileSerialPortConfigView", "page list of a recorder device (its serial ports)"},
    {"WindowMainView", "layout area of every main view"},
    {"video", "camera areas of the layouts"},
};

// Registered views that nothing offers yet.
const QStringList kNoWayInYet {
    "CmdClientConfigView", "CmdServerConfigViewWizard", "ConfigViewSimple"};

// The console composed as TolmarcConfig composes it, in folders of its own,
// with the extra options given.
struct ComposedConsole
{
    explicit ComposedConsole(const QStringList &options)
        : program(*qobject_cast<QApplication *>(QCoreApplication::instance()), appDir.path(),
            QStringList(
                {"TolmarcConfig", "-log_path", logDir.path(), "-settings_path", settingsDir.path()})
                + options)
    { }

    QTemporaryDir appDir;
    QTemporaryDir logDir;
    QTemporaryDir settingsDir;
    QKivProgram program;
};

} // namespace

TEST(ConsoleViews, EveryRegisteredViewHasAWayIn)
{
    ComposedConsole console({"-kiv.emap", "1"});
    QKiv &shell = console.program.shell();
    QViewManager *views = shell.views();
    ASSERT_NE(views, nullptr);

    QMap<QString, QString> wayIn;
    const struct
    {
        unsigned flags;
        const char *where;
    } listings[] = {{1, "panel item tabs"}, {2, "toolbox"}, {4, "main tabs"}};
    for (const auto &listing : listings) {
        QDomDocument document;
        QDomElement root = document.createElement("item");
        document.appendChild(root);
        views->views(root, listing.flags);
        collectObjects(root, listing.where, wayIn);
    }
    IfDeviceManager *devices = shell.app()->deviceManager();
    for (const QString &id : devices->deviceIds()) {
        QIfHolder<IfDeviceInfo> device;
        if (!devices->device(id, device.slot()) || !device->isActive())
            continue;
        QDomDocument description;
        if (description.setContent(device->writeXml()))
            collectObjects(description.documentElement(), "page list of " + id, wayIn);
    }
    // The console's task scheduler, when a page list offers it, opens the
    // forms of the kinds its task editor offers.
    if (wayIn.contains("SchedulerConfigView")) {
        IfSchedulerItemFactory *kinds = shell.app()->schedulerItemFactory();
        ASSERT_NE(kinds, nullptr);
        for (int kind :
            {QSchedulerKind::Event, QSchedulerKind::Condition, QSchedulerKind::Action}) {
            QDomDocument document;
            QDomElement root = document.createElement("item");
            document.appendChild(root);
            kinds->fillFactoryList(root, QString(), kind);
            collectObjects(root, "console task editor", wayIn);
        }
    }

    const QStringList registered = views->names();
    QStringList unreached;
    QStringList noLongerUnreached;
    for (const QString &name : registered) {
        if (kNoWayInYet.contains(name)) {
            if (wayIn.contains(name) || kReachedElsewhere.contains(name))
                noLongerUnreached << name + " (" + wayIn.value(name) + ")";
        } else if (!wayIn.contains(name) && !kReachedElsewhere.contains(name)) {
            unreached << name;
        }
    }
    unreached.sort();
    EXPECT_EQ(unreached, QStringList()) << "registered, offered nowhere";
    EXPECT_EQ(noLongerUnreached, QStringList()) << "reached now: take it off kNoWayInYet";
    // The toolbox's view catalogue as the administrator sees it.
    shell.admin()->enterAdministratorMode();
    const QConsoleServices services = *QConsoleServices::resolve(&shell);
    QToolboxView toolbox(services, "ToolboxView", nullptr, nullptr, {}, nullptr);
    toolbox.resize(320, 640);
    auto *tabs = toolbox.findChild<QTabWidgetEx *>("tabWidget");
    ASSERT_TRUE(tabs);
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i)->isAncestorOf(
                toolbox.findChild<QXmlTreeWidget *>(QStringLiteral("viewsWidget"))))
            tabs->setCurrentIndex(i);
    toolbox.show();
    EXPECT_GT(
        toolbox.findChild<QXmlTreeWidget *>(QStringLiteral("viewsWidget"))->topLevelItemCount(), 0);
    tolmarc::test::keepScreenshot(&toolbox, "console_view_catalogue");
    toolbox.hide();

    // The console's own device in the configuration window: its local pages.
    QConfigurationView configuration(services, "ConfigView", nullptr, nullptr, {}, nullptr);
    configuration.findChild<QXmlComboBox *>("devicesComboBox")->setSelectedObject("kiv");
    QStringList pages;
    for (QTreeWidgetItemIterator it(
             configuration.findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget")));
         *it; ++it)
        pages << (*it)->text(0);
    EXPECT_EQ(pages,
        QStringList({"Archive storage", "General settings", "POS configuration",
            "Keyboard shortcuts", "Task scheduler"}));
    EXPECT_TRUE(configuration.findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
                    ->selectObject("GeneralConfigView"));
    configuration.resize(1100, 700);
    configuration.show();
    EXPECT_EQ(configuration.currentPageName(), "GeneralConfigView");
    tolmarc::test::keepScreenshot(&configuration, "console_kiv_client_pages");
    for (const char *page : {"ArchiveStorageView", "PosConfigView", "ShortcutConfigView"}) {
        EXPECT_TRUE(configuration.findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
                        ->selectObject(page))
            << page;
        tolmarc::test::keepScreenshot(&configuration, QString("console_kiv_client_") + page);
    }
    // Its task scheduler is the console's own, with the actions on the console:
    // it serves once a log-in has loaded the connection's profile.
    shell.app()->connectionManager()->connect("console", "admin", QString());
    ASSERT_TRUE(tolmarc::test::waitFor([&shell] {
        QIfHolder<IfObjectProxy> proxy
            = shell.app()->objectManager()->object<IfObjectProxy>("scheduler..kiv");
        return proxy && proxy->isAttached();
    }));
    ASSERT_TRUE(configuration.findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
                    ->selectObject("SchedulerConfigView.scheduler..kiv"));
    auto *scheduler = configuration.findChild<QSchedulerConfigView *>();
    ASSERT_NE(scheduler, nullptr);
    scheduler->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(3);
    QStringList actions;
    for (QTreeWidgetItemIterator it(
             scheduler->findChild<QXmlTreeWidget *>(QStringLiteral("availableList")));
         *it; ++it)
        actions << (*it)->text(0);
    for (const char *action : {"Show layout", "Show message", "Set audio channel", "Play sound"})
        EXPECT_TRUE(actions.contains(action)) << action << ": " << qPrintable(actions.join(", "));
    tolmarc::test::keepScreenshot(&configuration, "console_kiv_client_task_scheduler");
    configuration.hide();
    shell.app()->connectionManager()->disconnect();
    shell.admin()->logOut();

    // The tables name registered views only.
    for (const QString &name : kReachedElsewhere.keys() + kNoWayInYet)
        EXPECT_TRUE(registered.contains(name)) << qPrintable(name);
}

// The views that client/window opens by name are the ones the plug-ins
// register: the composed console knows each shared name and builds its view.
TEST(ConsoleViews, EverySharedViewNameIsRegisteredAndOpens)
{
    ComposedConsole console({});
    QViewManager *views = console.program.shell().views();
    ASSERT_NE(views, nullptr);
    const QStringList registered = views->names();
    for (const char *name : {QViewNames::kPosLiveView, QViewNames::kPosArchiveView,
             QViewNames::kReportDataView, QViewNames::kUserManagerView,
             QViewNames::kUserRescuePasswordView, QViewNames::kDatabaseManagerConfigViewWizard,
             QViewNames::kDvrEventsServerView, QViewNames::kDvrTreeView}) {
        EXPECT_TRUE(registered.contains(QLatin1String(name))) << name;
        QWidget page;
        EXPECT_NE(views->createView(&page, QLatin1String(name), nullptr, nullptr, {}), nullptr)
            << name;
    }
}
