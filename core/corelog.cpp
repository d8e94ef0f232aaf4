/*
 * Turns log calls into stamped, padded lines and sends them to a numbered file, a short in-memory
 * history and, when asked, standard output. Both log and logSoon end in entry, which filters,
 * rotates if needed, formats, and passes lines through writeLine into a byte buffer. writeWaiting
 * empties that buffer, either at once or later from the writer thread that scheduleWrite wakes.
 * Notifications take the same path as text and then go to a sink, or into a bounded queue until
 * one is set. File, buffer, history and sink share m_lock; the writer's flags have a separate
 * mutex.
 */
#include "core/corelog.h"

#include "core/ifmsg.h"
#include "core/ifuserex.h"
#include "core/timefunctions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <pthread.h>
#include <system_error>

namespace {

const QString kCoreCategory = QStringLiteral("Core");
const QString kNotificationSource = QStringLiteral("TMNotification");

// The local time of a line.
QString currentTimeStamp()
{
    // The stamp shows whole seconds: it is written once per second.
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString stamp;
    const qint64 local = localNowMs();
    // Rounds down for times before 1970 too: -1 ms gives (-1 - 999) / 1000 = -1, where plain
    // division would give 0 and merge two different seconds.
    const qint64 localSecond = local >= 0 ? local / 1000 : (local - 999) / 1000;
    if (localSecond != second) {
        // The number already holds local time, so it is formatted as UTC; a local format would add
        // the zone offset a second time.
        stamp = QDateTime::fromMSecsSinceEpoch(local, Qt::UTC)
                    .toString(QStringLiteral("hh:mm:ss dd.MM.yyyy "));
        second = localSecond;
    }
    return stamp;
}

} // namespace

QCoreLog::QCoreLog(bool echo, const QString &folder)
    : m_echo(echo)
{
    // Reserved, so that the buffer is kept when it has been written.
    m_waitingBytes.reserve(4096);
    setFolder(folder);
}

QCoreLog::~QCoreLog()
{
    {
        // The flag changes under the mutex so that the writer cannot test it, miss the change and
        // then sleep through the notify.
        std::lock_guard<std::mutex> wake(m_writerMutex);
        m_stopWriter = true;
    }
    m_writerWake.notify_one();
    // Joined before m_lock is taken: the writer may be inside flush waiting for that lock, and
    // joining while holding it would never end.
    if (m_writer.joinable())
        m_writer.join();
    QMutexLocker locker(&m_lock);
    writeWaiting();
    if (m_file)
        m_file->close();
    m_file.reset();
    m_waiting.clear();
}

bool QCoreLog::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfAppLog>(this, id, out);
}

QString QCoreLog::fileName(int number)
{
    return QStringLiteral("log%1.txt").arg(number);
}

QString QCoreLog::formatLine(
    const QString &timeStamp, const QString &source, const QString &category, const QString &line)
{
    // Built by copying the pieces rather than chained arg(), so that a "%1"
    // inside a source or message is written as it stands. One allocation
    // for the whole line.
    const int sourceWidth = qMax(source.size(), 30);
    const int categoryWidth = qMax(category.size(), 20);
    // This sum must match exactly what the calls below write, because the buffer starts
    // uninitialised and the helpers do not check its end. With a 20-character stamp, an empty
    // source, category "Core" and line "ok" it is 20 + 2 + 30 + 3 + 20 + 3 + 2 + 2 = 82. Longer
    // sources and categories widen their column instead of being cut.
    QString text(timeStamp.size() + 2 + sourceWidth + 3 + categoryWidth + 3 + line.size() + 2,
        Qt::Uninitialized);
    QChar *at = text.data();
    auto put = [&at](const QString &piece) {
        std::copy(piece.constData(), piece.constData() + piece.size(), at);
        at += piece.size();
    };
    auto putLatin1 = [&at](const char *piece) {
        while (*piece)
            *at++ = QLatin1Char(*piece++);
    };
    auto pad = [&at](int count) {
        std::fill(at, at + count, QLatin1Char(' '));
        at += count;
    };
    put(timeStamp);
    putLatin1("| ");
    put(source);
    pad(sourceWidth - source.size());
    putLatin1(" | ");
    put(category);
    pad(categoryWidth - category.size());
    putLatin1(" | ");
    put(line);
    putLatin1("\r\n");
    return text;
}

void QCoreLog::setFolder(const QString &folder)
{
    QMutexLocker locker(&m_lock);
    const QString path = folder.isEmpty()
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/logs")
        : QFileInfo(folder).absoluteFilePath();
    m_folder = QDir(path);
    // A pending retry belongs to the old folder. If opening fails here the flag stays false, so
    // entries do not try again until setFolder is called once more.
    m_reopenPending = false;
    if (!m_folder.exists() && !m_folder.mkpath(QStringLiteral("."))) {
        // The waiting lines were logged for the old file, so they are written before it closes;
        // without a file, writeWaiting would discard them.
        writeWaiting();
        if (m_file)
            m_file->close();
        m_file.reset();
        return;
    }
    openFile();
}

