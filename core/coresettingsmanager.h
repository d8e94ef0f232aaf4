#pragma once

#include "core/ifsettings.h"

#include <QMutex>

// The settings manager of the application object: knows the settings root and
// the current profile (the name of the current core connection) and opens
// settings groups as ini files below the root.
//
// The profile is chosen by whoever connects the core (a client picks it from
// its address book), so it is used as exactly one folder name: characters that
// could make it a path ("/", "\", a bare "." or "..") are percent-encoded, and
// the group's file name likewise. Ordinary names are used unchanged.
//
// Thread: any; the lock guards the root and the profile. Groups keep a plain
// pointer to the manager, which must outlive them.
class QCoreSettingsManager : public IfSettingsManager
{
public:
    QCoreSettingsManager();
    ~QCoreSettingsManager() override;

    bool queryInterface(const QIfId &id, void **out) override;

    bool coreGroup(const QString &name, IfSettings **out) override;
    bool localGroup(const QString &name, IfSettings **out) override;
    bool globalGroup(const QString &name, IfSettings **out) override;
    QString root() override;

    void setRoot(const QString &folder);
    // Makes the name the current profile; groups opened under it become valid.
    void setProfile(const QString &name);
    // No profile: every open group becomes invalid.
    void clearProfile();
    bool isCurrentProfile(const QString &name);

    // Waits until no other thread is inside an operation of the manager.
    void barrier();

    // The folder name that stands for a profile or file name: one path
    // component that stays below its parent.
    static QString pathComponent(const QString &name);

private:
    enum class Kind { Core, Local, Global };
    bool openGroup(Kind kind, const QString &name, IfSettings **out);

    QMutex m_lock;
    QString m_root;
    QString m_profile;
};
