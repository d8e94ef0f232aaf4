/*
 * Keeps events in a sorted vector that answers the searches, and mirrors them to a text log.
 * Starts and ends change the vector first and then append a line; a failed write doesn't undo the
 * change in memory. load() rebuilds the vector by joining the end lines to their starts by id, and
 * expire() shrinks it and has the log written anew from it. The two private writers, writeLine()
 * and rewrite(), share the file handle and the failure state, take no lock themselves and count on
 * the caller holding the mutex.
 */
#include "recorder/vcaevents.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

namespace {

// Tabs part the fields and line ends part the records, so neither may occur inside a text. The
// event in memory keeps its original text; after a restart it has the blanks.
QByteArray textField(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return out;
}

// Thirteen fields, in the order load() takes them by index; the two must change together. The
// numbers at the end also matter: load() trims the line, which would eat an empty last field.
QByteArray startLine(const QVcaEvent &e)
{
    return "S\t" + QByteArray::number(e.id) + '\t' + QByteArray::number(e.source) + '\t'
        + QByteArray::number(e.time1) + '\t' + QByteArray::number(e.localTime1) + '\t'
        + textField(e.type) + '\t' + textField(e.ruleName) + '\t' + textField(e.zoneName) + '\t'
        + textField(e.className) + '\t' + QByteArray::number(e.rect.x1) + '\t'
        + QByteArray::number(e.rect.y1) + '\t' + QByteArray::number(e.rect.x2) + '\t'
        + QByteArray::number(e.rect.y2) + '\n';
}

QByteArray endLine(qint64 id, qint64 time2, qint64 localTime2)
{
    return "E\t" + QByteArray::number(id) + '\t' + QByteArray::number(time2) + '\t'
        + QByteArray::number(localTime2) + '\n';
}

// The order of m_events, which the binary searches in add() and query() rely on. The id settles
// equal times, so the order is the same after a restart.
bool earlier(const QVcaEvent &a, const QVcaEvent &b)
{
    return a.time1 != b.time1 ? a.time1 < b.time1 : a.id < b.id;
}

} // namespace

// Touches no file: load() reads the log, and the first write makes the folder and opens it.
QVcaEventStore::QVcaEventStore(const QString &folder, LogCallback log)
    : m_folder(folder)
    , m_file(folder + QStringLiteral("/events.log"))
    , m_log(std::move(log))
{ }

QVcaEventStore::~QVcaEventStore()
{
    if (m_out)
        fclose(m_out);
}

void QVcaEventStore::load()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared before the file is opened, so a file that can't be opened leaves an empty store.
    m_events.clear();
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Maps an id to its position in m_events, which holds only while events are appended. That is
    // why the sort waits until the last line is read.
    std::map<qint64, size_t> byId;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        const QList<QByteArray> f = line.split('\t');
        bool ok = true;
        if (f.size() == 13 && f[0] == "S") {
            QVcaEvent e;
            bool good[9];
            e.id = f[1].toLongLong(&good[0]);
            e.source = f[2].toInt(&good[1]);
            e.time1 = f[3].toLongLong(&good[2]);
            e.localTime1 = f[4].toLongLong(&good[3]);
            e.type = QString::fromUtf8(f[5]);
            e.ruleName = QString::fromUtf8(f[6]);
            e.zoneName = QString::fromUtf8(f[7]);
            e.className = QString::fromUtf8(f[8]);
            e.rect.x1 = f[9].toInt(&good[4]);
            e.rect.y1 = f[10].toInt(&good[5]);
            e.rect.x2 = f[11].toInt(&good[6]);
            e.rect.y2 = f[12].toInt(&good[7]);
            // Ids must be positive, and of two starts with the same id the first one stays.
            good[8] = e.id > 0 && byId.find(e.id) == byId.end();
            for (bool g : good)
                ok = ok && g;
            if (ok) {
                byId[e.id] = m_events.size();
                m_events.push_back(e);
                m_nextId = std::max(m_nextId, e.id + 1);
            }
        } else if (f.size() == 4 && f[0] == "E") {
            bool a = false, b = false, c = false;
            const qint64 id = f[1].toLongLong(&a);
            const qint64 time2 = f[2].toLongLong(&b);
            const qint64 local2 = f[3].toLongLong(&c);
            auto it = byId.find(id);
            // An end without a start read before it is dropped, as happens when the start couldn't
            // be written. Of several ends for one event the last one counts.
            if (a && b && c && it != byId.end()) {
                m_events[it->second].time2 = time2;
                m_events[it->second].localTime2 = local2;
            }
        }
    }
    std::sort(m_events.begin(), m_events.end(), earlier);
}

