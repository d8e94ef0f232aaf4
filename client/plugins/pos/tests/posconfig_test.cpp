// The POS text settings: stored and reread through the shell's settings, and
// the page that edits them.

#include "client/plugins/pos/kivpluginpos.h"
#include "client/plugins/pos/posconfigview.h"
#include "client/plugins/pos/videolayerposconfig.h"
#include "client/shell/settingsinterface.h"
#include "client/shell/settingsmanager.h"
#include "client/shell/viewmanager.h"
#include "client/window/kiv.h"
#include "tests/support/client/shell/promptrecorder.h"
#include "tests/support/client/shell/screenshot.h"
#include "tests/support/client/window/kivfixture.h"

#include <QComboBox>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

using namespace tolmarc::test;

namespace {

// A host with the apply signal, as the configuration windows have.
class ApplyHost : public QWidget
{
    Q_OBJECT
signals:
    void apply();
};

// Members are built in the order they are declared, so the shell exists before config, which holds
// its address. The connect in the constructor body runs after config is built; tests that need
// stored values therefore call load() themselves. Tests write through config or the page and read
// back through a second VideoLayerPosConfig.
class PosConfig : public ::testing::Test
{
protected:
    // The settings of a server connection are the writable ones.
    PosConfig() { fixture.shell().settings()->onConnected(QStringLiteral("srv")); }

    // The caller owns the returned object. A lock taken through it lasts beyond the call, so a
    // test that wants the group locked has to keep the pointer.
    std::unique_ptr<GlobalSettingsInterface> group()
    {
        return std::unique_ptr<GlobalSettingsInterface>(
            fixture.shell().settingsManager()->globalSettings(
                QStringLiteral("VideoLayerPosConfig")));
    }

    // The page works on the address of config, so an apply changes the fixture's own object and a
    // test can look at it afterwards. The host has to outlive the page, which holds because the
    // returned pointer is a local of the test.
    std::unique_ptr<QPosConfigView> openPage()
    {
        auto view = std::make_unique<QPosConfigView>(
            &fixture.shell(), &config, QHash<QString, QVariant>(), &host);
        return view;
    }

    // findChild gives null when either the object name or the widget type does not match. Callers
    // use the result directly, so renaming a widget in the page means changing the name here too.
    template <class T> T *field(QWidget *view, const char *name)
    {
        return view->findChild<T *>(QLatin1String(name));
    }

    KivFixture fixture;
    VideoLayerPosConfig config {&fixture.shell()};
    ApplyHost host;
    PromptRecorder prompts;
};

} // namespace

TEST_F(PosConfig, ANewObjectHoldsTheDefaultsAndAStoredGroupIsReread)
{
    // The defaults must not depend on a shell, so this object is built with none.
    VideoLayerPosConfig fresh(nullptr);
    EXPECT_EQ(fresh.rect(), QRectF(0.6, 0.1, 0.4, 0.8));
    EXPECT_EQ(fresh.maxLayout(), 0);
    EXPECT_EQ(fresh.transparency(), 127);
    EXPECT_EQ(fresh.fontColor(), QColor(0, 255, 0));

    config.load();
    config.setRect(QRectF(0.29, 0.5, 0.3, 0.25));
    config.setMaxLayout(2);
    config.setTransparency(10);
    config.setFontColor(Qt::cyan);
    ASSERT_TRUE(config.save());
    // A second object has no memory of the setters above, so equal values can only have come from
    // the stored group.
    VideoLayerPosConfig reread(&fixture.shell());
    reread.load();
    EXPECT_EQ(reread.rect(), QRectF(0.29, 0.5, 0.3, 0.25));
    EXPECT_EQ(reread.maxLayout(), 2);
    EXPECT_EQ(reread.transparency(), 10);
    EXPECT_EQ(reread.fontColor(), QColor(Qt::cyan));
}

