// The operator console of the program against the real server: an operator
// picks a server of the address book on the connect screen and logs in with
// a user's account on the command port. The user's group holds one of the
// server's two recorders and administers nothing else.

#include "client/program/kiventry.h"
#include "client/shell/adminmanager.h"
#include "client/shell/messagecenter.h"
#include "client/widgets/cmddialog.h"
#include "client/widgets/connectionaddress.h"
#include "client/widgets/connectionmanager.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/connectionlistitemwidget.h"
#include "client/window/kiv.h"
#include "client/window/mainapplicationwindow.h"
#include "client/window/mainviewwidget.h"
#include "core/app.h"
#include "core/cmdutils.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/iotype.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "messages/user_messages/userrecords.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/client/window/serverlogin.h"
#include "tests/support/client/window/tolmarcservertest.h"
#include "tests/support/framework/krbtestrealm.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QApplication>
#include <QDomDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace tolmarc::test;

namespace {

const char kLogin[] = "olga";
const char kPassword[] = "Olga-pw-1";
const char kSite[] = "Site north";
const int kConsoleTimeoutMs = 60000;

QApplication &operatorApplication()
{
    return *qobject_cast<QApplication *>(QCoreApplication::instance());
}

// The configuration pages that the device's description offers: its
// configuration entries, the items without channel children.
QStringList configurationPages(IfApp *app, const QString &device)
{
    QIfHolder<IfDeviceInfo> info;
    if (!app->deviceManager()->device(device, info.slot()) || !info)
        return {};
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("items"));
    document.appendChild(root);
    info->buildItems(QString(), root, true, 3, -1, true, QString());
    QStringList pages;
    for (QDomElement item = root.firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item")))
        if (item.firstChildElement(QStringLiteral("item")).isNull())
            pages << item.attribute(QStringLiteral("object"));
    return pages;
}

IfDvrController *recorderController(IfApp *app)
{
    void *face = nullptr;
    if (!app->pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &face))
        return nullptr;
    return static_cast<IfDvrController *>(face);
}

QString pageName(const QMainApplicationWindow &window)
{
    if (auto *view = qobject_cast<QViewWidget *>(window.page()))
        return view->name();
    return window.page() ? QStringLiteral("?") : QStringLiteral("none");
}

class OperatorConsole : public TolmarcServerTest
{
protected:
    void SetUp() override
    {
        TolmarcServerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The server's administrator adds two recorders and the user whose
        // group holds the first.
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, *m_server));
        registerDvrManagerMessages(local.app().ioManager());
        for (const char *id : {"pelk.a", "pelk.b"}) {
            QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(local.app().ioManager());
            add->requestRecord().groupId = "group.root";
            add->requestRecord().dvr.dvrId = id;
            add->requestRecord().dvr.name = QString(id).toUpper();
            add->requestRecord().dvr.type = 1;
            ASSERT_TRUE(QCmdDialog::runObjectCommand("object.dvrs..tolmarc", add.get(), nullptr,
                *local.shell().app(), local.shell().appLog(), "DEFAULT_MESSAGE"));
        }
        ASSERT_TRUE(createServerUser(local, kLogin, kPassword, false, {"pelk.a"}));
        ASSERT_TRUE(createServerUser(local, "anna", "Anna-pw-1", true));
        // The administrator is offered the server's configuration pages.
        m_administratorPages = configurationPages(&local.app(), "tolmarc");
        local.shell().connection()->disconnect();
    }

    QStringList m_administratorPages;
    QTemporaryDir m_appDir;
    QTemporaryDir m_folders;
};

QConnectionListItemWidget *tile(QWidget *window, const QString &description)
{
    const auto tiles = window->findChildren<QConnectionListItemWidget *>();
    for (QConnectionListItemWidget *tile : tiles)
        if (tile->address().description == description)
            return tile;
    return nullptr;
}

// Clicks the tile of the address book entry with the description.
bool clickTile(QWidget *window, const QString &description)
{
    QConnectionListItemWidget *found = tile(window, description);
    if (found)
        QTest::mouseClick(found, Qt::LeftButton, {}, QPoint(20, 20));
    return found;
}

// The texts of every item of the window's trees.
QStringList treeTexts(QWidget *window)
{
    QStringList texts;
    for (QTreeWidget *tree : window->findChildren<QTreeWidget *>())
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            texts << (*it)->text(0);
    return texts;
}

