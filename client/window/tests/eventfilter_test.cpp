// The shell's application-wide event filter: keys reach the shortcut manager
// unless the receiver blocks shortcuts, mouse events are published and never
// consumed.

#include "client/shell/actionshortcutinterface.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/kivfixture.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextEdit>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using tolmarc::test::KivFixture;

namespace {

// A shortcut manager that notes its operations. A bound key stands for a
// shortcut that fires: every operation answers whether the key is bound.
class NotingShortcutManager : public QObject, public ActionShortcutManagerInterface
{
    Q_OBJECT
    Q_INTERFACES(ActionShortcutManagerInterface)

public:
    // The operations that do not go through note() give fixed neutral answers and leave no trace
    // in the list of calls.
    ActionShortcutsInterface *shortcuts(int) override { return nullptr; }
    bool assignShortcut(const QString &, QWidget *) override { return false; }
    void setActive(bool) override { }
    bool isActive() const override { return true; }
    bool isKeyUsed(int key) override { return note("isKeyUsed", key); }
    bool keyPressed(int key) override { return note("keyPressed", key); }
    bool keyReleased(int key) override { return note("keyReleased", key); }
    int effectiveKey(const QString &) override { return 0; }
    void setCurrentContext(int) override { }
    QActionShortcuts *shortcutsObject(int) override { return nullptr; }

    // Holds key and modifiers combined in one number, so Shift+F5 and a bare F5 are different
    // entries.
    QList<int> bound;
    // One entry per call, the operation and the combined key: a press of Shift+F5 is noted as
    // "keyPressed 50331700", which is 0x01000034 | 0x02000000.
    QStringList calls;

private:
    bool note(const char *operation, int key)
    {
        // Noted before the answer is worked out, so a call with an unbound key leaves its entry as
        // well.
        calls.append(QString("%1 %2").arg(operation).arg(key));
        return bound.contains(key);
    }
};

// Notes the events that reach the object it watches.
class Arrivals : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt runs filters on the application before those on the object. An event that the shell
        // consumes therefore never gets here, and a missing type means consumed.
        types.append(event->type());
        // False lets the event go on to the receiver, so watching does not change the outcome.
        return false;
    }
    QList<QEvent::Type> types;
};

// One kind of event target, with the expectation whether it keeps its keys away from the shortcut
// manager.
struct Receiver
{
    const char *kind;
    // Makes a new object on each call, and the caller owns it.
    std::function<QObject *()> make;
    bool blocked;
};

const QList<Receiver> &receivers()
{
    // The table is built on the first call and stores only the functions; the widgets are made
    // later, when a test calls them with the application already running. The plain widget and the
    // plain object are the two kinds that do not block.
    static const QList<Receiver> list {
        {"widget", [] { return new QWidget; }, false},
        {"line edit", [] { return new QLineEdit; }, true},
        {"text edit", [] { return new QTextEdit; }, true},
        {"plain-text edit", [] { return new QPlainTextEdit; }, true},
        {"slider", [] { return new QSlider; }, true},
        {"completer popup",
            [] {
                auto *popup = new QWidget;
                // The popup has the same class as the plain widget in the first row, so the object
                // name alone makes it a blocking receiver.
                popup->setObjectName("scriptCompleterPopupList");
                return popup;
            },
            true},
        {"window object", [] { return new QWindow; }, true},
        {"object", [] { return new QObject; }, false},
    };
    return list;
}

} // namespace