qint64 QVcaEventStore::nextId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The id is used up at once, whether or not an event is later added with it.
    return m_nextId++;
}

bool QVcaEventStore::writeLine(const QByteArray &line, qint64 nowMs)
{
    // During the wait the disk isn't touched at all: after a failure at 10000 ms the next attempt
    // comes with the first line at 40000 ms or later. Lines turned away are not queued; their
    // events get into the file only if rewrite() later writes out the vector.
    if (m_failed && nowMs < m_retryAtMs)
        return false;
    if (!m_out) {
        if (!QDir().mkpath(m_folder)) {
            if (!m_failed)
                m_log(QStringLiteral("VCA: can't store events in %1: the folder can't be made; "
                                     "events are kept in memory only until it works")
                          .arg(m_folder));
            m_failed = true;
            m_retryAtMs = nowMs + kRetryMs;
            return false;
        }
        // Append mode keeps what load() read, and binary mode keeps the line ends as written.
        m_out = fopen(QFile::encodeName(m_file).constData(), "ab");
    }
    // Flushed line by line so that a full disk shows up at the line it hits, and not at some later
    // write or at the close.
    const bool ok = m_out
        && fwrite(line.constData(), 1, size_t(line.size()), m_out) == size_t(line.size())
        && fflush(m_out) == 0;
    if (!ok) {
        // Logged on the first failure only, not on each retry. The message is built before
        // fclose(), which could change errno.
        if (!m_failed)
            m_log(QStringLiteral("VCA: can't store events in %1: %2; events are kept in memory "
                                 "only until it works")
                      .arg(m_file, QString::fromLocal8Bit(strerror(errno))));
        m_failed = true;
        m_retryAtMs = nowMs + kRetryMs;
        if (m_out)
            fclose(m_out);
        // Without a handle the next attempt starts over, with the folder made and the file opened
        // again.
        m_out = nullptr;
        return false;
    }
    if (m_failed) {
        m_failed = false;
        m_log(QStringLiteral("VCA: storing events again"));
    }
    return true;
}

void QVcaEventStore::add(const QVcaEvent &event, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keeps nextId() ahead even of an id that didn't come from it.
    m_nextId = std::max(m_nextId, event.id + 1);
    // Drops a tenth in one go, 200000 events from the old end, because erasing at the front moves
    // the rest of the vector. The log keeps their lines until the next rewrite.
    if (m_events.size() >= kMaxEvents)
        m_events.erase(m_events.begin(), m_events.begin() + qint64(kMaxEvents / 10));
    // Usually the end of the vector; the search puts a start that arrives late in its place.
    auto at = std::upper_bound(m_events.begin(), m_events.end(), event, earlier);
    m_events.insert(at, event);
    writeLine(startLine(event), nowMs);
}

// An id that isn't in memory, perhaps because it expired, changes nothing and writes no line.
// Setting the end leaves time1 and the id alone, so the order holds.
void QVcaEventStore::end(qint64 id, qint64 time2, qint64 localTime2, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ends are of recent events: look from the newest.
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->id == id) {
            it->time2 = time2;
            it->localTime2 = localTime2;
            writeLine(endLine(id, time2, localTime2), nowMs);
            return;
        }
    }
}