QString QCoreLog::folder()
{
    QMutexLocker locker(&m_lock);
    return m_folder.absolutePath();
}

void QCoreLog::setSizeLimit(qint64 bytes)
{
    QMutexLocker locker(&m_lock);
    m_sizeLimitBytes = bytes;
}

qint64 QCoreLog::sizeLimit()
{
    QMutexLocker locker(&m_lock);
    return m_sizeLimitBytes;
}

bool QCoreLog::applySizeOption(const QVariant &value)
{
    QString refusal;
    if (applySizeOption(value, &refusal))
        return true;
    log(refusal, QString(), kCoreCategory);
    return false;
}

bool QCoreLog::applySizeOption(const QVariant &value, QString *refusal)
{
    bool ok = false;
    // A list is refused explicitly because QVariant turns a one-element string list into that
    // element's text, which could then pass as a number. ok stays false in that case. Spaces
    // around a number are accepted.
    const qint64 bytes
        = value.type() == QVariant::StringList ? 0 : value.toString().trimmed().toLongLong(&ok);
    if (ok && bytes > 0) {
        setSizeLimit(bytes);
        return true;
    }
    if (refusal)
        *refusal
            = QStringLiteral("Option log_size \"%1\" is not a positive number of bytes; the log "
                             "file size limit stays %2")
                  .arg(value.toStringList().join(QLatin1Char(',')), QString::number(sizeLimit()));
    return false;
}

int QCoreLog::currentFileNumber()
{
    QMutexLocker locker(&m_lock);
    return m_file ? m_currentFile : 0;
}

// On success m_file and m_fileBytes describe the new file; on failure m_file is null, which the
// rest of the class takes to mean that no file is open.
bool QCoreLog::openNumbered(int number, bool truncate)
{
    auto file = std::make_unique<QFile>(m_folder.filePath(fileName(number)));
    // Lines are gathered in m_waitingBytes and written in one call.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered
        | (truncate ? QIODevice::Truncate : QIODevice::Append);
    if (!file->open(mode)) {
        m_file.reset();
        return false;
    }
    // Kept here from now on instead of asking the file system at every entry.
    m_fileBytes = file->size();
    m_file = std::move(file);
    return true;
}

void QCoreLog::openFile()
{
    writeWaiting();
    if (m_file)
        m_file->close();
    m_file.reset();
    // Continue the newest file that exists.
    int number = 1;
    // Searches downwards, so with log1.txt and log3.txt present number 3 is continued. Number 1
    // needs no test: it is the fallback, and opening it for appending creates it if it is missing.
    for (int n = kFileCount; n >= 2; --n) {
        if (QFileInfo::exists(m_folder.filePath(fileName(n)))) {
            number = n;
            break;
        }
    }
    m_currentFile = number;
    openNumbered(number, false);
}

bool QCoreLog::rotate()
{
    // Must come before the close, so that lines already counted for the old file end up there and
    // not in the next one.
    writeWaiting();
    if (m_file)
        m_file->close();
    m_file.reset();
    // Below the last number, rotation just moves on: from log2.txt to log3.txt. At 4, log1.txt is
    // deleted, 2 becomes 1, 3 becomes 2, 4 becomes 3, and a new log4.txt is started. The renames
    // run upwards because QDir::rename does not overwrite: each target name must have been freed
    // by the step before.
    if (m_currentFile == kFileCount) {
        m_folder.remove(fileName(1));
        // A missing file makes its rename fail; that file is simply skipped.
        for (int n = 2; n <= kFileCount; ++n)
            m_folder.rename(fileName(n), fileName(n - 1));
    } else {
        ++m_currentFile;
    }
    return openNumbered(m_currentFile, true);
}

