// The camera page in the configuration host, against the channel's
// simulator: three tabs under the host's Apply button, each tab applied on
// its own (the third through a stand-in of the local recording view), the
// tab chosen last remembered for the next page, the notice when no local
// recording view exists, and an empty page while the video servers' plug-in
// hides camera configuration.

#include "client/plugins/pelk/pelkcameraconfigurationview.h"
#include "client/plugins/pelk/pelkcameraconfigurationview1.h"
#include "client/plugins/pelk/pelkcameraconfigurationview2.h"
#include "client/plugins/pelk/tests/pelkfixture.h"
#include "client/shell/plugininterface.h"
#include "client/shell/shellfactories.h"
#include "client/window/configurationview.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/servermanagerstub.h"
#include "tests/support/waitfor.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace tolmarc::test;

namespace {

using Tabs = QPelkCameraConfigurationView;
const QString kViewName = QStringLiteral("PelkCameraConfig.") + kChannelPath;

// The local recording view's stand-in: counts its applications.
int g_localApplied = 0;
QStringList g_localNames;

// Registered in place of the local recording view. Its constructor takes the arguments that the
// generic view factory is instantiated with, and its applyChanges() slot leaves a count as the
// only trace of an Apply.
class LocalRecordingStandIn : public QWidget
{
    Q_OBJECT

public:
    LocalRecordingStandIn(KivInterface *, const QString &name, LocalSettingsInterface *local,
        GlobalSettingsInterface *global, const QHash<QString, QVariant> &, QWidget *parent)
        : QWidget(parent)
    {
        delete local;
        delete global;
        g_localNames << name;
    }

public slots:
    void applyChanges() { ++g_localApplied; }
};

// The settings of the first test fit inside these limits: frame rate 10 equals primaryMaxFps, bit
// rate 50 lies between 1 and 100, and codec 0 and resolution 0 are the first entries of their
// lists.
const char kCapabilities[] = R"({"isContrast": true, "isCodec": true, "codecs": ["MPEG4"],
    "primaryMaxFps": 10, "isPrimaryFrameRate": true, "primaryResolutions": ["800x600"],
    "isPrimaryResolution": true, "minBitrate": 1, "maxBitrate": 100})";

class CameraTabs : public PelkFixture
{
protected:
    CameraTabs()
    {
        // The remembered tab is static, so without this reset a tab chosen in one test would be
        // the opening tab of the next.
        Tabs::setRememberedTab(0);
        g_localApplied = 0;
        g_localNames.clear();
    }
    // Reset again on the way out, for tests in the same process that do not use this fixture.
    ~CameraTabs() override { Tabs::setRememberedTab(0); }

    void registerLocalRecording()
    {
        shell()->viewManager()->registerView(QStringLiteral("ArchiveCameraConfigView"), QString(),
            QString(), QString(), new QGenericViewFactory<LocalRecordingStandIn>(shell(), 0));
    }
    // The host is shown and not just created: children of a hidden window get no show event, and
    // the video channel tab starts its reading on its first showing.
    std::unique_ptr<QConfigurationView> host()
    {
        auto view = std::make_unique<QConfigurationView>(
            services(), QStringLiteral("ConfigView"), nullptr, nullptr, QVariantHash(), nullptr);
        view->resize(1200, 900);
        view->show();
        return view;
    }
    // Null when the host's current page is not a camera page. The pointer does not pass ownership
    // to the caller.
    Tabs *page(QConfigurationView &host)
    {
        host.setConfigurationWidget(kViewName);
        return qobject_cast<Tabs *>(host.page());
    }
    // Clicks the host's real button, so the way from the host to the page is tested along with the
    // page.
    void clickApply(QConfigurationView &host)
    {
        host.findChild<QPushButton *>(QStringLiteral("configApplyButton"))->click();
    }
};

} // namespace