// The window's page by its view name; a connection screen adds the title it
// shows.
QString pageWithTitle(const QMainApplicationWindow &window)
{
    QString text = pageName(window);
    if (auto *title
        = window.page() ? window.page()->findChild<QLabel *>("connectionName") : nullptr)
        text += " " + title->text();
    return text;
}

} // namespace

TEST_F(OperatorConsole, AUserLogsInFromTheConnectScreenSeesTheirRecorderOnlyAndReturnsToIt)
{
    ASSERT_FALSE(m_administratorPages.isEmpty());
    QKivProgram program(operatorApplication(), m_appDir.path(),
        {"TolmarcConfig", "-operator", "-settings_path", m_folders.filePath("settings"),
            "-log_path", m_folders.filePath("log")});
    ASSERT_TRUE(program.isOperatorConsole());
    QKiv &shell = program.shell();
    QConnectionManager &connection = *shell.connection();
    QConnectionAddress site;
    site.id = "north";
    site.serverManager = true;
    site.address = "127.0.0.1";
    site.port = m_server->commandPort();
    site.login = kLogin;
    site.password = kPassword;
    site.description = kSite;
    ASSERT_TRUE(connection.addressBook()->add(site));
    QConnectionAddress wrong = site;
    wrong.id = "north-wrong";
    wrong.password = "not-olgas";
    wrong.description = "Site north, old password";
    ASSERT_TRUE(connection.addressBook()->add(wrong));
    QConnectionAddress administrator = site;
    administrator.id = "north-admin";
    administrator.login = "anna";
    administrator.password = "Anna-pw-1";
    administrator.description = "Site north, administrator";
    ASSERT_TRUE(connection.addressBook()->add(administrator));

    program.openOperatorConsole();
    ASSERT_FALSE(program.operatorWindows().empty());
    QMainApplicationWindow &window = *program.operatorWindows().front();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(pageName(window), "ConnectionView");
    // The operator works without administrator mode.
    EXPECT_FALSE(shell.admin()->isLoggedIn());
    if (!screenshotFolder().isEmpty()) {
        // Once the tile has faded in.
        QConnectionListItemWidget *siteTile = tile(&window, kSite);
        ASSERT_NE(siteTile, nullptr);
        EXPECT_TRUE(waitFor([&] { return siteTile->property("alpha").toDouble() >= 1.0; }, 5000));
        keepScreenshot(&window, "operator_connect_screen");
    }

    // The pages the window shows, in order, from the first state change on.
    QStringList pages;
    QObject::connect(&connection,
        qOverload<ConnectionState>(&QConnectionManager::connectionStateChanged), &window,
        [&] { pages << pageWithTitle(window); });
    PromptRecorder prompts;
    // A refused login says why and stays on the connect screen.
    ASSERT_TRUE(clickTile(&window, wrong.description));
    ASSERT_TRUE(waitFor([&] { return !prompts.requests().isEmpty(); }, kConsoleTimeoutMs));
    EXPECT_EQ(prompts.requests().front().title, "Tolmarc connection error !");
    EXPECT_TRUE(prompts.requests().front().text.startsWith(
        "Authorization error ! Contact your network administrator."))
        << qPrintable(prompts.requests().front().text);
    EXPECT_TRUE(
        waitFor([&] { return connection.connectionState() == Disconnected; }, kConsoleTimeoutMs));
    EXPECT_EQ(
        pages, (QStringList {"ConnectionBeginView Site north, old password", "ConnectionView"}));
    prompts.clear();
    pages.clear();

    // A user who administers the server is offered its configuration pages.
    ASSERT_TRUE(clickTile(&window, administrator.description));
    ASSERT_TRUE(waitFor([&] { return connection.isConnected(); }, kConsoleTimeoutMs));
    EXPECT_FALSE(configurationPages(&program.app(), "tolmarc").isEmpty());
    // It holds the administrator right: the mode is its without a password.
    EXPECT_TRUE(shell.admin()->logIn(QString()));
    shell.admin()->logOut();
    EXPECT_TRUE(connection.disconnect());
    EXPECT_EQ(pageName(window), "ConnectionView");
    prompts.clear();
    pages.clear();

    ASSERT_TRUE(clickTile(&window, kSite));
    ASSERT_TRUE(waitFor([&] { return connection.isConnected(); }, kConsoleTimeoutMs))
        << qPrintable(QStringList(pages).join(' '));
    EXPECT_EQ(pages, (QStringList {"ConnectionBeginView Site north", "MainView"}));
    EXPECT_TRUE(prompts.requests().isEmpty());
    EXPECT_EQ(connection.connectionLogin(), kLogin);
    EXPECT_EQ(connection.connectionPort(), m_server->commandPort());

    // The server hands the user its recorder only, and the server's
    // configuration pages are not offered.
    IfDvrController *recorders = recorderController(&program.app());
    ASSERT_NE(recorders, nullptr);
    EXPECT_TRUE(waitFor([&] { return !recorders->dvrIds().isEmpty(); }, kConsoleTimeoutMs));
    EXPECT_EQ(recorders->dvrIds(), QStringList {"pelk.a"});
    EXPECT_FALSE(recorders->dvrTree().contains("pelk.b"));
    // The recorder tree of the live view's panel shows it alone.
    EXPECT_TRUE(waitFor([&] { return treeTexts(&window).contains("PELK.A"); }, kConsoleTimeoutMs))
        << qPrintable(treeTexts(&window).join(' '));
    EXPECT_FALSE(treeTexts(&window).contains("PELK.B"));
    EXPECT_EQ(configurationPages(&program.app(), "tolmarc"), QStringList());
    ASSERT_NE(window.mainView(), nullptr);
    keepScreenshot(&window, "operator_restricted_window");
    // The user lacks the administrator right: without the mode's password
    // protection the mode is refused, and its menu entry says why.
    EXPECT_FALSE(shell.admin()->logIn(QString()));
    EXPECT_FALSE(shell.admin()->isLoggedIn());
    {
        std::unique_ptr<QAction> enter(
            shell.actionManager()->createAction(nullptr, "AdminLoginAction", {}));
        ASSERT_NE(enter, nullptr);
        EXPECT_EQ(enter->text(), "Enter administrator mode");
        enter->trigger();
        EXPECT_FALSE(shell.admin()->isLoggedIn());
        ASSERT_EQ(prompts.requests().size(), 1);
        EXPECT_TRUE(prompts.requests().front().text.startsWith(
            "You don't have permission to modify application settings."))
            << qPrintable(prompts.requests().front().text);
        prompts.clear();
    }
    // With the protection on, whoever knows its password enters it; the
    // configuration tab then lists the server without a page of its own.
    shell.admin()->setPassword("console-pw");
    shell.admin()->setEnabled(true);
    ASSERT_TRUE(window.mainView()->tabTypes().contains("ConfigView"));
    window.mainView()->showPage("ConfigView");
    ASSERT_TRUE(shell.admin()->logIn("console-pw"));
    auto *devices = window.findChild<QXmlComboBox *>("devicesComboBox");
    auto *tree = window.findChild<QXmlTreeWidget *>("configTreeWidget");
    ASSERT_TRUE(devices && tree);
    devices->setSelectedObject("tolmarc");
    EXPECT_EQ(devices->selectedObject(), "tolmarc");
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    keepScreenshot(&window, "operator_restricted_configuration");
    shell.admin()->logOut();
    shell.admin()->setEnabled(false);
    window.mainView()->showPage("LiveView");

    // A command that the user's rights forbid is refused, and the box says
    // why.
    {
        registerDvrManagerMessages(program.app().ioManager());
        QIfHolder<QDvrAdd> add = qIoCreate<QDvrAdd>(program.app().ioManager());
        add->requestRecord().groupId = "group.root";
        add->requestRecord().dvr.dvrId = "pelk.c";
        add->requestRecord().dvr.type = 1;
        EXPECT_FALSE(QCmdDialog::runObjectCommand("object.dvrs..tolmarc", add.get(), &window,
            *shell.app(), shell.appLog(), "Adding the recorder"));
        ASSERT_EQ(prompts.requests().size(), 1);
        const QString text = prompts.requests().front().text;
        EXPECT_TRUE(text.contains(QCmdUtils::resultText(add->status()))) << qPrintable(text);
        EXPECT_TRUE(text.startsWith("Adding the recorder")) << qPrintable(text);
        prompts.clear();
    }

    // "Disconnect" of the window's toolbar, confirmed, returns to the connect
    // screen.
    QAction *disconnect = nullptr;
    for (QAction *action : window.findChildren<QAction *>())
        if (action->text() == "Disconnect" && action->isEnabled())
            disconnect = action;
    ASSERT_NE(disconnect, nullptr);
    pages.clear();
    disconnect->trigger();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests().front().text, "Are you sure you want do disconnect?");
    EXPECT_EQ(connection.connectionState(), Disconnected);
    EXPECT_EQ(pages, (QStringList {"ConnectionEndView Site north", "ConnectionView"}));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(recorders->dvrIds(), QStringList());

    // Logged in again, the server goes away under the open window: the window
    // returns to the connect screen and the program goes on.
    prompts.clear();
    ASSERT_TRUE(clickTile(&window, kSite));
    ASSERT_TRUE(waitFor([&] { return connection.isConnected(); }, kConsoleTimeoutMs));
    EXPECT_EQ(pageName(window), "MainView");
    pages.clear();
    EXPECT_EQ(m_server->stop(), 0);
    ASSERT_TRUE(
        waitFor([&] { return connection.connectionState() == Disconnected; }, kConsoleTimeoutMs));
    EXPECT_EQ(pageName(window), "ConnectionView");
    EXPECT_EQ(pages.last(), "ConnectionView");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(prompts.requests().isEmpty()) << qPrintable(prompts.requests().front().text);
    // The message center tells why, with the connect action.
    EXPECT_TRUE(shell.message()->currentMessage().contains("Tolmarc: Network error !"))
        << qPrintable(shell.message()->currentMessage());
    if (!screenshotFolder().isEmpty()) {
        QConnectionListItemWidget *siteTile = tile(&window, kSite);
        ASSERT_NE(siteTile, nullptr);
        EXPECT_TRUE(waitFor([&] { return siteTile->property("alpha").toDouble() >= 1.0; }, 5000));
        // The message box is a window of its own beside the operator window.
        keepScreenScreenshot("operator_server_lost");
    }
}

