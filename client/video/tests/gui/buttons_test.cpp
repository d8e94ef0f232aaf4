// Video buttons without OpenGL: the state machine on synthesised mouse
// events, the release that a disable on another thread posts to the GUI
// thread, and action buttons triggering and toggling their actions.

#include "client/shell/actionmanager.h"
#include "client/video/actionvideobutton.h"
#include "client/video/videobutton.h"
#include "client/window/kiv.h"
#include "core/ifapp.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/window/kivfixture.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QToolTip>

#include <gtest/gtest.h>

#include <thread>

using namespace tolmarc::test;

namespace {

// Keeps the order of the notices in log and, for releases, whether they arrived on the GUI thread,
// so onGui has as many entries as there were releases.
class Recorder : public QVideoButtonObserver
{
public:
    void pressed(QVideoButton *) override { log.append(QStringLiteral("pressed")); }
    void released(QVideoButton *) override
    {
        log.append(QStringLiteral("released"));
        onGui.append(QThread::currentThread() == QCoreApplication::instance()->thread());
    }
    QStringList log;
    QList<bool> onGui;
};

// Sends one mouse event straight to the button, without a window, and returns whether the button
// consumed it. A release carries no held buttons, as Qt reports the state after the event.
bool send(
    QVideoButton &button, QEvent::Type type, QPoint point, Qt::MouseButton which = Qt::LeftButton)
{
    QMouseEvent event(type, point, which,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(which),
        Qt::NoModifier);
    return button.event(&event);
}

// Chosen for a 40 x 40 button at (10, 10), which spans 10 to 49 in both directions: (20, 20) is on
// it, (200, 200) is not.
const QPoint kIn(20, 20);
const QPoint kOut(200, 200);

// One mouse event and the value event() is expected to return for it.
struct Step
{
    QEvent::Type type;
    QPoint point;
    Qt::MouseButton button;
    bool consumed;
};

// A sequence of events sent to a fresh button, and the complete list of notices its observer
// should have received at the end.
struct Case
{
    const char *name;
    bool enabled;
    QVector<Step> steps;
    QStringList log;
};

// Table of event sequences. The return values are checked step by step, while the notices are
// checked together at the end, as they arrive through the event loop.
TEST(VideoButton, StateMachineFollowsTheMouse)
{
    const auto press = QEvent::MouseButtonPress;
    const auto release = QEvent::MouseButtonRelease;
    const auto move = QEvent::MouseMove;
    const auto dbl = QEvent::MouseButtonDblClick;
    const Case cases[] = {
        {"press and release inside", true,
            {{press, kIn, Qt::LeftButton, true}, {release, kIn, Qt::LeftButton, true}},
            {"pressed", "released"}},
        {"release outside ends the press unconsumed", true,
            {{press, kIn, Qt::LeftButton, true}, {release, kOut, Qt::LeftButton, false}},
            {"pressed", "released"}},
        {"release without press", true, {{release, kIn, Qt::LeftButton, false}}, {}},
        {"right button", true, {{press, kIn, Qt::RightButton, false}}, {}},
        {"press outside", true, {{press, kOut, Qt::LeftButton, false}}, {}},
        {"double click swallowed on the button only", true,
            {{dbl, kIn, Qt::LeftButton, true}, {dbl, kOut, Qt::LeftButton, false}}, {}},
        {"hover in and out", true,
            {{move, kIn, Qt::NoButton, true}, {move, kOut, Qt::NoButton, false}}, {}},
        {"never enabled consumes nothing", false,
            {{press, kIn, Qt::LeftButton, false}, {move, kIn, Qt::NoButton, false},
                {dbl, kIn, Qt::LeftButton, false}, {release, kIn, Qt::LeftButton, false}},
            {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder observer;
        // The button reads the time through this pointer, so the test decides how much time
        // passes; here it stands still.
        qint64 clock = 0;
        QVideoButton button(&observer, 1, QSize(40, 40), &clock, nullptr);
        button.setPosition(QPoint(10, 10));
        button.setEnabled(c.enabled);
        for (const Step &step : c.steps)
            EXPECT_EQ(send(button, step.type, step.point, step.button), step.consumed);
        // The observer hears of it from the event loop, never at once.
        EXPECT_TRUE(observer.log.isEmpty());
        QCoreApplication::processEvents();
        EXPECT_EQ(observer.log, c.log);
        // Holds after the release outside too: it is not consumed, but it ends the press just the
        // same.
        EXPECT_FALSE(button.isPressed());
    }
}

// Walks one button through disabled, enabled, hovered, pressed and disabled again, moving the
// clock on by 100 after each change before reading the opacity: 0.4, 0.8, 1.0 and back to 0.
TEST(VideoButton, OpacityAndRectangleFollowTheState)
{
    Recorder observer;
    qint64 clock = 0;
    QVideoButton button(&observer, 1, QSize(40, 40), &clock, nullptr);
    button.setPosition(QPoint(10, 10));
    EXPECT_EQ(button.currentOpacity(), 0.0);
    button.setEnabled(true);
    clock = 100;
    EXPECT_DOUBLE_EQ(button.currentOpacity(), 0.4);
    send(button, QEvent::MouseMove, kIn, Qt::NoButton);
    EXPECT_TRUE(button.isHovered());
    clock = 200;
    EXPECT_DOUBLE_EQ(button.currentOpacity(), 0.8);
    send(button, QEvent::MouseButtonPress, kIn);
    clock = 300;
    EXPECT_DOUBLE_EQ(button.currentOpacity(), 1.0);
    // A pressed button is drawn 2 pixels larger on each side: the corner goes from 10 to 8 and the
    // size from 40 to 40 + 2 * 2 = 44.
    EXPECT_EQ(button.currentRect(), QRectF(8, 8, 44, 44));
    // Disabling has to end the hover and the press together, though no mouse event says so; the
    // rectangle below is back to its normal size.
    button.setEnabled(false);
    EXPECT_FALSE(button.isHovered());
    clock = 400;
    EXPECT_EQ(button.currentOpacity(), 0.0);
    EXPECT_EQ(button.currentRect(), QRectF(10, 10, 40, 40));
}

TEST(VideoButton, ToolTipsShowMarkupInNamesAsPlainText)
{
    Recorder observer;
    qint64 clock = 0;
    QVideoButton button(&observer, 1, QSize(40, 40), &clock, nullptr);
    button.setPosition(QPoint(10, 10));
    button.setEnabled(true);
    // Holds a tag, an ampersand and an image element. Qt tool tips detect rich text by themselves,
    // so an unescaped name would be rendered as markup.
    const QString name = QStringLiteral("<b>Gate</b> & <img src=x> 1");
    button.setToolTip(name);
    send(button, QEvent::MouseMove, kIn, Qt::NoButton);
    ASSERT_TRUE(QToolTip::isVisible());
    // What the tip shows, read as the rich text the label renders.
    QTextDocument shown;
    // Parsing the tip as HTML gives the name back only if its special characters were escaped; a
    // raw <b> would vanish from the plain text.
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), name);
    // Leaving hides the tip after the label's short delay.
    send(button, QEvent::MouseMove, kOut, Qt::NoButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
}

// Disabling a held button must give the observer exactly one release, on the GUI thread, whichever
// thread disables it. The last part covers a button deleted while its notices are still queued.
TEST(VideoButton, DisablingAPressedButtonReleasesItOnceOnTheGuiThread)
{
    int argc = 1;
    char name[] = "buttons";
    char *argv[] = {name};
    // Made only if no application exists yet. QCoreApplication keeps references to argc and argv,
    // so they are declared before it and outlive it.
    std::unique_ptr<QCoreApplication> own;
    if (!QCoreApplication::instance())
        own = std::make_unique<QCoreApplication>(argc, argv);

    for (bool fromVideoThread : {false, true}) {
        SCOPED_TRACE(fromVideoThread ? "video thread" : "GUI thread");
        Recorder observer;
        qint64 clock = 0;
        QVideoButton button(&observer, 1, QSize(40, 40), &clock, nullptr);
        button.setPosition(QPoint(10, 10));
        button.setEnabled(true);
        ASSERT_TRUE(send(button, QEvent::MouseButtonPress, kIn));
        // Delivers the press first, so that whatever is added to the log afterwards comes from the
        // disabling.
        QCoreApplication::processEvents();
        if (fromVideoThread) {
            std::thread video([&] { button.setEnabled(false); });
            video.join();
            // Not yet: it waits for the GUI thread's event loop.
            EXPECT_EQ(observer.log, QStringList {"pressed"});
            QElapsedTimer timer;
            timer.start();
            // Waits for the posted release, for at most 5 seconds, so that a lost one fails the
            // comparison below instead of hanging the test.
            while (observer.log.size() < 2 && timer.elapsed() < 5000)
                QCoreApplication::processEvents();
        } else {
            button.setEnabled(false);
        }
        // A second disable, on a button already released, must not add another release.
        button.setEnabled(false);
        QCoreApplication::processEvents();
        EXPECT_EQ(observer.log, (QStringList {"pressed", "released"}));
        EXPECT_EQ(observer.onGui, QList<bool> {true});
        // The press ended with the disabling, so the real mouse release that follows finds nothing
        // to end and is not consumed.
        EXPECT_FALSE(send(button, QEvent::MouseButtonRelease, kIn));
    }

    // A press and a release posted for a button deleted before they ran are
    // dropped.
    Recorder observer;
    qint64 clock = 0;
    auto button = std::make_unique<QVideoButton>(&observer, 1, QSize(40, 40), &clock, nullptr);
    button->setEnabled(true);
    // The event loop is not run after this press, so its notice is still waiting when the button
    // is disabled.
    ASSERT_TRUE(send(*button, QEvent::MouseButtonPress, QPoint(5, 5)));
    std::thread video([&] { button->setEnabled(false); });
    video.join();
    // Destroyed with the press and the release both queued. The observer is still alive, so any
    // notice that got through would show in its log.
    button.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(observer.log.isEmpty()) << "the press went with the button too";
}

// Makes actions with a fixed text, whatever name they are created under. The markup characters in
// it show whether the button passes the text on unchanged.
class ToggleFactory : public ActionFactoryInterface
{
public:
    explicit ToggleFactory(bool checkable)
        : m_checkable(checkable)
    { }
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &, const QHash<QString, QVariant> &) override
    {
        auto *action = new QAction(QStringLiteral("<b>Next</b> & more"), parent);
        action->setCheckable(m_checkable);
        return action;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    bool m_checkable;
};

// Covers three kinds of button: a plain action runs once per press, a checkable one is checked
// while the button is held, and an id without a factory leaves the button without an action.
TEST(ActionVideoButton, TriggersTogglesOrStaysInert)
{
    KivFixture fixture;
    ActionManagerInterface *actions = fixture.shell().actionManager();
    ASSERT_TRUE(actions->registerAction("PlainThing", "", "Plain", "", new ToggleFactory(false)));
    ASSERT_TRUE(actions->registerAction("CheckThing", "", "Check", "", new ToggleFactory(true)));
    qint64 clock = 0;

    QActionVideoButton plain(fixture.services(), QStringLiteral("PlainThing"));
    ASSERT_TRUE(plain.hasAction());
    EXPECT_EQ(plain.text(), QStringLiteral("<b>Next</b> & more"));
    EXPECT_EQ(plain.button()->toolTip(), plain.text());
    plain.attach(nullptr, &clock, nullptr);
    plain.setGeometry(QPoint(0, 0), QSize(30, 30));
    plain.setEnabled(true);
    int triggered = 0;
    QObject::connect(plain.action(), &QAction::triggered, [&] { ++triggered; });
    // In round i the count is still i right after the press, i + 1 once the event loop has run,
    // and unchanged after the release, so the press and not the release triggers the action.
    for (int i = 0; i < 2; ++i) {
        QMouseEvent press(
            QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(
            QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        EXPECT_TRUE(plain.event(&press));
        EXPECT_EQ(triggered, i) << "the action runs from the event loop";
        QCoreApplication::processEvents();
        EXPECT_EQ(triggered, i + 1);
        EXPECT_TRUE(plain.event(&release));
        QCoreApplication::processEvents();
        EXPECT_EQ(triggered, i + 1);
    }

    QActionVideoButton check(fixture.services(), QStringLiteral("CheckThing"));
    check.attach(nullptr, &clock, nullptr);
    check.setStyle(2);
    check.setGeometry(QPoint(0, 0), QSize(30, 30));
    // The geometry is that of one cell; style 2 makes the button three cells wide, 3 * 30 = 90.
    // The press at x = 80 below therefore lies in its third cell.
    EXPECT_EQ(check.button()->rect(), QRect(0, 0, 90, 30));
    check.setEnabled(true);
    QMouseEvent press(
        QEvent::MouseButtonPress, QPoint(80, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(
        QEvent::MouseButtonRelease, QPoint(80, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_TRUE(check.event(&press));
    QCoreApplication::processEvents();
    EXPECT_TRUE(check.action()->isChecked());
    EXPECT_TRUE(check.event(&release));
    QCoreApplication::processEvents();
    // The release toggles the action back, so it is checked just as long as the button is held.
    EXPECT_FALSE(check.action()->isChecked());

    // An id without a factory keeps its id and does nothing else.
    QActionVideoButton unknown(fixture.services(), QStringLiteral("NoSuchAction"));
    EXPECT_FALSE(unknown.hasAction());
    EXPECT_EQ(unknown.actionId(), QStringLiteral("NoSuchAction"));
    unknown.attach(nullptr, &clock, nullptr);
    unknown.setGeometry(QPoint(0, 0), QSize(30, 30));
    unknown.setEnabled(true);
    EXPECT_FALSE(unknown.event(&press));
    EXPECT_TRUE(unknown.button()->toolTip().isEmpty());
}

// The factory of a channel's actions, as the live layer's output action
// makes them: the proxy's own name and no picture.
class OutputFactory : public ActionFactoryInterface
{
public:
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &, const QHash<QString, QVariant> &) override
    {
        return new QAction(QStringLiteral("Output 1"), parent);
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }
};

// The action calls itself Output 1, while the device's description names the same item Action 1.
// The button has to show the latter with the device's name below it.
TEST(ActionVideoButton, AChannelsActionWithoutAPictureShowsTheTreesNameAndTheDevice)
{
    KivFixture fixture;
    IfDeviceManager *devices = fixture.shell().app()->deviceManager();
    QIfHolder<IfDeviceInfo> device;
    ASSERT_TRUE(devices->device(QStringLiteral("yard"), device.slot()) && device);
    // The type id in this description is the name the action is registered under and the first
    // part of the button's id, and the device is asked for by the same yard that the id contains.
    ASSERT_TRUE(device->readXml(QStringLiteral(
        "<device name=\"Yard recorder\" icon=\"dvr\"><config/><types>"
        "<type id=\"output\" name=\"Outputs\" shortcut=\"0\" configOnly=\"0\" liveMask=\"1\" "
        "archMask=\"\" archMask2=\"\"><item number=\"0\" name=\"Action 1\" properties=\"\" "
        "configView=\"\"/></type></types><accessRights/></device>")));
    device->setActive(true);
    ASSERT_TRUE(fixture.shell().actionManager()->registerAction(
        "output", "", "Outputs", "", new OutputFactory));

    QActionVideoButton output(fixture.services(), QStringLiteral("output..live..0..yard..0"));
    ASSERT_TRUE(output.hasAction());
    EXPECT_FALSE(output.showsIcon()); // the icon style shows the text instead
    // Item name and device name, separated by a line break; the action's own text does not appear.
    EXPECT_EQ(output.text(), QStringLiteral("Action 1\nYard recorder"));
    EXPECT_EQ(output.button()->toolTip(), output.text());

    // Another action keeps its text; one with a picture shows it.
    ASSERT_TRUE(fixture.shell().actionManager()->registerAction(
        "PlainThing", "", "Plain", "", new ToggleFactory(false)));
    QActionVideoButton plain(fixture.services(), QStringLiteral("PlainThing"));
    EXPECT_EQ(plain.text(), QStringLiteral("<b>Next</b> & more"));
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    // The picture is set after the button was made, so showsIcon() has to go by the action's
    // present icon and not by one remembered from construction.
    plain.action()->setIcon(QIcon(picture));
    EXPECT_TRUE(plain.showsIcon());
}

} // namespace
