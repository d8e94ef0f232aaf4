// The console services bundle over a shell that lacks services, and the
// factories that hand it to what they make.

#include "fakeservices.h"
#include "tests/support/client/shell/fakeshell.h"

#include "client/shell/cmdline.h"
#include "client/shell/consoleservices.h"
#include "client/shell/shellfactories.h"

#include <gtest/gtest.h>

namespace {

// Collects the critical messages logged during its lifetime. The handler finds its object through
// one static pointer, so two captures must not overlap. Messages of other severities are dropped
// while it is installed, not passed on to the previous handler.
class CriticalCapture
{
public:
    CriticalCapture()
    {
        // Set before the handler is installed, because a message may arrive from that moment on
        // and the handler dereferences the pointer. The destructor goes the opposite way for the
        // same reason.
        s_current = this;
        m_previous = qInstallMessageHandler(&CriticalCapture::handler);
    }
    ~CriticalCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    // Static because qInstallMessageHandler takes a plain function pointer and passes no object
    // along.
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type == QtCriticalMsg)
            s_current->lines.append(text);
    }
    static inline CriticalCapture *s_current = nullptr;
    QtMessageHandler m_previous;
};

// The first constructor parameter is the point of this class: it asks for the services bundle,
// where RecordingView asks for the shell, and the factory has to serve both kinds.
class ServicesView : public QWidget
{
public:
    ServicesView(const QConsoleServices &, const QString &, LocalSettingsInterface *,
        GlobalSettingsInterface *, const QHash<QString, QVariant> &, QWidget *parent)
        : QWidget(parent)
    { }
};

class ServicesAction : public QAction
{
public:
    ServicesAction(const QConsoleServices &, const QString &, const QHash<QString, QVariant> &,
        QObject *parent)
        : QAction(parent)
    { }
};

// The exact text expected in messages, so both the order of the names and the ", " between them
// count.
const QString kEveryService = "root, app, taskScheduler, guiThread, cmdLine, appLog, settings, "
                              "actionManager, viewManager, admin, windows, mainMenu, icons, "
                              "messageCenter, pluginManager, input, connection, dealerData, "
                              "current";

} // namespace

TEST(ConsoleServices, ABundleIsRefusedOverAShellThatLacksAServiceAndTheLackingOnesAreNamed)
{
    FakeShell bare;
    FakeShell some;
    QCmdLine options;
    some.options = &options;
    QString someMissing = kEveryService;
    // The shell now has its options, so that one name drops out and the rest keep their order.
    someMissing.remove("cmdLine, ");
    struct Case
    {
        KivInterface *shell;
        QString missing;
    };
    // A null shell is reported as "shell" itself, without a list of services.
    const std::vector<Case> cases {
        {nullptr, "shell"}, {&bare, kEveryService}, {&some, someMissing}};
    for (const Case &c : cases) {
        QString missing;
        EXPECT_FALSE(QConsoleServices::resolve(c.shell, &missing).has_value());
        EXPECT_EQ(missing, c.missing);
    }
}

TEST(ConsoleServices, WhatTakesTheServicesIsNotMadeOverALackingShellAndTheLogSaysWhyOnce)
{
    FakeShell shell;
    CriticalCapture capture;
    QViewFactory<ServicesView> views(&shell, 0);
    QActionFactory<ServicesAction> actions(&shell, 0);
    // Asked for twice under the same name, yet the log below holds a single line for it.
    EXPECT_EQ(views.create(nullptr, "Planted", nullptr, nullptr, {}), nullptr);
    EXPECT_EQ(views.create(nullptr, "Planted", nullptr, nullptr, {}), nullptr);
    EXPECT_EQ(actions.create(nullptr, "PlantedAction", {}), nullptr);
    // Three refused calls give two lines, one for each name.
    EXPECT_EQ(capture.lines,
        (QStringList {
            "console services: \"Planted\" is not made, the shell has no " + kEveryService,
            "console services: \"PlantedAction\" is not made, the shell has no " + kEveryService}));

    // What takes the shell is still made over it.
    QViewFactory<RecordingView> plain(&shell, 0);
    std::unique_ptr<QWidget> view(plain.create(nullptr, "Plain", nullptr, nullptr, {}));
    EXPECT_NE(view, nullptr);
}
