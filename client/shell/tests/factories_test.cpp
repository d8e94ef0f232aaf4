// The factory templates and the parametrised action families: flags, the
// parameter each action receives and the items each family publishes.

#include "fakeservices.h"
#include "tests/support/client/shell/fakeshell.h"

#include "client/shell/cmdline.h"
#include "client/shell/inputcontext.h"
#include "client/shell/shellfactories.h"
#include "client/shell/windowmanager.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "media/mediaappmodule.h"
#include "tests/support/appfixture.h"
#include "tests/support/client/shell/windowstandin.h"

#include <QBitArray>
#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using tolmarc::test::WindowStandIn;

// Looks at direct children and does not descend. A child that lacks the attribute adds an empty
// string, so the length of the list is the number of children.
QStringList attributes(const QDomElement &parent, const char *name)
{
    QStringList values;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        values.append(e.attribute(name));
    return values;
}

// Runs a factory's listing on a fresh element. The element is not inserted into the document, so
// one document can serve several calls without their items mixing.
QDomElement published(ActionFactoryInterface &factory, QDomDocument &document)
{
    QDomElement category = document.createElement("item");
    factory.appendItems(category);
    return category;
}

} // namespace

TEST(ShellFactories, HasFlagsNeedsEveryAskedBit)
{
    FakeShell shell;
    QActionFactory<RecordingAction> one(&shell, 1);
    QActionFactory<RecordingAction> three(&shell, 3);
    // 36 is 32 + 4, so asking for 4, 32 or 36 succeeds, while 5 (4 + 1) fails on the missing bit
    // 1.
    QViewFactory<RecordingView> view(&shell, 36);
    QKeyActionFactory<RecordingKeyAction> keys(&shell, 16);
    struct Case
    {
        std::function<bool(int)> hasFlags;
        int flags;
        bool expected;
    };
    // The factories are of different types; the lambda reduces each to one call. It keeps a
    // reference, so the factories must live as long as the cases.
    const auto of = [](auto &factory) { return [&factory](int f) { return factory.hasFlags(f); }; };
    // Asking for 0 holds for each factory, since no bit is asked for.
    const std::vector<Case> cases {{of(one), 0, true}, {of(one), 1, true}, {of(one), 2, false},
        {of(one), 3, false}, {of(three), 0, true}, {of(three), 2, true}, {of(three), 3, true},
        {of(three), 4, false}, {of(view), 0, true}, {of(view), 4, true}, {of(view), 32, true},
        {of(view), 36, true}, {of(view), 5, false}, {of(keys), 0, true}, {of(keys), 16, true},
        {of(keys), 1, false}};
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].hasFlags(cases[i].flags), cases[i].expected) << "case " << i;
    // A factory for a single action has no list to publish, unlike the families in the next test.
    EXPECT_FALSE(one.hasItems());
}

TEST(ShellFactories, ParametrisedFamiliesHandTheirParameterToTheAction)
{
    FakeShell shell;
    // Declared before the cases and parent of the actions made below, which it deletes when the
    // test ends.
    QObject parent;
    struct Case
    {
        std::unique_ptr<ActionFactoryInterface> factory;
        QString name;
        QString parameter;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<QPtzMoveActionFactory<RecordingAction>>(&shell, 3),
        "PtzMove.left", "left"});
    cases.push_back({std::make_unique<QPtzMoveActionFactory<RecordingAction>>(&shell, 3),
        "PtzMove.sideways", "sideways"}); // the action decides
    // The cut is at the first dot: "PtzPreset.save.7" gives "save.7", with the second dot left for
    // the action to interpret.
    cases.push_back({std::make_unique<QPtzPresetActionsFactory<RecordingAction>>(&shell, 3),
        "PtzPreset.save.7", "save.7"});
    cases.push_back({std::make_unique<QArchiveActionFactory<RecordingAction>>(&shell, 3),
        "ArchiveAction.play_back", "play_back"});
    // Window and output names reach the action whole, because the text before the first dot is
    // part of the name they refer to.
    cases.push_back({std::make_unique<QWindowShowActionFactory<RecordingAction>>(&shell, 3),
        "window.n1", "window.n1"});
    cases.push_back({std::make_unique<QOutputActionFactory<RecordingAction>>(&shell, 1),
        "output.output..live..0..dvr1..2", "output.output..live..0..dvr1..2"});
    for (const Case &c : cases) {
        QAction *action = c.factory->create(&parent, c.name, {});
        ASSERT_NE(action, nullptr) << qPrintable(c.name);
        // The cast holds because all the factories above are instantiated with RecordingAction.
        EXPECT_EQ(static_cast<RecordingAction *>(action)->parameter, c.parameter);
        EXPECT_EQ(action->parent(), &parent);
        EXPECT_TRUE(c.factory->hasItems());
    }
}