QVcaQueryRes QVcaEventStore::query(const QVcaQueryReq &q) const
{
    const std::set<qint32> sources(q.sources.begin(), q.sources.end());
    const QSet<QString> rules(q.rules.begin(), q.rules.end());
    const QSet<QString> zones(q.zones.begin(), q.zones.end());
    const QSet<QString> types(q.types.begin(), q.types.end());
    const QSet<QString> classes(q.classes.begin(), q.classes.end());
    QVcaQueryRes res;
    std::vector<const QVcaEvent *> found;
    std::lock_guard<std::mutex> lock(m_mutex);
    QVcaEvent first;
    first.time1 = q.time1;
    // The smallest id sorts before any event of the same time, so those starting exactly at
    // q.time1 are found. The end of the period is included as well.
    first.id = std::numeric_limits<qint64>::min();
    for (auto it = std::lower_bound(m_events.begin(), m_events.end(), first, earlier);
         it != m_events.end() && it->time1 <= q.time2; ++it) {
        if ((sources.empty() || sources.count(it->source))
            && (rules.isEmpty() || rules.contains(it->ruleName))
            && (zones.isEmpty() || zones.contains(it->zoneName))
            && (types.isEmpty() || types.contains(it->type))
            && (classes.isEmpty() || classes.contains(it->className)))
            found.push_back(&*it);
    }
    size_t from = 0;
    // The matches are in time order, so skipping the front keeps the newest: 250 found with a
    // limit of 100 start at 150. A limit of 0 or less means none.
    if (q.limit > 0 && found.size() > size_t(q.limit)) {
        from = found.size() - size_t(q.limit);
        res.overflow = true;
    }
    res.events.reserve(int(found.size() - from));
    for (size_t i = from; i < found.size(); ++i)
        res.events.append(*found[i]);
    return res;
}

void QVcaEventStore::expire(const std::vector<qint64> &cutoffPerCamera, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t before = m_events.size();
    m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                       [&](const QVcaEvent &e) {
                           // The source is the index into the cut-offs. Events of a source outside
                           // the list stay, and so does one that started exactly at the cut-off.
                           return e.source >= 0 && size_t(e.source) < cutoffPerCamera.size()
                               && e.time1 < cutoffPerCamera[size_t(e.source)];
                       }),
        m_events.end());
    // remove_if() keeps the order of the rest, so no sorting is needed, and the whole file is
    // written only when something went.
    if (m_events.size() != before)
        rewrite(nowMs);
}

void QVcaEventStore::rewrite(qint64 nowMs)
{
    // During the wait the file keeps the expired events, although they are gone from memory.
    if (m_failed && nowMs < m_retryAtMs)
        return;
    // Closed first because the commit puts a new file in place of the old one, and a handle kept
    // open would still belong to the old one. The next writeLine() opens the new file.
    if (m_out) {
        fclose(m_out);
        m_out = nullptr;
    }
    // Writes to a temporary file that takes the log's name only at commit(), so a failure halfway
    // leaves the old log whole.
    QSaveFile file(m_file);
    bool ok = QDir().mkpath(m_folder) && file.open(QIODevice::WriteOnly);
    for (const QVcaEvent &e : m_events) {
        if (!ok)
            break;
        // A time2 of 0 means still running: no end line is written, and end() can append it later.
        ok = file.write(startLine(e)) >= 0
            && (e.time2 == 0 || file.write(endLine(e.id, e.time2, e.localTime2)) >= 0);
    }
    if (!ok || !file.commit()) {
        if (!m_failed)
            m_log(QStringLiteral("VCA: can't store events in %1: %2")
                      .arg(m_file, file.errorString()));
        m_failed = true;
        m_retryAtMs = nowMs + kRetryMs;
    }
}

size_t QVcaEventStore::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events.size();
}

// Needs slotMs above 0, as it is the divisor. Unlike in query(), the end of the period is
// excluded, so periods that adjoin don't count an event twice.
std::vector<QVcaEventStore::Count> QVcaEventStore::counts(
    qint64 fromMs, qint64 toMs, qint64 slotMs) const
{
    std::map<std::tuple<int, QString, qint64>, qint64> buckets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const QVcaEvent &e : m_events)
            if (e.time1 >= fromMs && e.time1 < toMs)
                ++buckets[std::make_tuple(
                    int(e.source), e.ruleName, fromMs + (e.time1 - fromMs) / slotMs * slotMs)];
    }
    std::vector<Count> out;
    // The map's order gives the rows by camera, rule and slot. Slots without events have no row,
    // so a reader has to fill in the zeros.
    for (const auto &s : buckets)
        out.push_back({std::get<0>(s.first), std::get<1>(s.first), std::get<2>(s.first), s.second});
    return out;
}
