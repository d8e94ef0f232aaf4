#pragma once

// What views reach of the console's shell root beyond its service getters:
// the program's folder, leaving the program, the tool windows of a
// connection, the language and style managers, and the pointer events its
// application event filter sees. The shell root implements it beside
// KivInterface (which stays the plug-ins' door and does not change); the
// console services bundle resolves it once (consoleservices.h).
//
// GUI thread only. Nothing it returns is owned by the caller.

#include <QString>

#include <functional>

class KivInterface;
class QDragMoveEvent;
class QLanguageManager;
class QLogView;
class QMouseEvent;
class QObject;
class QStyleManager;
class QWidget;

// Handlers of the pointer events; an empty one is not connected.
struct QConsolePointerHandlers
{
    std::function<void(QWidget *, QMouseEvent *)> moved;
    std::function<void(QWidget *, QDragMoveEvent *)> dragMoved;
    std::function<void(QWidget *, QMouseEvent *)> pressed;
    std::function<void(QWidget *, QMouseEvent *)> released;
};

class ConsoleRootInterface
{
public:
    virtual ~ConsoleRootInterface() = default;

    // The folder of the program and of the files beside it (layouts,
    // players).
    virtual QString programFolder() const = 0;
    // Marks the console as leaving and asks every top-level window to close.
    virtual void exitApplication() = 0;
    virtual bool isExiting() const = 0;

    // The window of recent log lines (always there).
    virtual QLogView *logView() const = 0;
    // The tool windows of a connection; null while there is none (the PTZ
    // control window also in a console without the live layer).
    virtual QWidget *toolboxWindow() const = 0;
    virtual QWidget *ptzControlView() const = 0;

    virtual QLanguageManager *languageManager() = 0;
    virtual QStyleManager *styleManager() = 0;

    // Calls the handlers for the pointer events the shell's event filter
    // sees, until the receiver is destroyed.
    virtual void connectPointer(QObject *receiver, const QConsolePointerHandlers &handlers) = 0;
};

// The root interface of the shell, or null for a null shell or one that
// does not implement it (a stand-in).
ConsoleRootInterface *qConsoleRoot(KivInterface *shell);
