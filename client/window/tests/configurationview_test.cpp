// The configuration views in a started shell connected through the
// connection manager to the login test server, whose schema gives the
// server's device configuration entries and a channel group; the pages are
// test views that count their creations and their applies.

#include "client/shell/adminmanager.h"
#include "client/shell/shellfactories.h"
#include "client/shell/viewwidget.h"
#include "client/widgets/xmlcombobox.h"
#include "client/widgets/xmltreewidget.h"
#include "client/window/configurationlabel.h"
#include "client/window/configurationsimpleview.h"
#include "client/window/configurationview.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/framework/logintestserver.h"
#include "tests/support/waitfor.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;
using tolmarc::test::PromptRecorder;
using tolmarc::test::waitFor;

namespace {

// Three configuration entries and one group of two channels, which the tree shows as 3 + 1 heading
// + 2 = 6 items. ApplyPage and PlainPage are registered in SetUp(), while MissingPage and
// CameraPage are not, so those two exercise the case without a factory. The live mask "11" has a
// digit for each of the two channels.
const QString kSchema = QStringLiteral(
    "<device name=\"Server\" icon=\"server\"><config>"
    "<item object=\"users\" view=\"ApplyPage\" name=\"Users\" icon=\"user\"/>"
    "<item object=\"\" view=\"PlainPage\" name=\"General\" icon=\"config\"/>"
    "<item object=\"mail\" view=\"MissingPage\" name=\"Mail\" icon=\"mail\"/>"
    "</config><types>"
    "<type id=\"camera\" name=\"Cameras\" shortcut=\"0\" configOnly=\"0\" liveMask=\"11\" "
    "archMask=\"00\" archMask2=\"00\">"
    "<item number=\"0\" name=\"Gate\" properties=\"\" configView=\"CameraPage\"/>"
    "<item number=\"1\" name=\"Yard\" properties=\"\" configView=\"CameraPage\"/>"
    "</type></types></device>");

struct PageCounts
{
    QHash<QString, int> created;
    int applied = 0;
};
// Global, because the pages are made inside the view factories and a test has no other hold on
// them. SetUp() resets it, as it would otherwise keep the counts of the test before.
PageCounts g_pages;

// A page that works with immediate changes.
class PlainPage : public QViewWidget
{
    Q_OBJECT

public:
    PlainPage(KivInterface *, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &context, QWidget *parent)
        : QViewWidget(name, local, global, context, parent)
    {
        // Counts under the full view name, so pages of one class for different objects are told
        // apart, and a page created again shows as 2.
        ++g_pages.created[name];
    }
};

// A page that asks its host for the apply bar.
class ApplyPage : public PlainPage
{
    Q_OBJECT

public:
    ApplyPage(KivInterface *shell, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &context, QWidget *parent)
        : PlainPage(shell, name, local, global, context, parent)
    {
        // Done in the constructor, so the host can read the property as soon as the page has been
        // created. The parent must not be null here.
        parent->setProperty("applyButton", true);
        // The parent is known only as a QWidget, which has no apply() signal, so the connection is
        // made by name at run time. A host without that signal would only cause a warning.
        connect(parent, SIGNAL(apply()), this, SLOT(onApply()));
    }

public slots:
    void onApply() { ++g_pages.applied; }
};

// Runs a login test server and a started shell for each test. A test that needs the server calls
// connectServer() first and makeView() after it, so that the view finds the device when it is
// built. The pages report through g_pages.
class ConfigurationViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_pages = PageCounts();
        m_server = std::make_unique<LoginTestServer>();
        ASSERT_NE(m_server->port(), 0);
        m_server->setSchema(kSchema);
        m_fixture = std::make_unique<KivFixture>();
        QViewManager *views = m_fixture->shell().views();
        // Registered with empty texts and flags 0. The configuration view finds them by name
        // alone, from the "view" attributes of the schema.
        views->registerView(QStringLiteral("PlainPage"), QString(), QString(), QString(),
            new QViewFactory<PlainPage>(&m_fixture->shell(), 0));
        views->registerView(QStringLiteral("ApplyPage"), QString(), QString(), QString(),
            new QViewFactory<ApplyPage>(&m_fixture->shell(), 0));
        // The tree and the pages are shown only in administrator mode; outside it the view shows a
        // notice instead, as the locking test checks.
        admin()->enterAdministratorMode();
        // Without the console's own device, which the program keeps online
        // (the test below brings it back).
        QIfHolder<IfDeviceInfo> own;
        // If this device stayed active it would be in the device list too, and the tests that
        // expect the root alone, or the server at index 1, would not hold.
        ASSERT_TRUE(devices()->device(QStringLiteral("kiv"), own.slot()));
        own->setActive(false);
    }
    void TearDown() override
    {
        // The order matters: the view uses the shell's services, so it goes first. The connection
        // is then closed while both ends still exist, the shell follows, and the server goes last.
        m_view.reset();
        if (m_fixture->shell().connection()->isConnected())
            m_fixture->shell().connection()->disconnect();
        m_fixture.reset();
        m_server.reset();
    }

    QAdminManager *admin() { return m_fixture->shell().admin(); }
    IfDeviceManager *devices() { return m_fixture->app().deviceManager(); }

    void connectServer()
    {
        // When the login fails, the first recorded prompt explains why. value(0) gives an empty
        // request if there was none, so building the message can't run past the list.
        ASSERT_TRUE(m_fixture->shell().connection()->connect(QStringLiteral("srv"),
            QStringLiteral("Server"), QStringLiteral("127.0.0.1"), m_server->port(),
            QStringLiteral("admin"), QStringLiteral("S3cret-pw")))
            << m_prompts.requests().value(0).text.toStdString();
        // The schema reaches the device description after the login.
        ASSERT_TRUE(waitFor([&] {
            // Each poll builds a new document, so children under root can come only from the
            // current state and not from an earlier try.
            QDomDocument document;
            QDomElement root = document.createElement(QStringLiteral("item"));
            devices()->buildDeviceItems(QString(), root);
            return root.hasChildNodes();
        }));
    }

    void makeView()
    {
        m_view = std::make_unique<QConfigurationView>(m_fixture->services(),
            QStringLiteral("ConfigView"), nullptr, nullptr, QVariantHash(), nullptr);
        // As a window shows it: not spontaneous.
        m_view->show();
    }

    // Every item's object in tree order, headings as "-".
    static QStringList objectsOf(QTreeWidget *tree)
    {
        // The iterator goes down into each item before its next sibling, so a heading is directly
        // followed by its channels. The cast is unchecked and requires that the tree holds
        // QXmlTreeWidgetItem items only.
        QStringList objects;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const auto *item = static_cast<QXmlTreeWidgetItem *>(*it);
            objects << (item->object().isEmpty() ? QStringLiteral("-") : item->object());
        }
        return objects;
    }
    QStringList treeObjects()
    {
        return objectsOf(m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget")));
    }
    // The device box keeps its entries in a tree with a root that has no object. The list
    // therefore starts with "-", and the first device is at index 1.
    QStringList deviceObjects()
    {
        return objectsOf(m_view->findChild<QXmlComboBox *>("devicesComboBox")->tree());
    }
    // Finds an item by the start of its object, since the rest of the name holds parts the tests
    // don't know beforehand. Passing the dot as well, as in "ApplyPage.", asks for an entry with
    // something after the view name. The result is empty if there is no such item.
    QString pageOf(const char *view)
    {
        for (const QString &object : treeObjects())
            if (object.startsWith(QLatin1String(view)))
                return object;
        return QString();
    }
    // A page that was never created has no entry, and value() then gives 0.
    int created(const QString &page) { return g_pages.created.value(page); }

    // Declared first, so the recorder is there before the shell starts and is still there when the
    // shell is destroyed.
    PromptRecorder m_prompts;
    std::unique_ptr<LoginTestServer> m_server;
    std::unique_ptr<KivFixture> m_fixture;
    std::unique_ptr<QConfigurationView> m_view;
};