TEST(ShellFactories, VirtualKeysMapTheirNamesToKeyCodes)
{
    FakeShell shell;
    QKeyActionFactory<RecordingKeyAction> keys(&shell, 16);
    QObject parent;
    auto *enter = static_cast<RecordingKeyAction *>(keys.create(&parent, "VirtualKey.Enter", {}));
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->keyName, "Enter");
    // This is Qt::Key_Enter, the keypad key, and not Qt::Key_Return, which is 0x01000004. It
    // produces no text.
    EXPECT_EQ(enter->keyCode, 0x01000005);
    EXPECT_EQ(enter->keyText, "");
    auto *seven = static_cast<RecordingKeyAction *>(keys.create(&parent, "VirtualKey.7", {}));
    ASSERT_NE(seven, nullptr);
    // 0x37 is both the character '7' and Qt::Key_7, so a digit has a text as well as a code.
    EXPECT_EQ(seven->keyCode, 0x37);
    EXPECT_EQ(seven->keyText, "7");
    // Here an unknown name is refused by the factory itself, whereas PtzMove passes "sideways" on
    // to its action.
    EXPECT_EQ(keys.create(&parent, "VirtualKey.Space", {}), nullptr);

    QDomDocument document;
    const QDomElement items = published(keys, document);
    EXPECT_EQ(attributes(items, "text"),
        (QStringList {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Del", "Enter", "Esc"}));
    EXPECT_EQ(items.firstChildElement().attribute("object"), "VirtualKey.0");
    EXPECT_EQ(items.firstChildElement().attribute("icon"), "keyboard");
}

TEST(ShellFactories, FixedListsAndPresetsPublishTheirItemsInOrder)
{
    QCmdLine options;
    // The value arrives as the text "3" and has to be converted before it can serve as a count.
    options.parseArguments({"TolmarcConfig", "-presets", "3"});
    FakeShell shell;
    shell.options = &options;
    QDomDocument document;

    QPtzPresetActionsFactory<RecordingAction> presets(&shell, 3);
    // An assert, since the lists below make sense only for three presets.
    ASSERT_EQ(presets.count(), 3) << qPrintable(options.value("presets").toString());
    const QDomElement items = published(presets, document);
    // All the recall items come first and then all the save items, both numbered from 0, so three
    // presets give six items ending in save.2.
    EXPECT_EQ(attributes(items, "object"),
        (QStringList {"PtzPreset.recall.0", "PtzPreset.recall.1", "PtzPreset.recall.2",
            "PtzPreset.save.0", "PtzPreset.save.1", "PtzPreset.save.2"}));
    EXPECT_EQ(items.firstChildElement().attribute("text"), "Recall preset 0");
    EXPECT_EQ(items.lastChildElement().attribute("icon"), "preset_save.2");

    // A shell without an option table: the factory falls back to 10 presets.
    FakeShell defaults;
    EXPECT_EQ(QPtzPresetActionsFactory<RecordingAction>(&defaults, 3).count(), 10);

    QPtzSpeedActionFactory<RecordingAction> speed(&shell, 3);
    const QDomElement speeds = published(speed, document);
    EXPECT_EQ(attributes(speeds, "object"),
        (QStringList {"PtzSpeed.slow", "PtzSpeed.normal", "PtzSpeed.fast"}));
    EXPECT_EQ(
        attributes(speeds, "icon"), (QStringList {"speed_slow", "speed_normal", "speed_fast"}));
    EXPECT_EQ(attributes(speeds, "text"), (QStringList {"Slow", "Normal", "Fast"}));
    QPtzIrisActionFactory<RecordingAction> iris(&shell, 3);
    EXPECT_EQ(
        attributes(published(iris, document), "text"), (QStringList {"Open iris", "Close iris"}));
}

TEST(ShellFactories, WindowAndInputContextListingsFollowTheirServices)
{
    FakeShell shell;
    QWindowManager windows(shell);
    QInputDeviceContext input;
    shell.windowService = &windows;
    shell.inputService = &input;
    WindowStandIn first("Monitor 1"), second("Monitor 2"), toolbox("Toolbox");
    // Added in the order n2, n1 on purpose: both listings below must come out as n1, n2.
    windows.addWindow("window.n2", {}, &second);
    windows.addWindow("window.n1", {}, &first);
    // A managed window as well, yet neither listing shows it.
    windows.addWindow("Toolbox", {}, &toolbox);
    QDomDocument document;

    QWindowCurrActionFactory<RecordingAction> current(&shell, 3);
    const QDomElement currents = published(current, document);
    // The "current." prefix keeps activating a window apart from showing it, whose action goes by
    // the bare window name.
    EXPECT_EQ(
        attributes(currents, "object"), (QStringList {"current.window.n1", "current.window.n2"}));
    EXPECT_EQ(attributes(currents, "text"),
        (QStringList {"Activate \"Monitor 1\"", "Activate \"Monitor 2\""}));
    EXPECT_EQ(attributes(currents, "icon"), (QStringList {"monitor", "monitor"}));
    QWindowShowActionFactory<RecordingAction> show(&shell, 3);
    const QDomElement shows = published(show, document);
    EXPECT_EQ(attributes(shows, "object"), (QStringList {"window.n1", "window.n2"}));
    EXPECT_EQ(attributes(shows, "text").first(), "Show \"Monitor 1\"");

    // Not a template over a recording action: this factory is tied to its own action type, so just
    // the listing is checked.
    QInputDeviceContextChangeActionFactory contexts(&shell, 3);
    const QDomElement items = published(contexts, document);
    EXPECT_EQ(attributes(items, "object"),
        (QStringList {"InputDeviceContextChangeAction.ptz", "InputDeviceContextChangeAction.view",
            "InputDeviceContextChangeAction.zoom"}));
    EXPECT_EQ(attributes(items, "text"), (QStringList {"PTZ", "View", "Zoom"}));
    EXPECT_EQ(attributes(items, "icon"), (QStringList {"ptz", "view", "zoom"}));

    // Without the services nothing is published.
    FakeShell bare;
    // A missing service must lead to an empty listing and not to a crash, since factories can be
    // asked before or without it.
    QWindowShowActionFactory<RecordingAction> none(&bare, 3);
    EXPECT_FALSE(published(none, document).hasChildNodes());
    QQuickAccessActionFactory<RecordingAction> quick(&bare, 1);
    EXPECT_FALSE(published(quick, document).hasChildNodes());
}

TEST(ShellFactories, ChannelFamiliesListTheDevicesChannelsOfTheirKind)
{
    // The channel families read devices from the application object, so this test builds a real
    // one with the media module in place of a fake.
    tolmarc::test::AppFixture fixture {{qMediaAppModule()}};
    QApp &app = fixture.build();
    FakeShell shell;
    shell.appObject = &app;
    QDomDocument document;

    // Without channels the audio folder still comes.
    QAudioGroupActionFactory<RecordingAction> audio(&shell, 3);
    QDomElement folder = published(audio, document).firstChildElement();
    ASSERT_FALSE(folder.isNull());
    EXPECT_EQ(folder.attribute("object"), "audioGroup");
    EXPECT_EQ(folder.attribute("text"), "Audio channels");
    EXPECT_EQ(folder.attribute("icon"), "folder");
    EXPECT_FALSE(folder.hasChildNodes());
    QInputActionFactory<RecordingAction> inputs(&shell, 1);
    EXPECT_FALSE(published(inputs, document).hasChildNodes());

    QIfHolder<IfDeviceInfo> device;
    // slot() gives the manager a place to store the device pointer, which the holder then owns a
    // reference through; the assert guards the uses that follow.
    ASSERT_TRUE(app.deviceManager()->device("dvr1", device.slot()));
    device->setName("First");
    // Three channels with just number 2 present, so a listing that ignored the mask would show two
    // more items.
    QBitArray bits(3);
    bits.setBit(2);
    // The kind also goes into the channel name, so "input two" under outputs would give a mix-up
    // away.
    for (const QString kind : {"input", "output"}) {
        for (int selector : {1, 2, 3})
            device->setMask(kind, bits, selector, -1);
        device->setChannelName(kind, 2, kind + " two");
    }
    device->setActive(true);

    // The same factory listed nothing before the device existed, so items are gathered at each
    // call and not when the factory is made.
    const QDomElement inputItems = published(inputs, document);
    ASSERT_EQ(attributes(inputItems, "text"), (QStringList {"First"})); // the device heading
    // Two levels: the device heading is the child of the category, and its channels are the
    // children of the heading.
    EXPECT_EQ(attributes(inputItems.firstChildElement(), "text"), (QStringList {"input two"}));
    QOutputActionFactory<RecordingAction> outputs(&shell, 1);
    const QDomElement outputItems = published(outputs, document);
    ASSERT_EQ(attributes(outputItems, "text"), (QStringList {"First"}));
    EXPECT_EQ(attributes(outputItems.firstChildElement(), "text"), (QStringList {"output two"}));
    // The device has inputs and outputs but no audio channels, so the folder is still there and
    // still empty.
    EXPECT_FALSE(published(audio, document).firstChildElement().hasChildNodes());
}
