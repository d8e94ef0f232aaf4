// Action buttons on a running display: an action that opens a modal dialog
// leaves the video thread refreshing while the dialog is open, and one that
// ends the display (as a disconnection ends its window) stops it cleanly.

#include "client/shell/actionmanager.h"
#include "client/video/actionvideobutton.h"
#include "client/video/videodisplay.h"
#include "client/video/videodisplayfactory.h"
#include "client/video/videokivmodule.h"
#include "client/video/videolayeractions.h"
#include "client/widgets/popuprunner.h"
#include "client/window/kiv.h"
#include "tests/support/client/video/gridsettings.h"
#include "tests/support/client/video/videogl.h"
#include "tests/support/client/window/kivfixture.h"
#include "tests/support/waitfor.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tolmarc::test::KivFixture;
using tolmarc::test::QTestGridSettings;
using tolmarc::test::QVideoTestWidget;
using tolmarc::test::waitFor;

namespace {

// Turns a plain function into a registered action, so each test can state in a lambda what
// pressing the button does.
class RunFactory : public ActionFactoryInterface
{
public:
    explicit RunFactory(std::function<void()> run)
        : m_run(std::move(run))
    { }
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        auto *action = new QAction(name, parent);
        // The connection holds its own copy of the function and does not depend on the factory
        // living on. What the function captured by reference must still outlive the action's last
        // run.
        QObject::connect(action, &QAction::triggered, [run = m_run] { run(); });
        return action;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }

private:
    std::function<void()> m_run;
};

// Finds the layer by its dynamic type, so the tests do not depend on layer order; null if the
// display has none.
QVideoLayerActions *actionsLayer(QVideoDisplay *display)
{
    for (int i = 0; i < display->layerCount(); ++i)
        if (auto *layer = dynamic_cast<QVideoLayerActions *>(display->layer(i)))
            return layer;
    return nullptr;
}

// A shown 600 x 400 widget over the console with the video module; its
// display shows one button in a 2 x 2 grid of cells.
class ActionButton : public ::testing::Test
{
protected:
    ActionButton()
        : modules({qVideoKivModule()})
    { }
    void SetUp() override
    {
        widget.resize(600, 400);
        widget.show();
        // The display is started on this window, so each test waits until it is really exposed.
        ASSERT_TRUE(waitFor(
            [&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }, 5000));
    }
    // Fills the lists in parallel, one entry for the single button. Both tests then look it up in
    // the layer under Key(2, 2).
    static void oneButton(QTestGridSettings &settings, const char *action)
    {
        settings.params["columns"] = QVariantList {2};
        settings.params["rows"] = QVariantList {2};
        settings.params["actions"] = QStringList {QString::fromLatin1(action)};
        settings.params["buttonStyles"] = QVariantList {0};
    }

    QKivModules modules;
    KivFixture fixture;
    QVideoTestWidget widget;
    QTestGridSettings settings {1, 1};
};

} // namespace

