/*
 * Reads and writes one group of an ini file, whose dotted name, such as a.b, is a single top-level
 * section rather than a nested path. The base settings object stays inside that section for key
 * access, while work on the sections below goes through a second, ungrouped object on the same
 * file. Reads and changes first ask the manager whether the group's profile is still current; if
 * not, reads give empty or default results and changes do nothing.
 */
#include "core/coresettings.h"

#include "core/coresettingsmanager.h"

#include <QDebug>

QCoreSettings::QCoreSettings(
    QCoreSettingsManager *manager, const QString &profile, const QString &file, const QString &name)
    : QSettings(file, QSettings::IniFormat)
    , m_profile(profile)
    , m_manager(manager)
    , m_file(file)
    , m_name(name)
{
    setFallbacksEnabled(false);
    if (!m_name.isEmpty())
        beginGroup(m_name);
}

QCoreSettings::~QCoreSettings()
{
    if (isValid() && !m_name.isEmpty())
        endGroup();
    // QSettings writes pending changes when it is destroyed.
}

bool QCoreSettings::queryInterface(const QIfId &id, void **out)
{
    return qIfQueryCounted<IfSettings, IfUnknownObject>(this, id, out);
}

bool QCoreSettings::isValid()
{
    // The answer can go stale at once, since another thread may switch the profile; a return to
    // the same profile makes the group valid again.
    return m_manager && m_manager->isCurrentProfile(m_profile);
}

QString QCoreSettings::group()
{
    return isValid() ? m_name : QString();
}

QStringList QCoreSettings::childGroups()
{
    QStringList result;
    if (!isValid())
        return result;
    const QString prefix = m_name + QLatin1Char('.');
    QSettings file(m_file, QSettings::IniFormat);
    for (const QString &section : file.childGroups()) {
        if (section.startsWith(prefix))
            result.append(section.mid(prefix.size()));
    }
    return result;
}

bool QCoreSettings::openChild(const QString &name, IfSettings **out)
{
    if (!out || !isValid())
        return false;
    QIfHolder<IfSettings> child(
        new QCoreSettings(m_manager, m_profile, m_file, m_name + QLatin1Char('.') + name));
    return child.handOut(out);
}

void QCoreSettings::removeSections(const QString &target)
{
    const QString below = target + QLatin1Char('.');
    // This object sits inside its own section and would resolve names relative to it, so removal
    // needs an ungrouped one.
    QSettings file(m_file, QSettings::IniFormat);
    for (const QString &section : file.childGroups()) {
        if (section == target || section.startsWith(below)) {
            file.remove(section);
            qDebug("Core settings: removed group %s", section.toLocal8Bit().constData());
        }
    }
}

void QCoreSettings::removeChild(const QString &name)
{
    if (isValid())
        removeSections(m_name + QLatin1Char('.') + name);
}

void QCoreSettings::removeAll()
{
    if (isValid())
        removeSections(m_name);
}

void QCoreSettings::removeKeys()
{
    // Inside the group an empty key stands for all of its keys; the dotted
    // groups below are sections of their own and stay.
    if (isValid() && !m_name.isEmpty())
        QSettings::remove(QString());
}

void QCoreSettings::setValue(const QString &key, const QVariant &value)
{
    if (isValid())
        QSettings::setValue(key, value);
}

QVariant QCoreSettings::value(const QString &key, const QVariant &defaultValue)
{
    if (!isValid())
        return defaultValue;
    return QSettings::value(key, defaultValue);
}

void QCoreSettings::setValues(const QHash<QString, QVariant> &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        setValue(it.key(), it.value());
}

QHash<QString, QVariant> QCoreSettings::values()
{
    QHash<QString, QVariant> result;
    if (!isValid())
        return result;
    for (const QString &key : allKeys())
        result.insert(key, value(key));
    return result;
}

// Has no validity check, so values set before a profile change can still be written out.
void QCoreSettings::sync()
{
    QSettings::sync();
}
