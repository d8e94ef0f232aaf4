/*
 * Hands out decoded pictures from one process-wide cache. A lookup stats the file, then either
 * returns the stored pixmap or decodes again and makes room by evicting older entries. The byte
 * total is kept by hand, so whoever changes or removes an entry must adjust it as well.
 */
#include "client/archive/emapbackground.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImage>

namespace {

struct Entry
{
    qint64 modifiedMs = 0;
    qint64 fileSize = -1;
    QPixmap picture;
    qint64 bytes = 0;
    quint64 lastUse = 0;
};

struct Cache
{
    QHash<QString, Entry> entries;
    qint64 limitBytes = QEmapBackground::kDefaultLimitBytes;
    qint64 bytes = 0;
    quint64 uses = 0;
    int decodes = 0;

    void evict(const QString &keep)
    {
        // With a limit of 100 and entries of 60, 30 and 40 bytes, the total of 130 drops to 70
        // once the oldest, 60, goes. A single entry may exceed the limit.
        while (bytes > limitBytes && entries.size() > 1) {
            auto oldest = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it.key() != keep && (oldest == entries.end() || it->lastUse < oldest->lastUse))
                    oldest = it;
            if (oldest == entries.end())
                return;
            bytes -= oldest->bytes;
            entries.erase(oldest);
        }
    }
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

} // namespace

namespace QEmapBackground {

QPixmap picture(const QString &path)
{
    if (path.isEmpty())
        return QPixmap();
    const QFileInfo file(path);
    Cache &c = cache();
    if (!file.isFile()) {
        auto gone = c.entries.find(path);
        if (gone != c.entries.end()) {
            c.bytes -= gone->bytes;
            c.entries.erase(gone);
        }
        return QPixmap();
    }
    const qint64 modifiedMs = file.lastModified().toMSecsSinceEpoch();
    const qint64 size = file.size();
    // A new path gets a default entry here; its size of -1 matches no file, so it goes on to the
    // decode.
    Entry &entry = c.entries[path];
    entry.lastUse = ++c.uses;
    if (entry.modifiedMs == modifiedMs && entry.fileSize == size)
        return entry.picture;
    c.bytes -= entry.bytes;
    const QImage image(path);
    ++c.decodes;
    // Stored even when the decode failed, so a broken file is not decoded again until it changes.
    entry.modifiedMs = modifiedMs;
    entry.fileSize = size;
    entry.picture = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    // Depth is in bits: 1000 by 500 pixels at depth 32 count as 2,000,000 bytes.
    entry.bytes = entry.picture.isNull()
        ? 0
        : qint64(entry.picture.width()) * entry.picture.height() * entry.picture.depth() / 8;
    c.bytes += entry.bytes;
    const QPixmap result = entry.picture;
    c.evict(path);
    return result;
}

qint64 cachedBytes()
{
    return cache().bytes;
}

int decodeCount()
{
    return cache().decodes;
}

void clear()
{
    Cache &c = cache();
    c.entries.clear();
    c.bytes = 0;
    c.decodes = 0;
}

} // namespace QEmapBackground
