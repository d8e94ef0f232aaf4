/*
 * Reads and writes one section of the local ini file through a QSettings that enters the section
 * on construction and leaves it on destruction, so that keys passed in are relative to it. The
 * folder is shared by the whole process and is read when an object opens the file, so it must be
 * set before that. Child groups are named by joining names with dots, and removal works on those
 * joined names.
 */
#include "client/shell/settingslocal.h"

#include <QMutex>
#include <QtDebug>

namespace {
QMutex g_pathLock;
QString g_path;
} // namespace

QSettingsLocal::QSettingsLocal(const QString &group, QObject *parent)
    : QSettings(localSettingsFile(), QSettings::IniFormat, parent)
    , m_group(group)
{
    setFallbacksEnabled(false);
    if (!m_group.isEmpty())
        beginGroup(m_group);
}

QSettingsLocal::~QSettingsLocal()
{
    if (!m_group.isEmpty())
        endGroup();
}

void QSettingsLocal::setLocalSettingsPath(const QString &folder)
{
    QMutexLocker locker(&g_pathLock);
    g_path = folder;
}

QString QSettingsLocal::localSettingsPath()
{
    QMutexLocker locker(&g_pathLock);
    return g_path;
}

QString QSettingsLocal::localSettingsFile()
{
    return localSettingsPath() + QStringLiteral("/kiv.ini");
}

void QSettingsLocal::setParent(QObject *parent)
{
    QObject::setParent(parent);
}

void QSettingsLocal::removeGroup(const QString &name)
{
    const QString prefix = m_group + QLatin1Char('.') + name;
    const QString below = prefix + QLatin1Char('.');
    // An object without a group is needed here, since childGroups lists sections relative to the
    // group entered.
    QSettingsLocal file;
    const QStringList sections = file.childGroups();
    for (const QString &section : sections) {
        // For group G and name N this takes "G.N" and "G.N.X" but leaves "G.NX", which only begins
        // alike.
        if (section != prefix && !section.startsWith(below))
            continue;
        file.beginGroup(section);
        file.remove(QString());
        file.endGroup();
        qDebug(" local settings: removed group %s", qPrintable(section));
    }
}

void QSettingsLocal::setValue(const QString &key, const QVariant &value)
{
    QSettings::setValue(key, value);
}

QVariant QSettingsLocal::value(const QString &key, const QVariant &defaultValue) const
{
    return QSettings::value(key, defaultValue);
}

void QSettingsLocal::setValues(const QHash<QString, QVariant> &values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        QSettings::setValue(it.key(), it.value());
}

QHash<QString, QVariant> QSettingsLocal::values() const
{
    QHash<QString, QVariant> result;
    const QStringList keys = allKeys();
    for (const QString &key : keys)
        result.insert(key, QSettings::value(key));
    return result;
}

LocalSettingsInterface *QSettingsLocal::group(const QString &name)
{
    return new QSettingsLocal(m_group.isEmpty() ? name : m_group + QLatin1Char('.') + name);
}