TEST_F(ConfigurationViewTest, WithoutAnOnlineDeviceEverythingIsEmpty)
{
    makeView();
    EXPECT_EQ(deviceObjects(), QStringList {"-"}) << "the root alone";
    EXPECT_TRUE(treeObjects().isEmpty());
    ASSERT_NE(m_view->page(), nullptr);
    // The exact class name is compared, because each page class is a QWidget as well. A plain
    // QWidget is the empty page that the view puts up when it has nothing to show.
    EXPECT_EQ(QString(m_view->page()->metaObject()->className()), QStringLiteral("QWidget"));
    EXPECT_FALSE(m_view->isApplyButtonVisible());
}

TEST_F(ConfigurationViewTest, TheServersDeviceShowsItsEntriesAndHostsTheirPages)
{
    connectServer();
    makeView();
    // Index 0 is the root, so 1 is the first device.
    const QString device = m_view->findChild<QXmlComboBox *>("devicesComboBox")->objectAt(1);
    ASSERT_FALSE(device.isEmpty()) << deviceObjects().join(' ').toStdString();
    EXPECT_EQ(m_view->findChild<QXmlComboBox *>("devicesComboBox")->selectedObject(), device);
    // Configuration entries first, then the channel group with its channels.
    const QStringList objects = treeObjects();
    // Checked first because the group heading is expected at index 3 and its first channel at
    // index 4.
    ASSERT_GE(objects.size(), 5) << objects.join(' ').toStdString();
    const QString users = pageOf("ApplyPage.");
    EXPECT_TRUE(objects.contains(QStringLiteral("PlainPage")));
    EXPECT_FALSE(users.isEmpty());
    EXPECT_FALSE(pageOf("MissingPage.").isEmpty());
    // The group is a heading with one item per channel.
    EXPECT_EQ(objects.mid(3, 1), QStringList {"-"}) << objects.join(' ').toStdString();
    EXPECT_TRUE(objects.value(4).startsWith(QLatin1String("CameraPage.camera")))
        << objects.join(' ').toStdString();
    EXPECT_EQ(objects.size(), 6);

    // A page that asks for the apply bar gets it and its apply().
    m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->selectObject(users);
    // Exactly 1: selecting an entry must not build its page twice.
    EXPECT_EQ(created(users), 1);
    EXPECT_EQ(m_view->currentPageName(), users);
    EXPECT_EQ(m_view->title()->text(), QStringLiteral("Users"));
    EXPECT_TRUE(m_view->isApplyButtonVisible());
    // The click goes from the bar's button through the view's apply() signal to
    // ApplyPage::onApply(), so the count tests the whole chain.
    m_view->findChild<QPushButton *>("configApplyButton")->click();
    EXPECT_EQ(g_pages.applied, 1);

    // One that does not leaves the bar hidden.
    m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
        ->selectObject(QStringLiteral("PlainPage"));
    // The schema gives this entry an empty object, so its page name is the view name without a
    // suffix.
    EXPECT_EQ(created(QStringLiteral("PlainPage")), 1);
    EXPECT_FALSE(m_view->isApplyButtonVisible());
    EXPECT_EQ(m_view->title()->text(), QStringLiteral("General"));

    // No factory: an empty page titled with the item's text.
    m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
        ->selectObject(pageOf("MissingPage."));
    EXPECT_EQ(QString(m_view->page()->metaObject()->className()), QStringLiteral("QWidget"));
    EXPECT_EQ(m_view->title()->text(), QStringLiteral("Mail"));
    EXPECT_FALSE(m_view->isApplyButtonVisible());
}

