#pragma once

// Where anything in the console posts a message for the operator that needs
// no immediate answer, optionally with an action the operator can trigger
// from it.

#include <QObject>
#include <QString>

class QAction;

class MessageCenterInterface
{
public:
    // The center is owned by the shell root and never deleted through this
    // interface, which therefore has no virtual destructor.
    /** Slot 0. */
    virtual void show(const QString &message) = 0;
    /** Slot 1: the action is made from its name when a factory has it. */
    virtual void show(const QString &message, const QString &action, bool priority) = 0;
    /** Slot 2: the center owns the action from here on. */
    virtual void addMessage(const QString &message, QAction *action, bool priority) = 0;
    /** Slot 3. */
    virtual int messageCount() = 0;

protected:
    ~MessageCenterInterface() = default;
};

Q_DECLARE_INTERFACE(MessageCenterInterface, "com.varnholt.Kiv.MessageCenterInterface/1.0")
