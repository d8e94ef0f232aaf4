// The shell root: its Qt face, the construction steps, what a plug-in finds
// while the shell goes, and the exit request.

#include "client/shell/logview.h"
#include "client/shell/settingslocal.h"
#include "client/window/kiv.h"
#include "core/app.h"
#include "core/ifdeviceinfo.h"
#include "core/ifdevicemanager.h"
#include "tests/support/client/window/kivfixture.h"

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using tolmarc::test::KivFixture;

namespace {

// Checks the shell root as a whole: the meta-object and interface getters, what construction reads
// and sets up, the state a plug-in meets during destruction, and the exit and administrator paths.
// Each test builds its own KivFixture and takes the shell from it. Input that construction reads,
// such as option files, arguments or stored settings, has to be ready before the shell exists, so
// it goes in through the fixture's constructor or is written to disk first. The small helpers
// write and read those files and call getters by way of the meta-object.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(content);
}

// The marker text keeps a file that can't be opened apart from an empty one and shows up in the
// failure output.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Calls a slot of the shell that returns a pointer and answers the pointer.
void *invokePointerSlot(QKiv &shell, const QMetaMethod &method)
{
    // The invoked slot writes its return value straight into this variable, so it holds the
    // address exactly as the slot's declared return type has it. The type name is taken from the
    // method itself because Qt refuses a return argument of another type. The call must be direct,
    // since a queued one can't return a value.
    void *result = nullptr;
    const QByteArray type = method.typeName();
    EXPECT_TRUE(method.invoke(
        &shell, Qt::DirectConnection, QGenericReturnArgument(type.constData(), &result)))
        << method.methodSignature().constData();
    return result;
}

} // namespace