TEST_F(CameraTabs, ThreeTabsUnderTheHostsApplyEachAppliedOnItsOwn)
{
    ASSERT_TRUE(startPeer({"--capabilities", kCapabilities, "--settings",
        R"({"enabled": true, "name": "Gate", "contrast": 6000, "primaryFrameRate0": 10,
            "primaryResolution": 0, "codec": 0, "bitRate": 50})"}));
    ASSERT_TRUE(m_peer->serveChannel());
    registerLocalRecording();
    std::unique_ptr<QConfigurationView> configuration = host();
    Tabs *tabs = page(*configuration);
    ASSERT_NE(tabs, nullptr);
    QTabWidget *widget = tabs->findChild<QTabWidget *>("tabWidget");
    ASSERT_EQ(widget->count(), 3);
    EXPECT_EQ(widget->tabText(0), "Client transmission settings");
    EXPECT_EQ(widget->tabText(1), "Video channel settings");
    EXPECT_EQ(widget->tabText(2), "Local recording");
    EXPECT_TRUE(configuration->isApplyButtonVisible());
    EXPECT_EQ(g_localNames, QStringList {"ArchiveCameraConfigView." + kChannelPath});
    EXPECT_EQ(widget->currentIndex(), 0);
    // The tallest of the three tabs decides the page's minimum height: hints of 300, 500 and 200
    // would give 500.
    EXPECT_EQ(tabs->minimumHeight(),
        std::max({tabs->findChild<QPelkCameraConfigurationView1 *>(QStringLiteral("view1"))
                      ->sizeHint()
                      .height(),
            tabs->findChild<QPelkCameraConfigurationView2 *>(QStringLiteral("view2"))
                ->sizeHint()
                .height(),
            tabs->localRecording()->sizeHint().height()}));
    // The second tab has not been shown yet, so its capabilities must not have been requested.
    EXPECT_EQ(m_peer->count("did PelkGetVideoChannelInfo"), 0);

    // Tab 0: the transmission settings.
    clickApply(*configuration);
    // The simulator answers in its own time. The expected line is awaited first, because a count
    // of zero for the other request would prove little before it.
    ASSERT_TRUE(m_peer->waitForCount("did PelkSetCameraInfo 1", 1));
    EXPECT_EQ(m_peer->count("did PelkSetVideoChannelSettings"), 0);
    EXPECT_EQ(g_localApplied, 0);

    // Tab 1, first shown: read, then applied.
    widget->setCurrentIndex(1);
    // The reading may still be running when the tab changes, and Apply does nothing on a form that
    // has not been read, so the test waits up to five seconds here.
    ASSERT_TRUE(waitFor(
        [&] {
            return tabs->findChild<QPelkCameraConfigurationView2 *>(QStringLiteral("view2"))
                ->isRead();
        },
        5000))
        << messages().join(" | ").toStdString();
    EXPECT_TRUE(m_peer->waitForCount("did PelkGetVideoChannelSettings 1", 1));
    tabs->show();
    // Lets pending events, such as layout and painting, run before the picture is taken.
    QTest::qWait(0);
    keepScreenshot(configuration.get(), "pelk_video_channel_settings");
    clickApply(*configuration);
    ASSERT_TRUE(m_peer->waitForCount("did PelkSetVideoChannelSettings 1", 1));
    // Still 1 from the first tab: applying the second tab must not send the transmission settings
    // again.
    EXPECT_EQ(m_peer->count("did PelkSetCameraInfo"), 1);

    // Tab 2: only the local recording view.
    widget->setCurrentIndex(2);
    clickApply(*configuration);
    EXPECT_EQ(g_localApplied, 1);
    EXPECT_EQ(m_peer->count("did PelkSetCameraInfo"), 1);
    EXPECT_EQ(m_peer->count("did PelkSetVideoChannelSettings"), 1);
    EXPECT_TRUE(prompts.requests().isEmpty()) << messages().join(" | ").toStdString();
}

// Neither a simulator nor a local recording view is set up. The page has its third tab all the
// same, holding the notice, so index 2 can be chosen.
TEST_F(CameraTabs, TheNextPageOpensOnTheTabChosenLast)
{
    std::unique_ptr<QConfigurationView> configuration = host();
    Tabs *first = page(*configuration);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->findChild<QTabWidget *>("tabWidget")->currentIndex(), 0);
    first->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(2);
    EXPECT_EQ(Tabs::rememberedTab(), 2);
    // Opened while the first page still exists, so the choice must be stored when the tab changes
    // and not when a page is destroyed.
    std::unique_ptr<Tabs> second = open<Tabs>(kViewName);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->findChild<QTabWidget *>("tabWidget")->currentIndex(), 2);
}

TEST_F(CameraTabs, WithoutALocalRecordingViewTheThirdTabSaysSoAndApplyingDoesNothing)
{
    std::unique_ptr<QConfigurationView> configuration = host();
    Tabs *tabs = page(*configuration);
    ASSERT_NE(tabs, nullptr);
    // localRecording() returns the notice label when no view could be made, and the cast tells the
    // two cases apart.
    auto *label = qobject_cast<QLabel *>(tabs->localRecording());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::RichText);
    EXPECT_TRUE(label->text().contains("<h2")) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains("Local recording is not available"));
    tabs->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(2);
    clickApply(*configuration);
    EXPECT_EQ(g_localApplied, 0);
    EXPECT_TRUE(prompts.requests().isEmpty()) << messages().join(" | ").toStdString();
}

TEST_F(CameraTabs, WhileTheServerManagerHidesCameraConfigurationThePageIsEmpty)
{
    ASSERT_TRUE(startPeer());
    ASSERT_TRUE(m_peer->serveChannel());
    registerLocalRecording();
    // The stub starts out hiding camera configuration. It is added before the page is built, and
    // is found again below under the name "ServerManager".
    ASSERT_TRUE(shell()->pluginManager()->add(new ServerManagerStub(true)));
    std::unique_ptr<QConfigurationView> configuration = host();
    Tabs *tabs = page(*configuration);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->findChild<QTabWidget *>("tabWidget")->count(), 0);
    EXPECT_FALSE(configuration->isApplyButtonVisible());
    // With the button hidden there is nothing to click, so the signal is emitted directly to show
    // that an Apply that still arrives has no effect.
    emit configuration->apply();
    EXPECT_EQ(g_localApplied, 0);
    // Only the transmission view's reading at construction went out.
    EXPECT_TRUE(m_peer->waitForCount("did PelkGetCameraInfo 1", 1));
    // The bare prefix counts commands of every kind, so a total of 1 leaves room for nothing
    // besides the reading awaited above.
    EXPECT_EQ(m_peer->count("did "), 1);
    EXPECT_EQ(m_peer->count("did PelkSetCameraInfo"), 0);

    // Answering false: the tabs.
    qobject_cast<ServerManagerStub *>(shell()->pluginManager()->object("ServerManager"))->hidden
        = false;
    // The page is set again because the changed answer has to be picked up by a new setup of the
    // page.
    Tabs *shownTabs = page(*configuration);
    ASSERT_NE(shownTabs, nullptr);
    EXPECT_EQ(shownTabs->findChild<QTabWidget *>("tabWidget")->count(), 3);
    EXPECT_TRUE(configuration->isApplyButtonVisible());
}

#include "cameratabs_test.moc"
