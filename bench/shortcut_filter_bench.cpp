// Keys through the shell's application-wide event filter with the full
// shortcut manager: five loaded sets, the 26 global defaults and 200 more
// bindings spread over the sets, 100,000 press and release pairs of a bound
// key (a plain action, triggered on every press) and of an unbound key,
// against the same events through an event filter that only returns false.
// The pairs run in 20 rounds, the shell's filter and the bare one in turn,
// each first in every other round, so that a change of the machine's load
// falls on both.
//
// Printed: the median CPU microseconds per event of each, and the ratio
// bare / ours (1 would be as fast as the bare filter).

#include "client/live/actionshortcutmanager.h"
#include "client/live/livekivmodule.h"
#include "client/shell/actionmanager.h"
#include "client/shell/factoryinterfaces.h"
#include "client/shell/pluginmanager.h"
#include "client/video/videokivmodule.h"
#include "client/window/kiv.h"
#include "tests/support/client/window/kivfixture.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kPairs = 100000;
constexpr int kRounds = 20;

class PlainActions : public ActionFactoryInterface
{
public:
    bool hasFlags(int) override { return true; }
    QAction *create(QObject *parent, const QString &name, const QHash<QString, QVariant> &) override
    {
        auto *action = new QAction(name, parent);
        QObject::connect(action, &QAction::triggered, [this] { ++triggered; });
        return action;
    }
    bool hasItems() override { return false; }
    void appendItems(QDomElement) override { }
    long triggered = 0;
};

class BareFilter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *) override { return false; }
};

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU microseconds per event of `pairs` press and release pairs of the key.
double perEvent(QWidget *target, int key, int pairs)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    const double start = cpuSeconds();
    for (int i = 0; i < pairs; ++i) {
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
    return (cpuSeconds() - start) * 1e6 / (2.0 * pairs);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QKivModules modules({qVideoKivModule(), qLiveKivModule()});
    tolmarc::test::KivFixture fixture;
    QKiv &shell = fixture.shell();
    auto *factory = new PlainActions;
    shell.actions()->registerAction(QStringLiteral("Bench"), QStringLiteral("Ptz"),
        QStringLiteral("Bench"), QString(), factory);
    auto *manager = qobject_cast<QActionShortcutManager *>(
        shell.plugins()->object(QStringLiteral("ShortcutsKeyboard")));
    if (!manager) {
        std::printf("no shortcut manager\n");
        return 1;
    }
    // Loaded as on a connection: the global set gets the 26 defaults.
    for (int context = 0; context < QActionShortcutManager::kContextCount; ++context)
        manager->shortcutsObject(context)->changeActivationState(true);
    for (int n = 0; n < 200; ++n) {
        const int key = int(n % 2 ? Qt::CTRL : Qt::ALT) | (Qt::Key_A + n % 26)
            | (n / 52 % 2 ? int(Qt::SHIFT) : 0) | (n / 104 ? int(Qt::META) : 0);
        manager->shortcuts(n % 5)->setShortcut(key, QStringLiteral("Bench.%1").arg(n));
    }
    const int bound = Qt::Key_F11;
    const int unbound = Qt::Key_F12;
    manager->shortcuts(0)->setShortcut(bound, QStringLiteral("Bench.plain"));
    manager->setCurrentContext(1); // a context set, then the global one
    int bindings = 0;
    for (int context = 0; context < QActionShortcutManager::kContextCount; ++context)
        bindings += manager->shortcuts(context)->keys().size();

    QWidget target;
    BareFilter bare;
    const auto useBare = [&](bool on) {
        app.removeEventFilter(on ? static_cast<QObject *>(&shell) : &bare);
        app.installEventFilter(on ? static_cast<QObject *>(&bare) : &shell);
    };
    std::vector<double> ours[2], bares[2];
    const int keys[2] = {unbound, bound};
    const int pairs = kPairs / kRounds;
    for (int r = 0; r < kRounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            if (r % 2) {
                ours[k].push_back(perEvent(&target, keys[k], pairs));
                useBare(true);
                bares[k].push_back(perEvent(&target, keys[k], pairs));
                useBare(false);
            } else {
                useBare(true);
                bares[k].push_back(perEvent(&target, keys[k], pairs));
                useBare(false);
                ours[k].push_back(perEvent(&target, keys[k], pairs));
            }
        }
    }
    const long triggered = factory->triggered;
    const double ourUnbound = median(ours[0]);
    const double ourBound = median(ours[1]);
    const double bareUnbound = median(bares[0]);
    const double bareBound = median(bares[1]);

    std::printf("shortcut filter: %d bindings in 5 sets, %d press/release pairs per key\n",
        bindings, kPairs);
    std::printf("unbound key: %.3f us/event, bare filter %.3f us/event, ratio bare/ours %.2f "
                "(aim >= 0.5)\n",
        ourUnbound, bareUnbound, bareUnbound / ourUnbound);
    std::printf("bound key:   %.3f us/event (action triggered %ld times), bare filter %.3f "
                "us/event, ratio bare/ours %.2f\n",
        ourBound, triggered, bareBound, bareBound / ourBound);
    return triggered == kPairs ? 0 : 1;
}
