#pragma once

#include "core/ifsettings.h"

#include <QSettings>

class QCoreSettingsManager;

// One settings group: a QSettings on the group's ini file, positioned inside
// the section named by the full dotted group name. Created by the settings
// manager; counted, the last release deletes it and flushes the file.
class QCoreSettings : public QSettings, public IfSettings
{
    Q_IF_COUNTED
public:
    QCoreSettings(QCoreSettingsManager *manager, const QString &profile, const QString &file,
        const QString &name);
    ~QCoreSettings() override;

    bool queryInterface(const QIfId &id, void **out) override;

    bool isValid() override;
    QString group() override;
    QStringList childGroups() override;
    bool openChild(const QString &name, IfSettings **out) override;
    void removeChild(const QString &name) override;
    void removeAll() override;
    void setValue(const QString &key, const QVariant &value) override;
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) override;
    void setValues(const QHash<QString, QVariant> &values) override;
    QHash<QString, QVariant> values() override;
    void sync() override;
    void removeKeys() override;

    // The ini file of the group.
    QString filePath() const { return m_file; }

private:
    void removeSections(const QString &target);

    QString m_profile;
    QCoreSettingsManager *m_manager;
    QString m_file;
    QString m_name;
};