TEST_F(ConfigurationViewTest, TheServerComesFirstAndTheConsolesOwnDeviceOffersItsPages)
{
    connectServer();
    // The console's own device as the shell describes it.
    QIfHolder<IfDeviceInfo> own;
    // SetUp() took this device offline. It gets its name and its two entries before it is made
    // active again.
    ASSERT_TRUE(devices()->device(QStringLiteral("kiv"), own.slot()));
    own->setName(QStringLiteral("KIV Client"));
    own->addObject(QStringLiteral("ShortcutConfigView"), QString(),
        QStringLiteral("Keyboard shortcuts"), QStringLiteral("keyboard"));
    own->addObject(QStringLiteral("GeneralConfigView"), QString(),
        QStringLiteral("General settings"), QStringLiteral("config"));
    own->setActive(true);
    makeView();
    const QStringList listed = deviceObjects();
    ASSERT_TRUE(listed.contains(QStringLiteral("kiv"))) << qPrintable(listed.join(' '));
    // The root, the console's device and the server make 3.
    ASSERT_EQ(listed.size(), 3) << qPrintable(listed.join(' '));
    // Listed first, chosen second.
    EXPECT_EQ(listed.value(1), QStringLiteral("kiv"));
    // Index 2 is the server: the view chooses it although the console's own device stands before
    // it.
    EXPECT_EQ(
        m_view->findChild<QXmlComboBox *>("devicesComboBox")->selectedObject(), listed.value(2));
    m_view->findChild<QXmlComboBox *>("devicesComboBox")->setSelectedObject(QStringLiteral("kiv"));
    // ShortcutConfigView was added first but is listed second, so the tree does not follow the
    // order of the addObject() calls.
    EXPECT_EQ(treeObjects(), QStringList({"GeneralConfigView", "ShortcutConfigView"}));
}

