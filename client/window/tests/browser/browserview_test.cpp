// The web browser view on Qt WebEngine with pages of Python's HTTP server on
// loopback: navigation and history, the restored page, bookmarks shared by
// the views of one server, refused schemes and the navigation bar's states.

#include "client/shell/adminmanager.h"
#include "client/shell/settingsmanager.h"
#include "client/widgets/browserengine.h"
#include "client/window/browserviewwidget.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

using tolmarc::test::KivFixture;
using tolmarc::test::waitFor;

namespace {

// Qt WebEngine shares OpenGL contexts between its views; the attribute must
// be set before the test main builds the application object.
const bool g_sharedContexts = [] {
    // Initialising a namespace-scope constant runs this call before main() is entered; the
    // constant's value itself is not used.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// Returns void because a failed ASSERT leaves the function with a plain return. The file is
// flushed and closed when the QFile goes out of scope.
void writePage(const QString &folder, const QString &name, const QString &body)
{
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body.toUtf8());
}

// python3 -m http.server on 127.0.0.1 and a free port, serving a folder.
class PageServer
{
public:
    // Port 0 lets the system pick a free port, which is then read from the server's start message:
    // "port 40123" gives 40123. Python runs with -u because output to a pipe would otherwise be
    // buffered and the message held back. If the process ends early or 30 seconds pass, the port
    // stays 0, which tests check before using the server.
    explicit PageServer(const QString &folder)
    {
        m_process.setProgram(QStringLiteral(TOLMARC_PYTHON));
        m_process.setArguments({QStringLiteral("-u"), QStringLiteral("-m"),
            QStringLiteral("http.server"), QStringLiteral("0"), QStringLiteral("--bind"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), folder});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        static const QRegularExpression serving(QStringLiteral("port (\\d+)"));
        waitFor(
            [&] {
                // Output can arrive in pieces, so it is accumulated and the whole of it searched
                // again on each poll.
                m_output += m_process.readAll();
                const QRegularExpressionMatch match = serving.match(QString::fromUtf8(m_output));
                if (match.hasMatch())
                    m_port = match.captured(1).toInt();
                return m_port != 0 || m_process.state() == QProcess::NotRunning;
            },
            30000);
    }
    // The server would run on by itself, so it is killed and waited for; a QProcess should not be
    // destroyed while its process is running.
    ~PageServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    QString url(const QString &page) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(page);
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};

// Gives each test a shell, a folder with two pages and a server for them. The folder is declared
// before the server because the server needs its path; destruction runs the other way round, so
// the server stops before the folder is removed. The pages are written after the server has
// started, which works because it reads files on request.
class BrowserViewTest : public ::testing::Test
{
protected:
    BrowserViewTest()
    {
        writePage(m_pages.path(), QStringLiteral("a.html"),
            QStringLiteral("<html><head><title>Page A</title></head><body>A</body></html>"));
        writePage(m_pages.path(), QStringLiteral("b.html"),
            QStringLiteral("<html><head><title>Page B</title></head><body>"
                           "<a id=\"file\" href=\"file:///etc/hostname\">file</a>"
                           "<a id=\"ftp\" href=\"ftp://127.0.0.1:1/x\">ftp</a>"
                           "</body></html>"));
        // Keeps the settings manager connected for the whole test; the destructor ends this after
        // the views local to the test body are gone.
        m_fixture.shell().settings()->onConnected(QStringLiteral("server1"));
    }
    ~BrowserViewTest() override { m_fixture.shell().settings()->onDisconnected(); }

    // The name is also the settings group: two views made with one name share their local
    // settings, which the restore tests rely on, while different names keep them apart.
    std::unique_ptr<QBrowserViewWidget> makeView(const QString &name)
    {
        QKiv &shell = m_fixture.shell();
        auto view = std::make_unique<QBrowserViewWidget>(m_fixture.services(), name,
            shell.settingsManager()->localSettings(name),
            shell.settingsManager()->globalSettings(name), QHash<QString, QVariant>(), nullptr);
        view->resize(800, 600);
        view->show();
        return view;
    }

    // Until the page of the title has finished loading.
    bool waitForPage(QBrowserViewWidget &view, const QString &title)
    {
        // Knows just the two test pages: a title other than "Page A" is looked up as b.html. Title
        // and address line must both match, since they need not change at the same moment.
        const QString url
            = m_server.url(title == QStringLiteral("Page A") ? QStringLiteral("a.html")
                                                             : QStringLiteral("b.html"));
        auto *address = view.findChild<QLineEdit *>(QStringLiteral("urlLineEdit"));
        return waitFor(
            [&] {
                return view.findChild<QBrowserEngine *>("WebBrowser")->locationName() == title
                    && address->text() == url;
            },
            60000);
    }

