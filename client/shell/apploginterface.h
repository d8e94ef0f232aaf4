#pragma once

// The shell's application log as views and services see it: a front of the
// core log with the category "Gui". write logs always; trace only while the
// core log's debug switch is on.

#include <QObject>
#include <QString>

class AppLogInterface
{
public:
    /** Slot 0. */
    virtual ~AppLogInterface() = default;
    /** Slot 1: the core log's debug switch. */
    virtual void setTrace(bool on) = 0;
    /** Slot 2. */
    virtual void trace(const QString &message, const QString &id) = 0;
    /** Slot 3. */
    virtual void trace(const QString &message) = 0;
    /** Slot 4. */
    virtual bool trace() = 0;
    /** Slot 5. */
    virtual void write(const QString &message, const QString &id) = 0;
    /** Slot 6: an empty id. */
    virtual void write(const QString &message) = 0;
    /** Slot 7: logs the message when the condition is false; returns the condition. */
    virtual bool check(bool condition, const QString &message) = 0;
};

Q_DECLARE_INTERFACE(AppLogInterface, "com.varnholt.Kiv.AppLogInterface/1.0")