TEST_F(PosConfig, AStoredTextColourThatDoesNotConvertGivesAnInvalidColour)
{
    {
        auto settings = group();
        settings->validate();
        // The lock comes before the write and commit() ends it. The scope then drops the object,
        // so the checks below go through a fresh one.
        ASSERT_TRUE(settings->lock());
        settings->setValue(QStringLiteral("fontColor"), QStringLiteral("no colour"));
        settings->commit();
    }
    // Shows that the text really was stored. Without this, a write that got lost would look like a
    // fault in the conversion.
    EXPECT_EQ(group()->value(QStringLiteral("fontColor")).toString(), QStringLiteral("no colour"));
    config.load();
    EXPECT_FALSE(config.fontColor().isValid()) << qPrintable(config.fontColor().name());
}

TEST_F(PosConfig, ThePageShowsTheStoredValuesInPercent)
{
    config.load();
    // 0.29 is chosen for its rounding: 0.29 * 100 is slightly below 29 in floating point, so a
    // page that cut off the fraction would show 28.
    config.setRect(QRectF(0.29, 0.1, 0.4, 0.8));
    config.setMaxLayout(1);
    config.setTransparency(127);
    config.setFontColor(Qt::red);
    ASSERT_TRUE(config.save());
    auto view = openPage();
    EXPECT_TRUE(host.property("applyButton").toBool());
    EXPECT_EQ(field<QSpinBox>(view.get(), "xBox")->value(), 29);
    EXPECT_EQ(field<QSpinBox>(view.get(), "yBox")->value(), 10);
    EXPECT_EQ(field<QSpinBox>(view.get(), "widthBox")->value(), 40);
    EXPECT_EQ(field<QSpinBox>(view.get(), "heightBox")->value(), 80);
    // The stored value runs the other way from the percentage: 127 of 255 is 49.8 percent opaque,
    // which leaves 50.2 and shows as 50.
    EXPECT_EQ(field<QSpinBox>(view.get(), "transparencyBox")->value(), 50);
    EXPECT_EQ(field<QComboBox>(view.get(), "layoutBox")->currentIndex(), 1);
    EXPECT_EQ(field<QComboBox>(view.get(), "colorBox")->currentText(), QStringLiteral("red"));
    EXPECT_EQ(field<QComboBox>(view.get(), "colorBox")->count(), 16);
    view->show();
    keepScreenshot(view.get(), QStringLiteral("posconfigview"));
}

TEST_F(PosConfig, LeftAndTopCapWidthAndHeight)
{
    auto view = openPage();
    QSpinBox *width = field<QSpinBox>(view.get(), "widthBox");
    QSpinBox *height = field<QSpinBox>(view.get(), "heightBox");
    // The width starts at its largest so that the cap has something to cut: with left at 70 there
    // is room for 100 - 70 = 30, and the value has to follow the maximum down.
    width->setValue(100);
    field<QSpinBox>(view.get(), "xBox")->setValue(70);
    EXPECT_EQ(width->maximum(), 30);
    EXPECT_EQ(width->value(), 30);
    field<QSpinBox>(view.get(), "yBox")->setValue(85);
    EXPECT_EQ(height->maximum(), 15);
    // The height is not set by the test and depends on what the page loaded, so just its upper
    // bound is checked.
    EXPECT_LE(height->value(), 15);
}

