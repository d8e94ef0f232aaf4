#pragma once

// The server core: the application object of the program Tolmarc with its
// built-in core plug-ins, started and stopped in one fixed order.
//
// start: the crash handler (crash folder), the layers' modules and the
// application object, the crash handler's log, the built-in plug-ins under the
// owner "tolmarc" in their order, the message groups that no plug-in
// registers, the application's start sequence, the recorder controller
// following the server "tolmarc", the core logged in as "Tolmarc" (every
// plug-in loads its data), "Service started". stop runs it backwards.
//
// Ownership: the core owns the application object (and through its plug-in
// manager every plug-in) from start to stop. Thread: start and stop on one
// thread, which the core task-scheduler thread never waits for; both block
// until the application's sequences have run. Start once per process, stop
// only after start.

#include <QString>
#include <QStringList>

#include <memory>

class IfAppModule;
class QApp;
template <typename Module> class QModuleInstaller;
using QAppModules = QModuleInstaller<IfAppModule>;
class QDvrController;

// Where the application object of the core finds its folders.
struct QServerCoreSetup
{
    // The folder of the program, which holds "coreplugins".
    QString applicationFolder;
    // The program's arguments as the option table reads them.
    QStringList arguments;
    // Where crash reports go.
    QString crashFolder;

    // The running program's: its folder and arguments, the crash folder
    // under the home folder. Needs the QCoreApplication.
    static QServerCoreSetup program();
};

class QServerCore
{
public:
    static constexpr const char *kOwner = "tolmarc";
    static constexpr const char *kCoreUser = "Tolmarc";

    QServerCore();
    ~QServerCore();
    QServerCore(const QServerCore &) = delete;
    QServerCore &operator=(const QServerCore &) = delete;

    // echo: every line of the application log is printed on standard output too.
    void start(bool echo);
    void start(bool echo, const QServerCoreSetup &setup);
    void stop();

    // Null while stopped.
    QApp *app() const { return m_app; }
    QDvrController *controller() const { return m_controller; }

    // The crash folder of the program: the home folder followed by "/Tolmarc".
    static QString crashFolder();

private:
    void log(const QString &text);

    std::unique_ptr<QAppModules> m_modules;
    QApp *m_app = nullptr;
    QDvrController *m_controller = nullptr; // owned by the plug-in manager
};
