#pragma once

// Settings objects of the shell. Local settings live in the workstation's
// "kiv.ini"; global settings are the groups of the connected server, shared by
// every object open on one group, written only through the group's write lock
// and saved through an observer (PersistentObjectInterface). Whoever asks for
// a settings object owns it; views make it their child with setParent.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class GlobalSettingsInterface;

class SettingsInterface
{
public:
    /** Slot 0: sets the QObject parent of the settings object. */
    virtual void setParent(QObject *parent) = 0;
    /** Slot 1: removes the child group and everything below it from the file. */
    virtual void removeGroup(const QString &name) = 0;
    /** Slot 2. */
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    /** Slot 3. */
    virtual QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const = 0;
    /** Slot 4: writes every entry. */
    virtual void setValues(const QHash<QString, QVariant> &values) = 0;
    /** Slot 5: every key of the group with its value. */
    virtual QHash<QString, QVariant> values() const = 0;
    /** Slot 6. */
    virtual ~SettingsInterface() = default;
};

class LocalSettingsInterface : public SettingsInterface
{
public:
    /** Slot 7: a new object on the child group (own name, a dot, name); the caller owns it. */
    virtual LocalSettingsInterface *group(const QString &name) = 0;
};

// The observer through which a user of a global settings object loads and
// saves its keys.
class PersistentObjectInterface
{
public:
    /** Slot 0. */
    virtual ~PersistentObjectInterface() = default;
    /** Slot 1: lock, write, commit. */
    virtual void save(GlobalSettingsInterface *settings) = 0;
    /** Slot 2: read, then validate. */
    virtual void load(GlobalSettingsInterface *settings) = 0;
};

class GlobalSettingsInterface : public SettingsInterface
{
public:
    /** Slot 7. */
    virtual void setObserver(PersistentObjectInterface *observer) = 0;
    /** Slot 8: a new object on the child group, deleted when this one is; the caller owns it. */
    virtual GlobalSettingsInterface *group(const QString &name) = 0;
    /** Slot 9: the observer's save, when this object holds the write lock. */
    virtual void saveNow() = 0;
    /** Slot 10: the observer's load. */
    virtual void loadNow() = 0;
    /** Slot 11: takes the lock and schedules a save; false when that fails. */
    virtual bool setModified() = 0;
    /** Slot 12: this object's view of the group is up to date. */
    virtual void validate() = 0;
    /** Slot 13: the same answer as hasLock. */
    virtual bool isLocked() const = 0;
    /** Slot 14. */
    virtual bool isDeleted() const = 0;
    /** Slot 15. */
    virtual bool lock() = 0;
    /** Slot 16: releases the lock and lets the other objects of the group reload. */
    virtual bool commit() = 0;
    /** Slot 17. */
    virtual bool canLock() const = 0;
    /** Slot 18. */
    virtual bool hasLock() const = 0;
    /** Slot 19. */
    virtual QStringList allKeys() const = 0;
};

class SettingsManagerInterface
{
public:
    /** Slot 0. */
    virtual ~SettingsManagerInterface() = default;
    /** Slot 1: a new local settings object on the group; the caller owns it. */
    virtual LocalSettingsInterface *localSettings(const QString &name) = 0;
    /** Slot 2: a new global settings object on the top-level group; the caller owns it. */
    virtual GlobalSettingsInterface *globalSettings(const QString &name) = 0;
};

Q_DECLARE_INTERFACE(SettingsInterface, "com.varnholt.Kiv.SettingsInterface/1.0")
Q_DECLARE_INTERFACE(LocalSettingsInterface, "com.varnholt.Kiv.LocalSettingsInterface/1.0")
Q_DECLARE_INTERFACE(GlobalSettingsInterface, "com.varnholt.Kiv.GlobalSettingsInterface/1.0")
Q_DECLARE_INTERFACE(SettingsManagerInterface, "com.varnholt.Kiv.SettingsManagerInterface/1.0")