TEST_F(ActionButton, AnActionThatOpensADialogKeepsTheVideoRefreshing)
{

    // The dialog stays until the display has drawn ten more pictures, or
    // gives up after three seconds.
    QVideoDisplay *running = nullptr;
    // Stays at -1 until the dialog has closed, which lets the test wait for the end of the action
    // and not just its start.
    qint64 drawnWhileOpen = -1;
    bool opened = false;
    fixture.shell().actionManager()->registerAction(
        "OpenDialog", "", "Open dialog", "", new RunFactory([&] {
            opened = true;
            QDialog dialog;
            // Read before the dialog opens, as the base for counting the pictures drawn meanwhile.
            const qint64 start = running->frameNumber();
            QElapsedTimer open;
            open.start();
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                // If the count starts at 40, the dialog closes once it reaches 50. If the display
                // stands still, the time limit closes it, and the test fails on the count instead
                // of hanging.
                if (running->frameNumber() >= start + 10 || open.elapsed() > 3000)
                    dialog.accept();
            });
            // The timer fires from the event loop that the open dialog runs, so the check
            // continues while the action itself is blocked.
            poll.start(5);
            QPopupRunner::execDialog(&dialog);
            drawnWhileOpen = running->frameNumber() - start;
        }));

    oneButton(settings, "OpenDialog");
    std::unique_ptr<QVideoDisplay> display(dynamic_cast<QVideoDisplay *>(
        fixture.shell().video()->createDisplay(&fixture.shell(), &settings, &widget,
            {{QStringLiteral("window"), QStringLiteral("window.n1")},
                {QStringLiteral("winnum"), 0}})));
    ASSERT_TRUE(display);
    // The action reads this pointer, so it must be set before the button is pressed.
    running = display.get();
    display->resize(QSize(600, 400));
    QVideoLayerActions *layer = actionsLayer(display.get());
    ASSERT_TRUE(layer);
    ASSERT_TRUE(display->start());
    // The button's state is read under the display mutex. The lock is released after each check,
    // so the video thread can go on and bring the button into the awaited state.
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locker(display->mutex());
        QActionVideoButton *button = layer->buttons().value(QVideoLayerActions::Key(2, 2));
        return button && button->isAttached() && button->button()->isEnabled()
            && !button->button()->rect().isEmpty();
    }));
    QPoint centre;
    {
        // Copies only the position under the lock; the events below are sent without holding it.
        QMutexLocker locker(display->mutex());
        centre = layer->buttons().value(QVideoLayerActions::Key(2, 2))->button()->rect().center();
    }

    QMouseEvent press(
        QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(
        QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    display->event(&press);
    display->event(&release);
    // Handling the events need not have run the action yet. The ten seconds leave room for the
    // dialog's own limit of three.
    ASSERT_TRUE(waitFor([&] { return drawnWhileOpen >= 0; }, 10000));
    EXPECT_TRUE(opened);
    EXPECT_GE(drawnWhileOpen, 10) << "the display stood still while the dialog was open";
    display.reset();
}

// The action destroys the very display whose button started it, so it must run outside both the
// display's lock and its event handling.
TEST_F(ActionButton, AnActionThatEndsItsDisplayStopsItCleanly)
{

    // Ending the display waits for its video thread's stop, which takes the
    // display's lock: run under that lock, it would never return.
    std::unique_ptr<QVideoDisplay> display;
    bool ended = false;
    // The action is registered before the display exists, hence the capture of the owning pointer
    // by reference: it sees the display assigned later.
    fixture.shell().actionManager()->registerAction(
        "EndDisplay", "", "End display", "", new RunFactory([&] {
            display.reset();
            // Set only after reset() has returned, so a stop that hangs never reports success.
            ended = true;
        }));
    oneButton(settings, "EndDisplay");
    display.reset(dynamic_cast<QVideoDisplay *>(fixture.shell().video()->createDisplay(
        &fixture.shell(), &settings, &widget,
        {{QStringLiteral("window"), QStringLiteral("window.n1")}, {QStringLiteral("winnum"), 0}})));
    ASSERT_TRUE(display);
    display->resize(QSize(600, 400));
    QVideoLayerActions *layer = actionsLayer(display.get());
    ASSERT_TRUE(layer);
    ASSERT_TRUE(display->start());
    QPoint centre;
    ASSERT_TRUE(waitFor([&] {
        QMutexLocker locker(display->mutex());
        QActionVideoButton *button = layer->buttons().value(QVideoLayerActions::Key(2, 2));
        if (!button || !button->isAttached() || button->button()->rect().isEmpty())
            return false;
        // Taken under the same lock as the checks, so it belongs to the button state just
        // verified.
        centre = button->button()->rect().center();
        return true;
    }));

    QMouseEvent press(
        QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The press alone has to trigger the action here. No release follows, since the display may be
    // gone by then.
    EXPECT_TRUE(display->event(&press));
    // Right after event() returns the action must not have run yet: it would have destroyed the
    // display inside its own member function.
    EXPECT_FALSE(ended) << "not inside the event handling";
    // Waiting lets the postponed action run; a deadlock in the stop shows as a timeout here.
    ASSERT_TRUE(waitFor([&] { return ended; }, 10000));
    EXPECT_FALSE(display);
}
