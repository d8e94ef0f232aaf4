#pragma once

// Captures the entries of a real log through its filter, in the order written,
// accepting every entry. Readable from any thread.

#include "core/ifapplog.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

class QTestLogCapture : public IfLogFilter
{
public:
    bool accept(const QString &message, const QString &source, const QString &category) override
    {
        QMutexLocker locker(&m_lock);
        m_entries.append({message, source, category});
        return true;
    }
    // Every entry as "source: message", or the message alone when the source
    // is empty.
    QStringList entries()
    {
        QMutexLocker locker(&m_lock);
        QStringList result;
        for (const Entry &entry : qAsConst(m_entries))
            result.append(
                entry.source.isEmpty() ? entry.message : entry.source + ": " + entry.message);
        return result;
    }
    QStringList categories()
    {
        QMutexLocker locker(&m_lock);
        QStringList result;
        for (const Entry &entry : qAsConst(m_entries))
            result.append(entry.category);
        return result;
    }
    // The messages of one source and category.
    QStringList messages(const QString &source, const QString &category)
    {
        QMutexLocker locker(&m_lock);
        QStringList result;
        for (const Entry &entry : qAsConst(m_entries))
            if (entry.source == source && entry.category == category)
                result.append(entry.message);
        return result;
    }
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_entries.clear();
    }

private:
    struct Entry
    {
        QString message;
        QString source;
        QString category;
    };
    QMutex m_lock;
    QVector<Entry> m_entries;
};
