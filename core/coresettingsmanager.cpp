/*
 * Turns a group name into an ini file path below the root and opens a settings group on it. The
 * path and the profile stamped on the group are read under one lock, so they agree. An open group
 * later calls isCurrentProfile to compare its stamp, which lets setProfile and clearProfile switch
 * groups on and off without keeping a list of them.
 */
#include "core/coresettingsmanager.h"

#include "core/coresettings.h"

QCoreSettingsManager::QCoreSettingsManager() = default;
QCoreSettingsManager::~QCoreSettingsManager() = default;

bool QCoreSettingsManager::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryOwned<IfUnknownInterface, IfSettingsManager>(this, id, out);
}

QString QCoreSettingsManager::pathComponent(const QString &name)
{
    if (name == QLatin1String("."))
        return QStringLiteral("%2E");
    if (name == QLatin1String(".."))
        return QStringLiteral("%2E%2E");
    // The percent sign is escaped too, so distinct names stay distinct: a/b becomes a%2Fb, while a
    // literal a%2Fb becomes a%252Fb.
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u == '/' || u == '\\' || u == '%' || u < 0x20 || u == 0x7F)
            result += QLatin1Char('%')
                + QStringLiteral("%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        else
            result += c;
    }
    return result;
}

bool QCoreSettingsManager::openGroup(Kind kind, const QString &name, IfSettings **out)
{
    QMutexLocker locker(&m_lock);
    // The part before the first dot picks the file: a.b and a.c share a.ini and differ by section.
    const QString file
        = pathComponent(name.section(QLatin1Char('.'), 0, 0)) + QStringLiteral(".ini");
    QString path;
    switch (kind) {
    case Kind::Core:
        // The path leaves out the profile, yet the group still carries it and turns invalid when
        // it changes.
        path = m_root + QStringLiteral("/core/") + file;
        break;
    case Kind::Local:
        path = m_root + QStringLiteral("/core/local/") + pathComponent(m_profile) + QLatin1Char('/')
            + file;
        break;
    case Kind::Global:
        path = m_root + QStringLiteral("/core/global/") + pathComponent(m_profile)
            + QLatin1Char('/') + file;
        break;
    }
    QIfHolder<IfSettings> group(new QCoreSettings(this, m_profile, path, name));
    // A group that is not handed out is deleted on return, and its destructor calls
    // isCurrentProfile, which would deadlock on this non-recursive mutex if it were still held.
    locker.unlock();
    return group.handOut(out);
}

bool QCoreSettingsManager::coreGroup(const QString &name, IfSettings **out)
{
    return openGroup(Kind::Core, name, out);
}

bool QCoreSettingsManager::localGroup(const QString &name, IfSettings **out)
{
    return openGroup(Kind::Local, name, out);
}

bool QCoreSettingsManager::globalGroup(const QString &name, IfSettings **out)
{
    return openGroup(Kind::Global, name, out);
}

QString QCoreSettingsManager::root()
{
    QMutexLocker locker(&m_lock);
    return m_root;
}

// Groups already open keep the path built from the old root.
void QCoreSettingsManager::setRoot(const QString &folder)
{
    QMutexLocker locker(&m_lock);
    m_root = folder;
}

void QCoreSettingsManager::setProfile(const QString &name)
{
    QMutexLocker locker(&m_lock);
    // A null text means "no profile"; an empty connection name is a profile.
    m_profile = name.isNull() ? QStringLiteral("") : name;
}

void QCoreSettingsManager::clearProfile()
{
    QMutexLocker locker(&m_lock);
    m_profile = QString();
}

bool QCoreSettingsManager::isCurrentProfile(const QString &name)
{
    QMutexLocker locker(&m_lock);
    // A group opened while no profile was current never matches, not even
    // the empty profile.
    return !m_profile.isNull() && !name.isNull() && m_profile == name;
}

void QCoreSettingsManager::barrier()
{
    QMutexLocker locker(&m_lock);
}
