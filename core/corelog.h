#pragma once

// The application log (see IfAppLog). Not counted: the application object
// builds it before anything else and deletes it last.
//
// Lines go to rotating files "log1.txt" .. "log4.txt" in the log folder (the
// highest number is the newest), to the recent-lines list that log views read
// with lastEntries, and, with echo, to standard output. The caller formats and
// writes its own entry under the log's recursive lock. Lines of logSoon wait
// in memory for up to kSoonMs; a writer thread, started with the first such
// line, writes them then, and so does the next entry of log(), a rotation, a
// change of folder and the destructor, before anything else reaches the file.

#include "core/dvrevent.h"
#include "core/ifapplog.h"
#include "core/notify.h"

#include <QDir>
#include <QList>
#include <QRecursiveMutex>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class QFile;
class QVariant;

class QCoreLog : public IfAppLog
{
public:
    static constexpr int kFileCount = 4;
    static constexpr int kLineCount = 100;
    static constexpr qint64 kDefaultSizeLimitBytes = 2097152;
    static constexpr int kMaxWaitingNotifications = 250;
    // The longest a line of logSoon waits before it is written.
    static constexpr int kSoonMs = 20;

    // echo: every line is also written to standard output. folder: see setFolder.
    QCoreLog(bool echo, const QString &folder);
    ~QCoreLog() override;
    QCoreLog(const QCoreLog &) = delete;
    QCoreLog &operator=(const QCoreLog &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void setFilter(IfLogFilter *filter) override;
    bool hasNotificationSink() override;
    void setNotificationSink(IfLogNotificationSink *sink) override;
    void setDebug(bool on) override;
    void debug(const char *message, const char *source, const char *category) override;
    bool isDebug() override;
    void log(const QString &message, const QString &source, const QString &category) override;
    void log(const char *message, const char *source, const char *category) override;
    void logSoon(const QString &message, const QString &source, const QString &category) override;
    void flush() override;
    bool check(bool condition, const char *message) override;
    void postText(const QString &sourceName, const QString &message) override;
    void postConfigurationChange(const QString &sourceName, IfMsgBase *command,
        const QString &message, const QString &user) override;
    void postEvent(
        const QString &sourceName, const QString &message, int severity, int type) override;
    void makeNotification(QDvrEvent *record, int severity, int type) override;
    void postNotification(const QDvrEvent &record) override;
    int lastEntries(QStringList *lines, int first) override;
    IfNotify *notifier() override;
    QString folder() override;

    // An empty folder means "logs" beside the executable; a relative one is
    // made absolute. Creates the folder and continues its newest log file;
    // when that fails, entries are kept in memory only.
    void setFolder(const QString &folder);
    // A file of this size or more is rotated before the next entry.
    void setSizeLimit(qint64 bytes);
    qint64 sizeLimit();
    // Applies the "log_size" option as the application object reads it: a
    // positive whole number of bytes sets the limit; anything else (a text
    // that is not a number, 0, a negative number, a list) is reported in the
    // log and the limit stays as it is. Returns whether it was applied.
    bool applySizeOption(const QVariant &value);
    // The same, handing the report of a refused value to the caller instead
    // of logging it (the application object logs it after its banner).
    bool applySizeOption(const QVariant &value, QString *refusal);

    // The number of the file written now (1 to kFileCount); 0 when no file is open.
    int currentFileNumber();

    // The file name of log file number (1 to kFileCount).
    static QString fileName(int number);
    // One formatted line: the time stamp, source, category and one line of a
    // message, ending in CR LF.
    static QString formatLine(const QString &timeStamp, const QString &source,
        const QString &category, const QString &line);

private:
    void openFile();
    bool rotate();
    bool openNumbered(int number, bool truncate);
    void entry(const QString &message, const QString &source, const QString &category, bool soon);
    void writeLine(const QString &line);
    // Writes the waiting bytes to the open file; under m_lock.
    void writeWaiting();
    // Under m_lock: the writer thread writes the waiting bytes within kSoonMs.
    void scheduleWrite();
    void writerLoop();

    QRecursiveMutex m_lock;
    const bool m_echo;
    bool m_debug = false;
    // Set when a rotation failed: the next entry tries to open the newest
    // file again instead of keeping entries in memory for the rest of the run.
    // When that retry fails as well (a full disk: the old file opens, no new
    // one can be made), the entry goes to memory and the echo only.
    bool m_reopenPending = false;
    int m_currentFile = 1;
    qint64 m_sizeLimitBytes = kDefaultSizeLimitBytes;
    int m_droppedLines = 0;
    std::unique_ptr<QFile> m_file;
    qint64 m_fileBytes = 0; // the size of m_file, counted as it is written
    // Lines for m_file not written yet; m_writeScheduled while the writer
    // thread has been told of them.
    QByteArray m_waitingBytes;
    bool m_writeScheduled = false;
    QDir m_folder;
    QStringList m_recentLines;
    QNotify m_notifier;
    QList<QDvrEvent> m_waiting;
    IfLogNotificationSink *m_sink = nullptr;
    IfLogFilter *m_filter = nullptr;
    // The writer thread's wake-up; the lock is taken after m_lock, never the
    // other way round.
    std::mutex m_writerMutex;
    std::condition_variable m_writerWake;
    bool m_writeRequested = false;
    bool m_stopWriter = false;
    std::thread m_writer;
};