    static QToolButton *button(QBrowserViewWidget &view, const char *name)
    {
        return view.findChild<QToolButton *>(QLatin1String(name));
    }

    static QWebEnginePage *page(QBrowserViewWidget &view)
    {
        return view.findChild<QWebEngineView *>()->page();
    }

    QStringList logTexts() const { return m_fixture.logTexts(); }

    KivFixture m_fixture;
    QTemporaryDir m_pages;
    PageServer m_server {m_pages.path()};
};

} // namespace

TEST_F(BrowserViewTest, NavigatesWithHistoryAndRestoresTheLastPage)
{
    ASSERT_NE(m_server.port(), 0);
    {
        auto view = makeView(QStringLiteral("web1"));
        // No page yet: nothing was restored.
        EXPECT_TRUE(view->findChild<QBrowserEngine *>("WebBrowser")->locationUrl().isEmpty());

        // An address without a scheme is an http address.
        auto *address = view->findChild<QLineEdit *>(QStringLiteral("urlLineEdit"));
        address->setText(QStringLiteral("127.0.0.1:%1/a.html").arg(m_server.port()));
        // setText() does not emit editingFinished(), so the signal is sent by hand as if the user
        // had pressed Enter.
        emit address->editingFinished();
        ASSERT_TRUE(waitForPage(*view, QStringLiteral("Page A")));
        EXPECT_EQ(address->text(), m_server.url(QStringLiteral("a.html")));
        EXPECT_FALSE(button(*view, "backToolButton")->isEnabled());
        EXPECT_FALSE(button(*view, "forwardToolButton")->isEnabled());

        view->connectWithUrl(m_server.url(QStringLiteral("b.html")));
        ASSERT_TRUE(waitForPage(*view, QStringLiteral("Page B")));
        // The history is now A, B with B current: there is a page to go back to and none ahead.
        EXPECT_TRUE(button(*view, "backToolButton")->isEnabled());
        EXPECT_FALSE(button(*view, "forwardToolButton")->isEnabled());

        button(*view, "backToolButton")->click();
        ASSERT_TRUE(waitForPage(*view, QStringLiteral("Page A")));
        // The buttons may be updated later than the title and address, so the forward button is
        // waited for before the back button is checked.
        ASSERT_TRUE(waitFor([&] { return button(*view, "forwardToolButton")->isEnabled(); }));
        EXPECT_FALSE(button(*view, "backToolButton")->isEnabled());
        EXPECT_EQ(view->currentPageUrl(), m_server.url(QStringLiteral("a.html")));

        view->home(); // no home page: nothing happens
        // Goes from A to B again, so B is the last page when the view is destroyed at the end of
        // this block, and B is what the next view must show.
        view->forward();
        ASSERT_TRUE(waitForPage(*view, QStringLiteral("Page B")));
    }
    // A new view on the same local group shows the last page again.
    auto again = makeView(QStringLiteral("web1"));
    EXPECT_TRUE(waitForPage(*again, QStringLiteral("Page B")));
    EXPECT_EQ(again->currentPageUrl(), m_server.url(QStringLiteral("b.html")));
}