TEST_F(ConfigurationViewTest, LockingKeepsThePageAndUnlockingCreatesItAgain)
{
    connectServer();
    makeView();
    const QString users = pageOf("ApplyPage.");
    m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->selectObject(users);
    ASSERT_EQ(created(users), 1);

    admin()->logOut();
    // isVisibleTo() tells whether the widget would show if the view did, so the check does not
    // depend on the state of the window itself.
    EXPECT_FALSE(m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
                     ->isVisibleTo(m_view.get()));
    EXPECT_FALSE(m_view->findChild<QXmlComboBox *>("devicesComboBox")->isVisibleTo(m_view.get()));
    EXPECT_FALSE(m_view->title()->isVisibleTo(m_view.get()));
    EXPECT_FALSE(m_view->isApplyButtonVisible());
    auto *notice = qobject_cast<QLabel *>(m_view->page());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->objectName(), QStringLiteral("configurationScreen"));
    EXPECT_TRUE(
        notice->text().contains(QStringLiteral("<a href=\"login\">administrator mode</a>")));
    // The view keeps the name of the chosen page while the notice takes its place. That is how it
    // knows which page to build after the next login.
    EXPECT_EQ(m_view->currentPageName(), users);

    // The notice's link logs in (no protection): the same page comes back.
    emit notice->linkActivated(QStringLiteral("login"));
    EXPECT_TRUE(admin()->isLoggedIn());
    // The page was given up when the view was locked, so coming back means a second creation and
    // not the old widget.
    EXPECT_EQ(created(users), 2);
    EXPECT_TRUE(m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))
                    ->isVisibleTo(m_view.get()));
    EXPECT_TRUE(m_view->isApplyButtonVisible());

    // When the mode is not allowed the notice says so, without a link.
    admin()->setLoginAllowed(false);
    // The label must be looked up again, because the first notice was replaced when the page came
    // back.
    notice = qobject_cast<QLabel *>(m_view->page());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().contains(QStringLiteral("You don't have permission")));
    EXPECT_FALSE(notice->text().contains(QStringLiteral("href")));
}

TEST_F(ConfigurationViewTest, HidingAndShowingCreateThePageAgainMinimisingDoesNot)
{
    connectServer();
    makeView();
    const QString users = pageOf("ApplyPage.");
    m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->selectObject(users);
    // A QPointer turns null when its object is deleted, so the old page can be checked without
    // touching a dead widget.
    QPointer<QWidget> first = m_view->page();
    m_view->hide();
    EXPECT_EQ(QString(m_view->page()->metaObject()->className()), QStringLiteral("QWidget"));
    // Widgets given to deleteLater() are deleted only when such events are handled. The test runs
    // no event loop here, so it sends them itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the old page is deleted later";
    m_view->show();
    EXPECT_EQ(created(users), 2);

    QHideEvent hide;
    // Qt marks events from the window system as spontaneous, which is how a minimised window
    // differs from a call to hide(). The flag can't be set from ordinary code, so the helper from
    // QtTest does it.
    QSpontaneKeyEvent::setSpontaneous(&hide);
    // Delivered directly: sending would clear the spontaneous mark.
    static_cast<QObject *>(m_view.get())->event(&hide);
    QShowEvent show;
    QSpontaneKeyEvent::setSpontaneous(&show);
    static_cast<QObject *>(m_view.get())->event(&show);
    // Still the 2 from hide() and show() above: neither spontaneous event gave up the page or
    // built a new one.
    EXPECT_EQ(created(users), 2);
}