// Runs 8 receivers with 4 kinds of key event, each bound and unbound, which makes 64 events. For
// each one it compares the exact list of manager calls and then whether the event still reached
// its target.
TEST(KivEventFilter, KeysGoToTheOperationOfTheirKindAndAreConsumedOnlyWhenTheManagerSaysSo)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    auto *manager = new NotingShortcutManager;
    ASSERT_TRUE(shell.plugins()->registerObject("ShortcutsKeyboard", manager));
    // Shift+F5 is the one bound combination; the same events with Shift+F6 serve as the unbound
    // case.
    manager->bound.append(Qt::Key_F5 | Qt::ShiftModifier);

    struct Press
    {
        const char *kind;
        QEvent::Type type;
        bool autoRepeat;
        const char *operation;
    };
    // Repeats of either kind are expected at isKeyUsed, so a key held down does not reach
    // keyPressed or keyReleased again and again.
    const QList<Press> presses {{"press", QEvent::KeyPress, false, "keyPressed"},
        {"release", QEvent::KeyRelease, false, "keyReleased"},
        {"repeated press", QEvent::KeyPress, true, "isKeyUsed"},
        {"repeated release", QEvent::KeyRelease, true, "isKeyUsed"}};

    for (const Receiver &receiver : receivers()) {
        for (const Press &press : presses) {
            for (const bool isBound : {true, false}) {
                SCOPED_TRACE(QString("%1, %2, %3")
                                 .arg(receiver.kind, press.kind, isBound ? "bound" : "unbound")
                                 .toStdString());
                std::unique_ptr<QObject> target(receiver.make());
                Arrivals arrivals;
                target->installEventFilter(&arrivals);
                // The manager is shared by all cases, so its notes must be cleared; the bound keys
                // stay.
                manager->calls.clear();
                const Qt::Key key = isBound ? Qt::Key_F5 : Qt::Key_F6;
                QKeyEvent event(press.type, key, Qt::ShiftModifier, QString(), press.autoRepeat);

                QCoreApplication::sendEvent(target.get(), &event);

                // The modifiers are part of the number handed to the manager. A filter that passed
                // the key alone would fail both the list of calls and the bound case.
                const int combination = key | Qt::ShiftModifier;
                // The whole list is compared, so a second call for the same event fails as well,
                // as does any call for a blocked receiver.
                const QStringList expected = receiver.blocked
                    ? QStringList()
                    : QStringList {QString("%1 %2").arg(press.operation).arg(combination)};
                EXPECT_EQ(manager->calls, expected);
                // Both conditions are needed: a line edit receives Shift+F5 although it is bound,
                // and a plain widget receives Shift+F6 because the manager says no.
                const bool consumed = !receiver.blocked && isBound;
                EXPECT_EQ(arrivals.types.contains(press.type), !consumed);
            }
        }
    }

    // Without the named object keys go on untouched.
    ASSERT_TRUE(shell.plugins()->remove("ShortcutsKeyboard"));
    QWidget widget;
    Arrivals arrivals;
    widget.installEventFilter(&arrivals);
    QKeyEvent event(QEvent::KeyPress, Qt::Key_F5, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&widget, &event);
    // The same combination was consumed for a plain widget while the manager was registered.
    EXPECT_TRUE(arrivals.types.contains(QEvent::KeyPress));
}

TEST(KivEventFilter, MouseEventsOfWidgetsArePublishedWithTheWidgetAndStillDelivered)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    struct Signal
    {
        QString name;
        QWidget *widget;
        // Kept only to compare addresses with the events on the stack of this test, which outlive
        // the list's use.
        QEvent *event;
    };
    QList<Signal> published;
    // Functors without a receiver object are called directly, so the list is filled by the time
    // sendEvent returns.
    QObject::connect(&shell, &QKiv::mouseMoved, [&](QWidget *widget, QMouseEvent *e) {
        published.append({"moved", widget, e});
    });
    QObject::connect(&shell, &QKiv::mouseDragMoved, [&](QWidget *widget, QDragMoveEvent *e) {
        published.append({"dragMoved", widget, e});
    });
    QObject::connect(&shell, &QKiv::mousePressed, [&](QWidget *widget, QMouseEvent *e) {
        published.append({"pressed", widget, e});
    });
    QObject::connect(&shell, &QKiv::mouseReleased, [&](QWidget *widget, QMouseEvent *e) {
        published.append({"released", widget, e});
    });
    QWidget parent;
    auto *child = new QLineEdit(&parent);
    parent.show();
    Arrivals arrivals;
    child->installEventFilter(&arrivals);

    const QPointF at(3, 4);
    QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(
        QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMimeData data;
    QDragMoveEvent drag(QPoint(3, 4), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    const QList<QPair<QString, QEvent *>> sent {
        {"moved", &move}, {"pressed", &press}, {"released", &release}};
    for (const auto &event : sent) {
        SCOPED_TRACE(event.first.toStdString());
        published.clear();
        arrivals.types.clear();
        QCoreApplication::sendEvent(child, event.second);
        ASSERT_FALSE(published.isEmpty());
        // The first entry is checked and not the number of entries, because Qt passes a mouse
        // event that the child ignores on to its parent, and that can go through the filter again.
        EXPECT_EQ(published.first().name, event.first);
        EXPECT_EQ(published.first().widget, child);
        // The subscriber gets the very event that was sent, not a copy.
        EXPECT_EQ(published.first().event, event.second);
        EXPECT_TRUE(arrivals.types.contains(event.second->type()));
    }
    // Qt delivers drag events only from a running drag; the filter is handed
    // one as the application would hand it.
    published.clear();
    // Called through QObject, where eventFilter is public; the virtual call still ends in the
    // shell's own override. The false answer means that the drag event is not consumed.
    EXPECT_FALSE(static_cast<QObject &>(shell).eventFilter(child, &drag));
    // A direct call involves no passing on to a parent, so here the exact number can be required.
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.first().name, "dragMoved");
    EXPECT_EQ(published.first().widget, child);
    EXPECT_EQ(published.first().event, &drag);

    // A window object is not a widget: nothing is published for it.
    published.clear();
    QWindow window;
    QMouseEvent windowPress(
        QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // This is the same kind of press that was published for the line edit, so the type of the
    // receiver makes the difference.
    QCoreApplication::sendEvent(&window, &windowPress);
    EXPECT_TRUE(published.isEmpty());
}

#include "eventfilter_test.moc"
