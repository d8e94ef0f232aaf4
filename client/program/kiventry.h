#pragma once

// The entry of the console program: the Qt application's start-up constants,
// the core with the console's three core plug-ins (client/window/kivcore.h),
// the shell root with the modules of the console's layers, the built-in GUI
// plug-ins and those of the plug-in folder, and the shutdown in the reverse
// order.

#include "client/window/kivcore.h"
#include "client/window/kivmodule.h"
#include "core/ifunknown.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>
#include <vector>

class QApp;
class QIODevice;
class QApplication;
class QKiv;
class QMainApplicationWindow;
struct IfDeviceInfo;

inline constexpr const char *kKivApplicationName = "TolmarcConfig";
inline constexpr const char *kKivOrganizationName = "Varnholtsystems";
inline constexpr bool kKivQuitOnLastWindowClosed = true;

// The option that starts the operator console instead of the configuration
// console: "-operator" on the command line, or "operator=1" in the group
// [KIV] of kiv.ini. A value of 0 or false leaves it off.
inline constexpr const char *kKivOperatorOption = "operator";

// The option that writes one profile of the address book and ends, for
// scripts that prepare a console (make demo):
//     TolmarcConfig -writeProfile DESCRIPTION -profile.address HOST
//         -profile.port PORT -profile.login LOGIN [-profile.proxy 0|1]
// with the password as the first line of the standard input (never on the
// command line, where other users could read it). The profile connects with
// Tolmarc; it replaces the profile of the same description or is added
// last, and its password is sealed as the console seals the address book's
// passwords. Exit code 0, or 2 with one line on the standard error for
// incomplete values or a password that could not be stored.
inline constexpr const char *kKivWriteProfileOption = "writeProfile";

// Names the application and its maker and lets the last closed window quit.
void applyKivStartupConstants(QApplication &application);
// The shell modules of the console's layers above the window layer, lowest
// layer first: video, then live, archive and the scheduler configuration.
std::vector<QKivModuleFactory> kivShellModules();
// The built-in GUI plug-ins in their fixed order, then the plug-in folder
// "<application folder>/kivplugins".
void addGuiPlugins(QKiv &shell, const QString &applicationFolder);

// One operator window per record of the window manager's startup list (an
// empty list counts as one record on the primary screen that is not
// enabled): window i is
// "window.n<i>", registered with the window manager with its record, shown
// full size on its monitor when the record is enabled and hidden otherwise.
// The caller owns the windows; they go before the shell.
std::vector<std::unique_ptr<QMainApplicationWindow>> createOperatorWindows(QKiv &shell);

// The program from its core's start to its shutdown. The constructor installs
// the layers' modules, builds the core and the shell, adds the plug-ins and
// holds the console's own device description "kiv", which stays online; the destructor deletes the
// shell, stops and deletes the core and releases the description last.
class QKivProgram
{
public:
    explicit QKivProgram(QApplication &application,
        const QString &applicationFolder = QCoreApplication::applicationDirPath(),
        const QStringList &arguments = QCoreApplication::arguments());
    ~QKivProgram();
    QKivProgram(const QKivProgram &) = delete;
    QKivProgram &operator=(const QKivProgram &) = delete;

    // Builds and shows the main configuration window, then the operator
    // windows behind it, and runs the event loop; the program's exit code (1
    // when the first login failed for good, 0 when the connection was lost
    // before the window was built). As the operator console it opens the
    // operator windows alone (openOperatorConsole) and runs the event loop
    // until the last of them is closed.
    int exec();
    // The -writeProfile run (kKivWriteProfileOption) with the password read
    // from input; the program's exit code.
    int writeProfile(QIODevice &input);

    // The program was started as the operator console (kKivOperatorOption).
    bool isOperatorConsole() const;
    // The operator console: the operator windows without the configuration
    // window and without administrator mode. Nothing is connected: the
    // windows show the connect screen with the address book, from which the
    // operator logs in to a server with a user's account; a disconnect or a
    // lost server returns them to it. The first window is shown when no
    // startup record enables one. Closing the last shown window ends the
    // event loop.
    void openOperatorConsole();
    const std::vector<std::unique_ptr<QMainApplicationWindow>> &operatorWindows() const
    {
        return m_operatorWindows;
    }

    QApp &app() const { return *m_app; }
    QKiv &shell() const { return *m_shell; }
    IfDeviceInfo *clientDevice() const { return m_clientDevice.get(); }

private:
    QAppModules m_modules;
    QKivModules m_shellModules;
    std::unique_ptr<QApp> m_app;
    std::unique_ptr<QKiv> m_shell;
    QIfHolder<IfDeviceInfo> m_clientDevice;
    // The operator console's windows; they go before the shell.
    std::vector<std::unique_ptr<QMainApplicationWindow>> m_operatorWindows;
    std::unique_ptr<QObject> m_operatorCloseWatch;
};

// The program TolmarcConfig; returns its exit code.
int runTolmarcConfig(int argc, char **argv);