TEST(OperatorConsoleOption, TheConfigurationConsoleStaysTheDefault)
{
    const struct
    {
        QStringList arguments;
        bool operatorConsole;
    } cases[] {{{}, false}, {{"-operator"}, true}, {{"-operator", "1"}, true},
        {{"-operator", "0"}, false}, {{"-operator", "false"}, false}};
    QTemporaryDir folders;
    for (const auto &row : cases) {
        SCOPED_TRACE(qPrintable(row.arguments.join(' ')));
        QKivProgram program(operatorApplication(), folders.path(),
            QStringList {"TolmarcConfig", "-settings_path", folders.filePath("settings"),
                "-log_path", folders.filePath("log")}
                + row.arguments);
        EXPECT_EQ(program.isOperatorConsole(), row.operatorConsole);
    }
}

// A profile with the domain login: the operator's Kerberos ticket logs the
// domain user in, without a login or password in the profile.
TEST(OperatorConsoleDomain, AProfileWithTheDomainLoginLogsInWithTheOperatorsTicket)
{
    krbtest::Realm realm;
    if (!realm.start())
        GTEST_SKIP() << realm.skipReason().toStdString();
    ASSERT_TRUE(realm.addUser("olga", kPassword));
    ASSERT_TRUE(realm.login("olga", kPassword));
    // Started after the realm, the server reads the service key from its
    // keytab.
    TolmarcServer server(QStringLiteral(TOLMARC_SERVER_PROGRAM));
    ASSERT_TRUE(server.start()) << server.output().right(2000).constData();
    {
        KivFixture local;
        ASSERT_TRUE(logInLocally(local, server));
        ASSERT_TRUE(createServerUser(local, QStringLiteral("olga@") + krbtest::Realm::kRealm,
            QString(), false, {}, QUserAuthType::Domain));
        local.shell().connection()->disconnect();
    }
    QTemporaryDir appDir;
    QTemporaryDir folders;
    {
        QKivProgram program(operatorApplication(), appDir.path(),
            {"TolmarcConfig", "-operator", "-settings_path", folders.filePath("settings"),
                "-log_path", folders.filePath("log")});
        QConnectionManager &connection = *program.shell().connection();
        QConnectionAddress site;
        site.id = "domain";
        site.serverManager = true;
        site.address = "127.0.0.1";
        site.port = server.commandPort();
        site.domainLogin = true;
        site.description = "Site north, domain";
        ASSERT_TRUE(site.isComplete());
        ASSERT_TRUE(connection.addressBook()->add(site));
        program.openOperatorConsole();
        QMainApplicationWindow &window = *program.operatorWindows().front();
        PromptRecorder prompts;
        ASSERT_TRUE(clickTile(&window, site.description));
        EXPECT_TRUE(waitFor([&] { return connection.isConnected(); }, kConsoleTimeoutMs))
            << (prompts.requests().isEmpty() ? std::string()
                                             : prompts.requests().front().text.toStdString());
        EXPECT_EQ(pageName(window), "MainView");
        EXPECT_TRUE(prompts.requests().isEmpty());
    }
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(
        server.output().contains("Domain authorization success for user `olga@TOLMARC.TEST`!"));
    if (HasFailure())
        fprintf(stderr, "%s\n", server.output().right(8000).constData());
}
