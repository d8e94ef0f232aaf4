// The camera pages' live preview: the single-camera view "video" of the
// channel, made through the view manager inside the page, with its info line
// on the transmission page and off on the channel settings page, no context
// menu, the page's size, and its stream changed only when the user picks one.
// Under an X server of its own: the view draws with OpenGL.

#include "client/plugins/pelk/pelkcameraconfigurationview1.h"
#include "client/plugins/pelk/pelkcameraconfigurationview2.h"
#include "client/plugins/pelk/tests/pelkfixture.h"
#include "client/video/videochannelview.h"
#include "client/video/videokivmodule.h"
#include "client/window/kivmodule.h"
#include "tests/support/client/shell/screenshot.h"

#include <QComboBox>
#include <QTest>

using namespace tolmarc::test;

namespace {

class Preview : public PelkFixture
{
protected:
    Preview()
        : PelkFixture(true, {qVideoKivModule()})
    { }
};

} // namespace

TEST_F(Preview, TheTransmissionPageShowsTheChannelsVideoViewWithItsInfoLine)
{
    std::unique_ptr<QPelkCameraConfigurationView1> page
        = open<QPelkCameraConfigurationView1>(QStringLiteral("PelkCameraConfig1.") + kChannelPath);
    ASSERT_NE(page, nullptr);
    auto *preview = qobject_cast<QVideoChannelView *>(page->preview());
    ASSERT_NE(preview, nullptr);
    QWidget *frame = page->findChild<QWidget *>(QStringLiteral("videoWidget"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(preview->parentWidget(), frame);
    EXPECT_TRUE(preview->showInfo());
    EXPECT_EQ(preview->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(preview->size(), frame->size());

    // "Stream 3" shown in the box; the view's own stream only on a choice.
    auto *streams = page->findChild<QComboBox *>(QStringLiteral("streamBox"));
    ASSERT_NE(streams, nullptr);
    EXPECT_EQ(streams->currentIndex(), 2);
    const int before = preview->stream();
    streams->setCurrentIndex(0); // not a user's choice
    EXPECT_EQ(preview->stream(), before);
    emit streams->activated(1);
    EXPECT_EQ(preview->stream(), 1);
    emit streams->activated(0);
    EXPECT_EQ(preview->stream(), 0);

    page->insertPreset(1, QStringLiteral("Gate"));
    page->insertPreset(4, QStringLiteral("Yard"));
    page->resize(1100, 640);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    keepScreenshot(page.get(), "pelk_transmission_settings");
}

TEST_F(Preview, TheChannelSettingsPageShowsItWithoutTheInfoLine)
{
    std::unique_ptr<QPelkCameraConfigurationView2> page
        = open<QPelkCameraConfigurationView2>(QStringLiteral("PelkCameraConfig2.") + kChannelPath);
    ASSERT_NE(page, nullptr);
    auto *preview = qobject_cast<QVideoChannelView *>(page->preview());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->parentWidget(), page->findChild<QWidget *>(QStringLiteral("video")));
    EXPECT_FALSE(preview->showInfo());
    EXPECT_EQ(preview->contextMenuPolicy(), Qt::NoContextMenu);
}
