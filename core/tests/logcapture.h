#pragma once

// Captures the entries of a real log through its filter, as "source: message"
// (or the message alone when the source is empty), in the order written.

#include "core/ifapplog.h"

#include <QMutex>
#include <QString>
#include <QStringList>

class QTestLogCapture : public IfLogFilter
{
public:
    bool accept(const QString &message, const QString &source, const QString &category) override
    {
        QMutexLocker locker(&m_lock);
        m_entries.append(source.isEmpty() ? message : source + ": " + message);
        m_categories.append(category);
        return true;
    }
    QStringList entries()
    {
        QMutexLocker locker(&m_lock);
        return m_entries;
    }
    QStringList categories()
    {
        QMutexLocker locker(&m_lock);
        return m_categories;
    }
    void clear()
    {
        QMutexLocker locker(&m_lock);
        m_entries.clear();
        m_categories.clear();
    }

private:
    QMutex m_lock;
    QStringList m_entries;
    QStringList m_categories;
};