TEST_F(PosConfig, ApplyStoresTheFieldsAndSaysSo)
{
    auto view = openPage();
    struct Case
    {
        int transparencyPercent;
        int stored;
    };
    // Both ends and the middle of the reversed scale: 100 percent stores 0, 0 percent stores 255,
    // and 50 percent is 127.5, stored as 127.
    for (const Case &c : {Case {100, 0}, Case {0, 255}, Case {50, 127}}) {
        field<QComboBox>(view.get(), "layoutBox")->setCurrentIndex(2);
        field<QComboBox>(view.get(), "colorBox")->setCurrentIndex(2); // red
        field<QSpinBox>(view.get(), "xBox")->setValue(10);
        // 10 + 50 stays below 100, so the cap on the width does not interfere with the value
        // expected below.
        field<QSpinBox>(view.get(), "widthBox")->setValue(50);
        field<QSpinBox>(view.get(), "transparencyBox")->setValue(c.transparencyPercent);
        // The result is read straight after the signal, without running an event loop, so the page
        // has to save within the emit.
        emit host.apply();
        VideoLayerPosConfig reread(&fixture.shell());
        reread.load();
        EXPECT_EQ(reread.transparency(), c.stored) << c.transparencyPercent;
        EXPECT_EQ(reread.maxLayout(), 2);
        EXPECT_EQ(reread.fontColor(), QColor(Qt::red));
        EXPECT_DOUBLE_EQ(reread.rect().x(), 0.1);
        EXPECT_DOUBLE_EQ(reread.rect().width(), 0.5);
    }
    ASSERT_FALSE(prompts.requests().isEmpty());
    EXPECT_EQ(prompts.requests().last().title, QStringLiteral("POS"));
    EXPECT_EQ(prompts.requests().last().text, QStringLiteral("Configuration saved."));
}

TEST_F(PosConfig, ARefusedWriteSaysNotSavedAndKeepsTheValuesInMemory)
{
    auto view = openPage();
    auto other = group();
    // The lock must be held across the apply; it is what makes the page's own write fail.
    ASSERT_TRUE(other->lock()); // another object of the group holds the write lock
    field<QSpinBox>(view.get(), "xBox")->setValue(20);
    emit host.apply();
    ASSERT_EQ(prompts.requests().size(), 1);
    EXPECT_EQ(prompts.requests()[0].title, QStringLiteral("POS"));
    EXPECT_EQ(prompts.requests()[0].text, QStringLiteral("Configuration not saved."));
    // The refused value stays in the object that the page edits, while the store below still
    // yields the default 0.6.
    EXPECT_DOUBLE_EQ(config.rect().x(), 0.2);
    // Nothing was set on this object, so its commit puts no position into the group.
    other->commit();
    VideoLayerPosConfig reread(&fixture.shell());
    reread.load();
    EXPECT_DOUBLE_EQ(reread.rect().x(), 0.6);
}

TEST_F(PosConfig, AnUnknownStoredColourSelectsNothingAndApplyKeepsIt)
{
    config.load();
    config.setFontColor(QColor(1, 2, 3));
    ASSERT_TRUE(config.save());
    auto view = openPage();
    // No entry of the box has the colour 1, 2, 3. An apply with index -1 must leave the colour
    // alone instead of storing one made from a missing selection.
    EXPECT_EQ(field<QComboBox>(view.get(), "colorBox")->currentIndex(), -1);
    emit host.apply();
    VideoLayerPosConfig reread(&fixture.shell());
    reread.load();
    EXPECT_EQ(reread.fontColor(), QColor(1, 2, 3));
}

TEST_F(PosConfig, ThePlugInRegistersThePageAndTheLayerConfiguration)
{
    QKivPluginPos plugin(QStringLiteral("tolmarc"));
    ASSERT_TRUE(plugin.initialize(QString(), &fixture.shell()));
    ASSERT_NE(plugin.videoLayerConfig(), nullptr);
    ViewManagerInterface *views = fixture.shell().viewManager();
    ASSERT_TRUE(views->contains(QStringLiteral("PosConfigView")));
    ApplyHost page;
    QWidget *made = views->createView(&page, QStringLiteral("PosConfigView"), nullptr, nullptr, {});
    // The cast gives null both for no widget at all and for a widget of another class, so one
    // check covers the two.
    EXPECT_NE(qobject_cast<QPosConfigView *>(made), nullptr);
    // Unregistering has to take the page name back out of the view manager, which would otherwise
    // still offer a page of a plug-in that has gone.
    plugin.unregister();
    EXPECT_FALSE(views->contains(QStringLiteral("PosConfigView")));
}

#include "posconfig_test.moc"