TEST_F(ConfigurationViewTest, OnlyTheSelectedDevicesNotificationRebuildsTheTree)
{
    connectServer();
    makeView();
    const QString device = m_view->findChild<QXmlComboBox *>("devicesComboBox")->selectedObject();
    // The first item's address serves as a mark. A rebuilt tree has new items, so the same address
    // means the tree was left alone. The pointer is only compared and never followed after a
    // rebuild.
    QTreeWidgetItem *before
        = m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->topLevelItem(0);
    ASSERT_NE(before, nullptr);

    QIfHolder<IfDeviceInfo> other;
    ASSERT_TRUE(devices()->device(QStringLiteral("another"), other.slot()));
    // A notification about a device that is not selected must leave the tree as it is.
    m_view->refreshConfigTree(other.get(), 0x10);
    EXPECT_EQ(
        m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->topLevelItem(0),
        before);

    QIfHolder<IfDeviceInfo> selected;
    ASSERT_TRUE(devices()->device(device, selected.slot()));
    m_view->refreshConfigTree(selected.get(), 0x1);
    EXPECT_EQ(
        m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->topLevelItem(0),
        before)
        << "not a description change";
    // For the same device 0x1 changed nothing and 0x20 rebuilds the tree, so both the device and
    // the flags decide.
    m_view->refreshConfigTree(selected.get(), 0x20);
    EXPECT_NE(
        m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->topLevelItem(0),
        before);

    // A device-list change keeps the selected device and its tree.
    before
        = m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->topLevelItem(0);
    // A list change may rebuild the device box, but it must select the same device again without
    // filling the configuration tree anew.
    m_view->refreshDeviceList(other.get(), 0x4);
    EXPECT_EQ(m_view->findChild<QXmlComboBox *>("devicesComboBox")->selectedObject(), device);
    EXPECT_EQ(
        m_view->findChild<QXmlTreeWidget *>(QStringLiteral("configTreeWidget"))->topLevelItem(0),
        before);

    // A new schema from the server reaches the tree through the device
    // manager's notification, on the GUI thread.
    QString schema = kSchema;
    // The closing tag is part of the replacement, so the new entry lands as the last one inside
    // the config element.
    schema.replace(QStringLiteral("</config>"),
        QStringLiteral("<item object=\"backup\" view=\"PlainPage\" name=\"Backup\"/></config>"));
    m_server->setSchema(schema);
    // setSchema() alone changes only what the server holds; pushSchema() is what sends it to the
    // connected shell.
    ASSERT_TRUE(m_server->pushSchema());
    // The schema arrives over the connection at some later moment, so the tree is polled. The
    // entry's object is "backup", which puts it behind the view name and a dot and tells it from
    // the plain "PlainPage" entry.
    EXPECT_TRUE(waitFor([&] { return !pageOf("PlainPage.backup").isEmpty(); }))
        << treeObjects().join(' ').toStdString();
}

TEST_F(ConfigurationViewTest, TheSimpleViewHostsThePageNamedAfterTheFirstDot)
{
    // Only the first dot separates: "ConfigViewSimple.ApplyPage.users..x" hosts
    // "ApplyPage.users..x", with its later dots kept. No server is connected, as this view takes
    // its page from its own name and not from a device.
    const struct
    {
        const char *name;
        const char *page;
        bool applyBar;
    } cases[] = {
        {"ConfigViewSimple.PlainPage", "PlainPage", false},
        {"ConfigViewSimple.ApplyPage.users..x", "ApplyPage.users..x", true},
        {"ConfigViewSimple.MissingPage", "MissingPage", false},
    };
    for (const auto &c : cases) {
        QConfigurationSimpleView view(m_fixture->services(), QLatin1String(c.name), nullptr,
            nullptr, QVariantHash(), nullptr);
        EXPECT_EQ(view.pageType(), QLatin1String(c.page)) << c.name;
        EXPECT_EQ(view.isApplyButtonVisible(), c.applyBar) << c.name;
        // Holds for MissingPage too, so page() gives a widget even where no factory exists.
        ASSERT_NE(view.page(), nullptr);
    }
    // The counts are kept under the full page name, which shows that the page was created with
    // everything after the first dot and not just with its view name.
    EXPECT_EQ(created(QStringLiteral("PlainPage")), 1);
    EXPECT_EQ(created(QStringLiteral("ApplyPage.users..x")), 1);
}

} // namespace

#include "configurationview_test.moc"