TEST_F(BrowserViewTest, OnlyHttpAndHttpsAreLoadedFromAddressesBookmarksTheLastPageAndLinks)
{
    ASSERT_NE(m_server.port(), 0);
    // A stored page of another scheme is not restored.
    {
        // Plants the address under the key the view restores from, before the view is built. The
        // settings object belongs to the caller here, hence the delete.
        LocalSettingsInterface *local
            = m_fixture.shell().settingsManager()->localSettings(QStringLiteral("web2"));
        local->setValue(QStringLiteral("currentPageUrl"), QStringLiteral("file:///etc/hostname"));
        delete local;
    }
    auto view = makeView(QStringLiteral("web2"));
    // Attached after the view was built, so the refusal of the restored page is not counted here.
    // The spy sees three refusals, the script address, the ftp address and the bookmark, while the
    // log below holds four.
    QSignalSpy refused(
        view->findChild<QBrowserEngine *>("WebBrowser"), &QBrowserEngine::navigationRefused);
    QSignalSpy loaded(
        view->findChild<QBrowserEngine *>("WebBrowser"), &QBrowserEngine::navigateComplete);
    view->connectWithUrl(QStringLiteral("javascript:document.title='run'"));
    view->connectWithUrl(QStringLiteral("ftp://127.0.0.1/"));
    // Adding a bookmark does not check the scheme; the refusal comes when the menu entry is
    // triggered and the page would load.
    ASSERT_TRUE(
        view->addToFavorites(QStringLiteral("Local"), QStringLiteral("file:///etc/passwd")));
    for (QAction *entry : view->findChild<QMenu *>(QStringLiteral("favoritesMenu"))->actions())
        if (entry->text() == QStringLiteral("Local"))
            entry->trigger();
    EXPECT_EQ(refused.count(), 3);
    EXPECT_FALSE(view->findChild<QLabel *>(QStringLiteral("statusLabel"))->isHidden());
    // The label shows the latest refusal, here the bookmark's, not the earlier two.
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(),
        QStringLiteral(
            "\"file:///etc/passwd\" is not shown: only http and https pages are loaded"));
    EXPECT_TRUE(waitFor([&] {
        return logTexts().filter(QStringLiteral("only http and https pages are loaded")).size()
            == 4;
    })) << qPrintable(logTexts().join(QLatin1Char('\n')));
    // This address was used by the restored page alone, so its single line proves that the restore
    // was refused and logged.
    EXPECT_EQ(logTexts().filter(QStringLiteral("\"file:///etc/hostname\"")).size(), 1);

    // A page's links to other schemes are not followed.
    view->connectWithUrl(m_server.url(QStringLiteral("b.html")));
    ASSERT_TRUE(waitForPage(*view, QStringLiteral("Page B")));
    refused.clear();
    // The click runs inside the page and its result arrives later, so it is waited for. The spy
    // was cleared just before, so a count of 1 belongs to this link.
    page(*view)->runJavaScript(QStringLiteral("document.getElementById('ftp').click();"));
    ASSERT_TRUE(waitFor([&] { return refused.count() == 1; }, 30000));
    EXPECT_EQ(refused.first().first().toString(), QStringLiteral("ftp://127.0.0.1:1/x"));
    // The file link is judged by what follows: the next navigation must end on Page A, and no
    // completed load may have an address outside http.
    page(*view)->runJavaScript(QStringLiteral("document.getElementById('file').click();"));
    view->connectWithUrl(m_server.url(QStringLiteral("a.html")));
    ASSERT_TRUE(waitForPage(*view, QStringLiteral("Page A")));
    EXPECT_EQ(view->findChild<QBrowserEngine *>("WebBrowser")->locationUrl(),
        m_server.url(QStringLiteral("a.html")));
    // A page that loads takes the earlier refusal message away.
    EXPECT_TRUE(view->findChild<QLabel *>(QStringLiteral("statusLabel"))->isHidden());
    for (const QList<QVariant> &done : loaded)
        EXPECT_TRUE(done.first().toString().startsWith(QStringLiteral("http://")))
            << qPrintable(done.first().toString());
}

TEST(WebViewSandbox, RootRunsTheViewOnlyWithoutItsSandboxAndOnlyWhenAskedTo)
{
    // Both variables can change the result, so they are saved, cleared for the checks and put back
    // for the tests that create real views.
    const QByteArray kept = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The first argument says whether the process is root, the second whether running without the
    // sandbox was asked for. An ordinary user stays sandboxed whatever the second says; root is
    // refused unless it is true.
    EXPECT_EQ(webViewSandbox(false, false), QWebViewSandbox::Sandboxed);
    EXPECT_EQ(webViewSandbox(false, true), QWebViewSandbox::Sandboxed);
    EXPECT_EQ(webViewSandbox(true, false), QWebViewSandbox::Refused);
    EXPECT_EQ(webViewSandbox(true, true), QWebViewSandbox::Unsandboxed);
    // The Chromium flag counts as asking too: the same arguments that were refused above now give
    // Unsandboxed.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    EXPECT_EQ(webViewSandbox(true, false), QWebViewSandbox::Unsandboxed);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    if (!kept.isEmpty())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", kept);
}

TEST_F(BrowserViewTest, AsRootWithoutTheOptionTheViewSaysHowToStartTheConsole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as root only";
    const QByteArray kept = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The variables are missing only while this view is built, which is when it decides whether it
    // may run. They are restored right after, so the second view below is allowed.
    auto view = makeView(QStringLiteral("webroot"));
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    if (!kept.isEmpty())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", kept);
    // A refused engine has a label with the explanation as its widget; the cast gives null for a
    // real web view, which is what the second view is checked for.
    auto *label = qobject_cast<QLabel *>(view->findChild<QBrowserEngine *>("WebBrowser")->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().startsWith("The web view cannot run as root"))
        << qPrintable(label->text());
    EXPECT_TRUE(label->text().contains("-browser.noSandbox 1"));
    EXPECT_FALSE(view->findChild<QBrowserEngine *>("WebBrowser")
                     ->navigate(m_server.url(QStringLiteral("a.html"))));
    EXPECT_EQ(logTexts().filter("the web view does not run as root").size(), 1);
    // The tests' own runs go without the sandbox, and say so at every start.
    auto allowed = makeView(QStringLiteral("webroot2"));
    EXPECT_EQ(qobject_cast<QLabel *>(allowed->findChild<QBrowserEngine *>("WebBrowser")->widget()),
        nullptr);
    EXPECT_EQ(logTexts().filter("runs as root without its sandbox").size(), 1);
}

