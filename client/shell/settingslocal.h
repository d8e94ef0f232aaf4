#pragma once

// A settings object on one group of the workstation's local settings file
// (the settings folder + "/kiv.ini"). Groups are flat ini sections: the child
// N of group G is the section "G.N". Services make one object per read or
// write and let it go, so every change is written when it is destroyed.

#include "client/shell/settingsinterface.h"

#include <QSettings>

class QSettingsLocal : public QSettings, public LocalSettingsInterface
{
    Q_OBJECT
    Q_INTERFACES(SettingsInterface LocalSettingsInterface)

public:
    // Opens the local file and enters the group unless it is empty.
    explicit QSettingsLocal(const QString &group = QString(), QObject *parent = nullptr);
    ~QSettingsLocal() override;

    // The folder of the local file; process-wide, set once by the shell root
    // before any local settings object is made.
    static void setLocalSettingsPath(const QString &folder);
    static QString localSettingsPath();
    static QString localSettingsFile();

    QString groupName() const { return m_group; }

    void setParent(QObject *parent) override;
    // Removes the sections equal to own group + "." + name or beginning with
    // it followed by a dot.
    void removeGroup(const QString &name) override;
    void setValue(const QString &key, const QVariant &value) override;
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const override;
    void setValues(const QHash<QString, QVariant> &values) override;
    QHash<QString, QVariant> values() const override;
    LocalSettingsInterface *group(const QString &name) override;

private:
    const QString m_group;
};