TEST(Kiv, QtFaceListsTheSlotsPropertiesAndSignalsAndAnswersTheServicesThatExist)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    const QMetaObject *meta = shell.metaObject();

    QStringList signalNames;
    QStringList slotNames;
    // Starting at the offset skips what QObject declares itself. The meta-object keeps declaration
    // order, so the comparisons below also fail when a signal or slot merely moves.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // Signals are collected with their full signature and slots by name alone, so a changed
        // slot parameter is not noticed by the list comparison.
        if (method.methodType() == QMetaMethod::Signal)
            signalNames.append(method.methodSignature());
        else if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public)
            slotNames.append(method.name());
    }
    EXPECT_EQ(signalNames,
        (QStringList {"mouseMoved(QWidget*,QMouseEvent*)",
            "mouseDragMoved(QWidget*,QDragMoveEvent*)", "mousePressed(QWidget*,QMouseEvent*)",
            "mouseReleased(QWidget*,QMouseEvent*)"}));
    const QStringList getters {"core", "guiThread", "cmdLine", "settings", "connection", "windows",
        "admin", "menu", "views", "actions", "layouts", "icons", "dealers", "message", "plugins",
        "input", "log", "current", "ptz", "audio", "video", "archive", "emaps", "joysticks"};
    EXPECT_EQ(
        slotNames, (getters + QStringList {"onConnectionStateChanged", "holdsAdministratorRight"}));

    // The services of the console so far answer; every other getter is null.
    const QHash<QString, void *> existing {{"core", static_cast<IfApp *>(&fixture.app())},
        {"guiThread", shell.guiThread()}, {"cmdLine", shell.cmdLine()},
        {"settings", shell.settings()}, {"plugins", shell.plugins()}, {"log", shell.log()},
        {"connection", shell.connection()}, {"dealers", shell.dealers()},
        {"windows", shell.windows()}, {"menu", shell.menu()},
        {"views", static_cast<ViewManagerInterface *>(shell.views())}, {"actions", shell.actions()},
        {"icons", shell.icons()}, {"input", shell.input()}, {"current", shell.current()},
        {"admin", shell.admin()}, {"message", shell.message()}};
    // A name missing from the hash yields null, so one comparison covers the 17 services that
    // exist and the 7 getters that must answer null. The addresses are compared as void pointers,
    // which is why the hash casts some services to the interface the slot returns: a base class
    // may lie at another address than the whole object.
    for (const QString &name : getters) {
        // indexOfMethod() needs the normalized signature with its parentheses and answers -1 for
        // anything else, so a bare name would not be found.
        const int index = meta->indexOfMethod(
            QMetaObject::normalizedSignature((name + "()").toLatin1().constData()));
        ASSERT_GE(index, 0) << qPrintable(name);
        void *expected = existing.value(name);
        EXPECT_EQ(invokePointerSlot(shell, meta->method(index)), expected) << qPrintable(name);
        // Without this check a listed service that was never built would pass, because null would
        // equal null.
        if (existing.contains(name)) {
            EXPECT_NE(expected, nullptr) << qPrintable(name);
        }
    }

    QStringList propertyNames;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        propertyNames.append(property.name());
        EXPECT_FALSE(property.isWritable()) << property.name();
        EXPECT_STREQ(property.typeName(), "QObject*");
        // The properties are typed as plain QObject pointers, so they are read as such and
        // compared with the service objects. Names that reach the final branch, "layouts", "ptz"
        // and "archive", must read as null.
        QObject *value = property.read(&shell).value<QObject *>();
        const QString name = property.name();
        if (name == "log")
            EXPECT_EQ(value, shell.log());
        else if (name == "plugins")
            EXPECT_EQ(value, shell.plugins());
        else if (name == "connection")
            EXPECT_EQ(value, shell.connection());
        else if (name == "dealers")
            EXPECT_EQ(value, shell.dealers());
        else if (name == "windows")
            EXPECT_EQ(value, shell.windows());
        else if (name == "menu")
            EXPECT_EQ(value, shell.menu());
        else if (name == "input")
            EXPECT_EQ(value, shell.input());
        else if (name == "actions")
            EXPECT_EQ(value, shell.actions());
        else if (name == "current")
            EXPECT_EQ(value, shell.current());
        else if (name == "admin")
            EXPECT_EQ(value, shell.admin());
        else if (name == "message")
            EXPECT_EQ(value, shell.message());
        else
            EXPECT_EQ(value, nullptr) << property.name();
    }
    EXPECT_EQ(propertyNames,
        (QStringList {"log", "message", "windows", "plugins", "admin", "layouts", "menu", "input",
            "dealers", "actions", "connection", "current", "ptz", "archive"}));

    // The cast and both metacasts must give the address of the interface part of the shell, not
    // that of the QObject. Plug-ins are matched by the identifier string with its version, so
    // changing it breaks the cast for whatever was built against the old one.
    KivInterface *face = qobject_cast<KivInterface *>(&shell);
    EXPECT_EQ(face, static_cast<KivInterface *>(&shell));
    EXPECT_EQ(shell.qt_metacast("KivInterface"), static_cast<void *>(face));
    EXPECT_EQ(shell.qt_metacast("com.varnholt.Kiv.KivInterface/1.0"), static_cast<void *>(face));
    // The interface getters answer the same services.
    EXPECT_EQ(face->app(), static_cast<IfApp *>(&fixture.app()));
    EXPECT_EQ(face->taskScheduler(), static_cast<IfTaskScheduler *>(shell.guiThread()));
    EXPECT_EQ(face->appLog(), static_cast<AppLogInterface *>(shell.log()));
    EXPECT_EQ(face->settingsManager(), static_cast<SettingsManagerInterface *>(shell.settings()));
    EXPECT_EQ(face->pluginManager(), static_cast<PluginManagerInterface *>(shell.plugins()));
    // The PTZ and joystick managers come with the live layer's module.
    EXPECT_EQ(face->joystickManager(), nullptr);
    EXPECT_EQ(face->ptzManager(), nullptr);
    // The archive service comes with the archive layer's module.
    EXPECT_EQ(face->archive(), nullptr);
    // archive() has a const overload as well, and as_const is what selects it here.
    EXPECT_EQ(std::as_const(*face).archive(), nullptr);
    EXPECT_EQ(face->viewManager(), static_cast<ViewManagerInterface *>(shell.views()));
    EXPECT_EQ(face->windowManager(), static_cast<WindowManagerInterface *>(shell.windows()));
    EXPECT_EQ(face->actionManager(), static_cast<ActionManagerInterface *>(shell.actions()));
    EXPECT_EQ(face->iconManager(), static_cast<IconManagerInterface *>(shell.icons()));
    // The grid layout manager comes with the live layer's module.
    EXPECT_EQ(face->gridLayoutManager(), nullptr);
    // The e-map manager comes with the archive layer's module.
    EXPECT_EQ(face->emapManager(), nullptr);
    // The audio player comes with the live layer's module.
    EXPECT_EQ(face->audioPlayer(), nullptr);
    EXPECT_EQ(face->adminManager(), static_cast<AdminManagerInterface *>(shell.admin()));
    EXPECT_EQ(face->messageCenter(), static_cast<MessageCenterInterface *>(shell.message()));
    EXPECT_EQ(
        face->connectionManager(), static_cast<ConnectionManagerInterface *>(shell.connection()));
    EXPECT_EQ(face->dealerData(), static_cast<DealerDataInterface *>(shell.dealers()));
}