TEST_F(BrowserViewTest, BookmarksAreSharedByTheServersViewsAndNamesAreCaseSensitive)
{
    auto first = makeView(QStringLiteral("web3"));
    auto second = makeView(QStringLiteral("web4"));
    EXPECT_TRUE(first->addToFavorites(QStringLiteral("Cams"), QStringLiteral("http://cams/")));
    EXPECT_TRUE(first->addToFavorites(QStringLiteral("cams"), QStringLiteral("http://lower/")));
    // A name already taken is refused and keeps its first address; an empty name or an empty
    // address is refused as well.
    EXPECT_FALSE(first->addToFavorites(QStringLiteral("Cams"), QStringLiteral("http://other/")));
    EXPECT_FALSE(first->addToFavorites(QString(), QStringLiteral("http://other/")));
    EXPECT_FALSE(first->addToFavorites(QStringLiteral("Empty"), QString()));

    first.reset(); // saves the bookmarks now
    const QMap<QString, QVariant> expected {
        {QStringLiteral("Cams"), QStringLiteral("http://cams/")},
        {QStringLiteral("cams"), QStringLiteral("http://lower/")}};
    // The second view was built before the bookmarks were saved, so it has to pick up the change
    // while running, and that may take a moment.
    ASSERT_TRUE(waitFor([&] { return second->favorites() == expected; }));
    QStringList entries;
    for (QAction *entry : second->findChild<QMenu *>(QStringLiteral("favoritesMenu"))->actions())
        entries << entry->text();
    // Entries come in key order, where capitals sort before small letters. The empty text is the
    // separator before the management entry.
    EXPECT_EQ(entries, (QStringList {"Cams", "cams", "", "Manage bookmarks ..."}));

    // The bookmark was added through another view, so removal works on the shared set. The third
    // view has a new name and no local settings of its own, yet sees the result.
    second->removeFromFavorites(QStringLiteral("Cams"));
    second.reset();
    auto third = makeView(QStringLiteral("web5"));
    EXPECT_EQ(third->favorites(),
        (QMap<QString, QVariant> {{QStringLiteral("cams"), QStringLiteral("http://lower/")}}));
}

TEST_F(BrowserViewTest, TheNavigationBarFollowsAdministratorModeAndTheHideOption)
{
    QAdminManager *admin = m_fixture.shell().admin();
    ASSERT_NE(admin, nullptr);
    auto view = makeView(QStringLiteral("web6"));
    auto *bar = view->findChild<QWidget *>(QStringLiteral("buttonsWidget"));
    // isHidden() reports the widget's own state, so a button is not counted as hidden merely
    // because the bar around it is.
    const auto shown = [&](const char *name) {
        return !view->findChild<QWidget *>(QLatin1String(name))->isHidden();
    };

    admin->enterAdministratorMode();
    // Turning the option on while in administrator mode hides nothing yet; it takes effect at the
    // logout below.
    view->toggleHidingButtonsOnLogout(true);
    EXPECT_TRUE(view->hidesButtonsOnLogout());
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(shown("configToolButton"));
    EXPECT_TRUE(shown("favoritesToolButton"));
    EXPECT_TRUE(view->findChild<QAction *>("manageBookmarksAction")->isVisible());

    admin->logOut();
    EXPECT_TRUE(bar->isHidden());

    // Clearing the option while logged out brings the bar back at once, but the configuration and
    // favourites buttons stay hidden because they depend on administrator mode itself.
    view->toggleHidingButtonsOnLogout(false);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_FALSE(shown("configToolButton"));
    EXPECT_FALSE(shown("favoritesToolButton"));
    for (const char *name : {"backToolButton", "forwardToolButton", "refreshToolButton",
             "stopToolButton", "urlLineEdit", "goToToolButton"})
        EXPECT_TRUE(shown(name)) << name;
    EXPECT_FALSE(view->findChild<QAction *>("manageBookmarksAction")->isVisible());

    // The hide option is the view's own: a new view of the group reads it.
    view->toggleHidingButtonsOnLogout(true);
    view.reset();
    auto again = makeView(QStringLiteral("web6"));
    EXPECT_TRUE(again->hidesButtonsOnLogout());
    // Nobody is logged in when this view is built, so the stored option must hide the bar from the
    // start, without a logout to trigger it.
    EXPECT_TRUE(again->findChild<QWidget *>(QStringLiteral("buttonsWidget"))->isHidden());
}
