#pragma once

// The application log: every program has one (QCoreLog), owned by the
// application object and handed to plug-ins and services through IfApp. An
// entry has a message, a source (the sending object, or empty) and a category
// (the part of the system, "Core" for the core runtime). Every operation may
// be called from any thread; the sink and the filter may log again from inside
// their calls.
//
// A second stream carries notifications: recorder-event records that the log
// writes as lines and hands to one sink, or holds (at most 250) until a sink
// is set.

#include "core/ifunknown.h"

class QString;
class QStringList;
struct IfNotify;
struct IfMsgBase;
struct QDvrEvent;

// Receives the log's notifications. Not owned by the log; its owner clears it
// from the log before it goes away. Called on the posting thread under the
// log's lock for live records, and outside the lock for the records that
// waited for a sink.
class IfLogNotificationSink
{
public:
    virtual void receive(const QDvrEvent &record) = 0;

protected:
    virtual ~IfLogNotificationSink() = default;
};

// Decides per entry whether it is written. Not owned by the log; called under
// the log's lock on the logging thread.
class IfLogFilter
{
public:
    virtual bool accept(const QString &message, const QString &source, const QString &category) = 0;

protected:
    virtual ~IfLogFilter() = default;
};

struct IfAppLog : IfUnknownInterface
{
    Q_IF_ID("{9A899A5A-ECC8-4101-AB78-00635AE41E6D}")

    /** Slot 1: sets or clears (null) the filter. */
    virtual void setFilter(IfLogFilter *filter) = 0;
    /** Slot 2. */
    virtual bool hasNotificationSink() = 0;
    /** Slot 3: sets or clears the sink; a new sink receives the waiting notifications. */
    virtual void setNotificationSink(IfLogNotificationSink *sink) = 0;
    /** Slot 4. */
    virtual void setDebug(bool on) = 0;
    /** Slot 5: as log, only when the debug flag is set. */
    virtual void debug(const char *message, const char *source, const char *category) = 0;
    /** Slot 6. */
    virtual bool isDebug() = 0;
    /** Slot 7: writes an entry. */
    virtual void log(const QString &message, const QString &source, const QString &category) = 0;
    /** Slot 8: the texts are UTF-8. */
    virtual void log(const char *message, const char *source, const char *category) = 0;
    /** Slot 9: logs the message (category "Core") when the condition is false; returns it. */
    virtual bool check(bool condition, const char *message) = 0;
    /** Slot 10: a notification of severity 3 and type 2. */
    virtual void postText(const QString &sourceName, const QString &message) = 0;
    /** Slot 11: a notification of severity 1 and type 1 naming the command and its user. */
    virtual void postConfigurationChange(
        const QString &sourceName, IfMsgBase *command, const QString &message, const QString &user)
        = 0;
    /** Slot 12. */
    virtual void postEvent(
        const QString &sourceName, const QString &message, int severity, int type)
        = 0;
    /** Slot 13: fills a fresh record stamped now. */
    virtual void makeNotification(QDvrEvent *record, int severity, int type) = 0;
    /** Slot 14: logs the record's message and hands the record on. */
    virtual void postNotification(const QDvrEvent &record) = 0;
    /** Slot 15: appends the recent lines numbered first and later; returns the next line's number.
     */
    virtual int lastEntries(QStringList *lines, int first) = 0;
    /** Slot 16: told (null, 0) after every entry, outside the log's lock; borrowed. */
    virtual IfNotify *notifier() = 0;
    /** Slot 17: the absolute path of the log folder. */
    virtual QString folder() = 0;
    /** Slot 18: as log (slot 7), for the lines of a busy path: the line may wait in memory
     * for a short while (tens of milliseconds) and then reaches the file with the lines after
     * it. An entry of log() writes the waiting lines before its own, so the file keeps the
     * order of the entries. */
    virtual void logSoon(const QString &message, const QString &source, const QString &category)
        = 0;
    /** Slot 19: writes the waiting lines (see logSoon) to the file now. */
    virtual void flush() = 0;
};