TEST(Kiv, ConstructionReadsOptionsSetsPathsLogsAndRegistersItsNamedObjects)
{
    // The callback puts the files in place before the shell is constructed; written afterwards,
    // neither the option nor the icons would be there for the construction steps.
    KivFixture fixture({}, [](const QString &folder) {
        writeFile(folder + "/kiv.ini", "[KIV]\nlogMaxLines=7\n");
        writeFile(folder + "/icons/kiv.svg", "folder");
        writeFile(folder + "/icons/only.svg", "folder only");
    });
    QKiv &shell = fixture.shell();
    const QString settingsPath = fixture.settingsPath();

    // The key from the ini file is found without its section name, and the same 7 turns up below
    // as the log view's line limit.
    EXPECT_EQ(shell.cmdLine()->value("logMaxLines").toString(), "7");
    // Compiled-in icons first, then the application folder's.
    EXPECT_TRUE(readFile("icons:kiv.svg").contains("<svg"));
    // kiv.svg exists in both places and the compiled-in one wins, while only.svg is found because
    // the search goes on to the application folder.
    EXPECT_EQ(readFile("icons:only.svg"), "folder only");

    EXPECT_EQ(shell.settingsPath(), settingsPath);
    EXPECT_EQ(QSettingsLocal::localSettingsFile(), settingsPath + "/kiv.ini");
    EXPECT_EQ(shell.settings()->settingsRoot(), settingsPath);
    const QStringList log = fixture.logTexts();
    const int started = log.indexOf("> Core app started.");
    // Searching from just after the start message proves the order of the two entries. If the
    // start message is missing, indexOf() gives -1 and the next check fails.
    const int line = log.indexOf("Settings path: \"" + settingsPath + "\"", started + 1);
    EXPECT_GT(started, 0);
    EXPECT_GT(line, started) << qPrintable(log.join('\n'));

    // The log view exists from construction on but stays hidden until something shows it. The
    // assertion stops the test before the null pointer would be used.
    ASSERT_NE(shell.logView(), nullptr);
    EXPECT_FALSE(shell.logView()->isVisible());
    EXPECT_EQ(shell.logView()->maxLines(), 7);

    // The console's own device description with its two settings pages.
    QIfHolder<IfDeviceInfo> device;
    ASSERT_TRUE(fixture.app().deviceManager()->device("kiv", device.slot()));
    EXPECT_TRUE(device->isActive());
    EXPECT_EQ(device->name(), "KIV Client");
    EXPECT_EQ(device->icon(), "kiv");
    // The settings pages are only visible in the description's XML, so the test looks for each
    // page's view name and its label there.
    const QString xml = device->writeXml();
    EXPECT_TRUE(xml.contains("ShortcutConfigView")) << qPrintable(xml);
    EXPECT_TRUE(xml.contains("Keyboard shortcuts"));
    EXPECT_TRUE(xml.contains("GeneralConfigView"));
    EXPECT_TRUE(xml.contains("General settings"));

    QStringList names = shell.plugins()->names();
    names.sort();
    // The shortcut and quick access managers come with the live layer's module.
    EXPECT_TRUE(names.isEmpty()) << qPrintable(names.join(' '));
}

// One command line and the trace state it must lead to.
struct TraceCase
{
    QStringList arguments;
    bool trace;
};

class KivTrace : public ::testing::TestWithParam<TraceCase>
{
};