void QCoreLog::writeLine(const QString &line)
{
    m_recentLines.append(line);
    if (m_recentLines.size() > kLineCount) {
        m_recentLines.removeFirst();
        ++m_droppedLines;
    }
    if (m_file) {
        // Counted now: the next entry decides on rotation as if it had been
        // written.
        // In Latin-1 as QString::toLatin1 gives it ("?" for what it lacks),
        // straight into the waiting bytes.
        const int before = m_waitingBytes.size();
        m_waitingBytes.resize(before + line.size());
        char *to = m_waitingBytes.data() + before;
        for (const QChar c : line)
            *to++ = c.unicode() > 0xff ? '?' : char(c.unicode());
        m_fileBytes += line.size();
    }
    if (m_echo) {
        // The echo uses the locale's encoding and is flushed per line, independently of the
        // Latin-1 bytes meant for the file.
        const QByteArray bytes = line.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
}

void QCoreLog::writeWaiting()
{
    // Cleared even when nothing waits, so that the next logSoon line asks for a new write. A
    // wake-up still under way then simply finds an empty buffer or writes newer lines early.
    m_writeScheduled = false;
    if (m_waitingBytes.isEmpty())
        return;
    if (m_file) {
        const qint64 written = m_file->write(m_waitingBytes);
        // writeLine counted these bytes in advance, so what did not get out is taken off again:
        // with 100 waiting and 60 written, 40 are subtracted; with an error result of -1, the full
        // 100.
        m_fileBytes -= m_waitingBytes.size() - qMax<qint64>(written, 0);
    }
    m_waitingBytes.resize(0);
}

void QCoreLog::scheduleWrite()
{
    // One request covers the lines that gather until the next writeWaiting, so a burst of logSoon
    // calls wakes the thread once.
    if (m_writeScheduled)
        return;
    if (!m_writer.joinable()) {
        try {
            m_writer = std::thread([this] { writerLoop(); });
        } catch (const std::system_error &) {
            // No thread to be had: the lines are written as they come.
            writeWaiting();
            // m_writeScheduled is still false here, so the next logSoon line tries to start the
            // thread again.
            return;
        }
    }
    m_writeScheduled = true;
    {
        std::lock_guard<std::mutex> wake(m_writerMutex);
        m_writeRequested = true;
    }
    m_writerWake.notify_one();
}

void QCoreLog::writerLoop()
{
    // Named, not the name of the thread that happened to start it.
    pthread_setname_np(pthread_self(), "Log writer");
    std::unique_lock<std::mutex> wake(m_writerMutex);
    for (;;) {
        // The condition is tested before sleeping, so a request made before the thread got here is
        // not lost.
        m_writerWake.wait(wake, [this] { return m_writeRequested || m_stopWriter; });
        // The lines that follow within the delay go out with the first one.
        m_writerWake.wait_for(
            wake, std::chrono::milliseconds(kSoonMs), [this] { return m_stopWriter; });
        if (m_stopWriter)
            return; // the destructor writes what waits
        // Cleared before the flush: a request that arrives while the flush runs stays set and
        // leads to another round.
        m_writeRequested = false;
        // flush takes m_lock, while scheduleWrite takes this mutex with m_lock held. Keeping it
        // locked across flush would let the two threads block each other.
        wake.unlock();
        flush();
        wake.lock();
    }
}

void QCoreLog::flush()
{
    QMutexLocker locker(&m_lock);
    writeWaiting();
}

void QCoreLog::log(const QString &message, const QString &source, const QString &category)
{
    entry(message, source, category, false);
}

void QCoreLog::logSoon(const QString &message, const QString &source, const QString &category)
{
    entry(message, source, category, true);
}

// Common path of log and logSoon. The steps keep their order: filter, retry of a lost file,
// rotation, then writing, so that a refused entry causes no file work and rotation is decided once
// per entry, before its first line.
void QCoreLog::entry(
    const QString &message, const QString &source, const QString &category, bool soon)
{
    {
        QMutexLocker locker(&m_lock);
        if (!m_filter || m_filter->accept(message, source, category)) {
            const bool retry = !m_file && m_reopenPending;
            if (retry) {
                // openFile works out the newest file number again, since the failed rotation may
                // have raised m_currentFile or renamed files. If that file is already full, the
                // test below rotates at once.
                openFile();
                m_reopenPending = !m_file;
            }
            // The size is compared before writing, so a file can pass the limit by its last entry:
            // at 2097151 bytes with a limit of 2097152 the whole entry still goes in. A message of
            // several lines is therefore not split between two files.
            if (m_file && m_fileBytes >= m_sizeLimitBytes && !rotate()) {
                // The next entry tries the folder again. The entry in hand is
                // lost when the rotation first fails; when the retry fails
                // too, it goes where entries go without a file.
                m_file.reset();
                m_reopenPending = true;
                if (!retry)
                    return;
            }
            // Taken once, so the lines of one message carry the same time.
            const QString stamp = currentTimeStamp();
            if (message.contains(QLatin1Char('\n'))) {
                static const QRegularExpression lineBreak(QStringLiteral("\r{0,1}\n"));
                // Empty parts are kept: "a\r\nb\n" gives "a", "b" and "", hence three lines, the
                // last with no text.
                const QStringList parts = message.split(lineBreak);
                for (const QString &part : parts)
                    writeLine(formatLine(stamp, source, category, part));
            } else {
                writeLine(formatLine(stamp, source, category, message));
            }
            // An immediate entry also writes the logSoon lines gathered before it, which keeps the
            // file in the order of the calls.
            if (soon && m_file)
                scheduleWrite();
            else
                writeWaiting();
        }
    }
    // Sent after this call has given up its hold on m_lock, and also when the filter refused the
    // entry, so a listener may find no new lines.
    m_notifier.notify(nullptr, 0);
}

void QCoreLog::log(const char *message, const char *source, const char *category)
{
    log(QString::fromUtf8(message), QString::fromUtf8(source), QString::fromUtf8(category));
}

void QCoreLog::setDebug(bool on)
{
    QMutexLocker locker(&m_lock);
    m_debug = on;
}

bool QCoreLog::isDebug()
{
    QMutexLocker locker(&m_lock);
    return m_debug;
}

void QCoreLog::debug(const char *message, const char *source, const char *category)
{
    // The texts are converted and formatted only when debug is on.
    if (isDebug())
        log(message, source, category);
}

bool QCoreLog::check(bool condition, const char *message)
{
    if (!condition)
        log(QString::fromUtf8(message), QString(), kCoreCategory);
    return condition;
}

// The filter is not owned. entry calls it under m_lock, so once this returns no other thread is
// still inside the previous filter.
void QCoreLog::setFilter(IfLogFilter *filter)
{
    QMutexLocker locker(&m_lock);
    m_filter = filter;
}

// Line numbers count from the log's creation, and the result is the number to pass as first next
// time. After 130 lines, 30 are dropped and 100 kept: first 120 starts at index 90 and appends ten
// lines, first 10 starts at index 0, and both return 130. With null lines it just returns the
// count.
int QCoreLog::lastEntries(QStringList *lines, int first)
{
    QMutexLocker locker(&m_lock);
    if (lines) {
        for (int i = qMax(0, first - m_droppedLines); i < m_recentLines.size(); ++i)
            lines->append(m_recentLines.at(i));
    }
    return m_recentLines.size() + m_droppedLines;
}

IfNotify *QCoreLog::notifier()
{
    return &m_notifier;
}

bool QCoreLog::hasNotificationSink()
{
    QMutexLocker locker(&m_lock);
    return m_sink != nullptr;
}

void QCoreLog::setNotificationSink(IfLogNotificationSink *sink)
{
    // The held records are swapped out under the lock and delivered after it is released, so a
    // slow sink does not stop other threads from logging. Passing null leaves the queue untouched
    // for a later sink.
    QList<QDvrEvent> taken;
    {
        QMutexLocker locker(&m_lock);
        m_sink = sink;
        if (sink)
            taken.swap(m_waiting);
    }
    for (const QDvrEvent &record : qAsConst(taken))
        sink->receive(record);
}

// Resets the whole record, so callers must fill in source, message and user afterwards. Both time
// pairs come from one clock reading and therefore agree.
void QCoreLog::makeNotification(QDvrEvent *record, int severity, int type)
{
    if (!record)
        return;
    *record = QDvrEvent();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 localNow = msecsUtcToLocal(now);
    record->time1 = now;
    record->time2 = now;
    record->localTime1 = localNow;
    record->localTime2 = localNow;
    record->severity = severity;
    record->type = type;
}

void QCoreLog::postText(const QString &sourceName, const QString &message)
{
    postEvent(sourceName, message, 3, 2);
}

void QCoreLog::postEvent(const QString &sourceName, const QString &message, int severity, int type)
{
    QDvrEvent record;
    makeNotification(&record, severity, type);
    record.sourceName = sourceName;
    record.message = message;
    postNotification(record);
}

void QCoreLog::postConfigurationChange(
    const QString &sourceName, IfMsgBase *command, const QString &message, const QString &user)
{
    QDvrEvent record;
    makeNotification(&record, 1, 1);
    record.sourceName = sourceName;
    record.message = message;
    if (command) {
        // Appended directly to the caller's message with no separator in between, so a prefix has
        // to bring its own space.
        record.message += QStringLiteral("Configuration changed (%1) ").arg(command->typeName());
        // On the server the context of a client's command is that user's rights object.
        const QIfHolder<IfUserEx> contextUser
            = QIfHolder<IfUserEx>::adopt(qIfCast<IfUserEx>(command->context()));
        if (contextUser)
            record.user = contextUser->login();
    }
    // Comes last so that a user named by the caller replaces the one found through the command.
    if (!user.isEmpty())
        record.user = user;
    postNotification(record);
}

void QCoreLog::postNotification(const QDvrEvent &record)
{
    // The record's source name becomes the category of the log line; the line's source is the
    // fixed text.
    log(record.message, kNotificationSource, record.sourceName);
    QMutexLocker locker(&m_lock);
    // The sink is called under m_lock, so another thread that replaces it waits until receive has
    // returned. Without a sink the first 250 records are kept and later ones are not queued,
    // though their text has gone through log.
    if (m_sink)
        m_sink->receive(record);
    else if (m_waiting.size() < kMaxWaitingNotifications)
        m_waiting.append(record);
}