// Only the presence of the option counts: "-guitrace false" still switches the trace on.
TEST_P(KivTrace, GuitraceSwitchesTheCoreLogsDebugOutputWhateverItsValue)
{
    KivFixture fixture(GetParam().arguments);
    EXPECT_EQ(fixture.shell().log()->trace(), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(Kiv, KivTrace,
    ::testing::Values(TraceCase {{}, false}, TraceCase {{"-guitrace"}, true},
        TraceCase {{"-guitrace", "false"}, true}),
    [](const ::testing::TestParamInfo<TraceCase> &info) {
        // The names follow the order of the values above. A fourth case would also be called
        // "false", and test names must be unique, so extend this together with the list.
        return std::string(info.index == 0 ? "absent" : info.index == 1 ? "bare" : "false");
    });

namespace {

// A built-in plug-in that notes what it finds of the shell and the core when
// it is unregistered.
class WitnessPlugin : public QObject, public KivPluginInterface
{
    Q_OBJECT
    Q_INTERFACES(KivPluginInterface)

public:
    explicit WitnessPlugin(QStringList *notes)
        : m_notes(notes)
    {
        setObjectName("Witness");
    }
    bool initialize(const QString &, KivInterface *shell) override
    {
        // The downcast holds because the test passes a real QKiv to loadPlugins(); it gives
        // unregister() access to the log view, which it asks for on the concrete class.
        m_shell = static_cast<QKiv *>(shell);
        return true;
    }
    // Runs while the shell is being destroyed, so it may only touch what still exists then. Each
    // bool is formatted as 0 or 1, which gives notes such as "log view 0".
    void unregister() override
    {
        auto *app = static_cast<QApp *>(m_shell->app());
        m_notes->append(QString("log view %1").arg(m_shell->logView() != nullptr));
        m_notes->append(QString("core running %1").arg(app->cmdDispatcher() != nullptr));
    }

private:
    // Belongs to the test, since the notes are read after the shell has gone.
    QStringList *m_notes;
    QKiv *m_shell = nullptr;
};

} // namespace

TEST(Kiv, APluginUnregistersAfterTheLogViewWentAndBeforeTheCoreStops)
{
    // Declared before the fixture and so destroyed after it, which keeps the list valid for a
    // plug-in that unregisters as late as the fixture's own destruction.
    QStringList notes;
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    ASSERT_TRUE(shell.plugins()->add(new WitnessPlugin(&notes)));
    // Loading initializes the added plug-in as well, and unregister() depends on the shell pointer
    // stored at that point.
    shell.plugins()->loadPlugins(fixture.applicationPath() + "/kivplugins", &shell);

    // Deletes the shell but keeps the fixture, whose collected log texts are still needed for the
    // exit message.
    fixture.deleteShell();

    EXPECT_EQ(notes, (QStringList {"log view 0", "core running 1"}));
    EXPECT_TRUE(fixture.logTexts().contains("Witness: Plugin exited"));
}

TEST(Kiv, ExitClosesEveryTopLevelWindow)
{
    KivFixture fixture;
    QKiv &shell = fixture.shell();
    QWidget window;
    window.show();
    // The window has to be visible first, or the check after the exit would prove nothing.
    ASSERT_TRUE(window.isVisible());
    EXPECT_FALSE(shell.exiting);

    shell.exitApplication();

    EXPECT_TRUE(shell.exiting);
    EXPECT_FALSE(window.isVisible());
}

#include "kiv_test.moc"

TEST(Kiv, AdministratorModeStartsFromTheStoredLoginInfo)
{
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    {
        QSettings ini(settings.path() + "/kiv.ini", QSettings::IniFormat);
        // The login info holds the hash of the password, and logIn() takes the plain text, so "pw"
        // is hashed here and passed as it is below.
        ini.setValue("loginInfo/password", QAdminManager::passwordHash("pw"));
        ini.setValue("loginInfo/enabled", true);
    }
    KivFixture fixture({"-settings_path", settings.path()});
    QAdminManager *admin = fixture.shell().admin();
    // If the option were ignored, the shell would read other settings and the checks below would
    // say nothing about the stored login.
    ASSERT_EQ(fixture.shell().settingsPath(), settings.path());
    // Stored login info enables administrator mode but logs nobody in. A refused password must not
    // block the correct one that follows.
    EXPECT_TRUE(admin->isEnabled());
    EXPECT_FALSE(admin->isLoggedIn());
    EXPECT_FALSE(admin->logIn("other"));
    EXPECT_TRUE(admin->logIn("pw"));
}
