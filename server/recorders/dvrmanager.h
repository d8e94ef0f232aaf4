#pragma once

// The recorder manager: the core plug-in "DvrManager" that puts the recorder
// store into a program. Its init registers the recorder list and recorder
// reporting message groups, announces the view "DvrTreeView" of
// "object.dvrs" and the right "DvrConfirmAlarm" on the owner's device, and
// builds the store: the database back end, handed to the database manager
// (none without one: "object.dvrs" then stays without an observer), or,
// with the settings flag, the settings back end.
//
// Thread: the core task scheduler.

#include "server/recorders/dvrstorage.h"

#include "core/pluginbase.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>

class QDvrStorageDatabase;
class QDvrStorageSettings;
struct IfApp;
struct IfDeviceInfo;

class QDvrManager final : public QPluginBase
{
    Q_DECLARE_TR_FUNCTIONS(QDvrManager)
public:
    // The server builds it with ("tolmarc", false).
    QDvrManager(const QString &owner, bool useSettings);
    ~QDvrManager() override;
    QDvrManager(const QDvrManager &) = delete;
    QDvrManager &operator=(const QDvrManager &) = delete;

    bool queryInterface(const QIfId &id, void **out) override;
    void deleteThis() override { delete this; }
    QString name() override { return QStringLiteral("DvrManager"); }
    bool init(IfUnknownInterface *app, const QString &pluginFolder) override;
    void exit() override;

    // The wall clock of the store (milliseconds since 1970-01-01 UTC), the
    // system's unless replaced before init.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // The event server's port and password for the store's recorder
    // set-ups; before init.
    void setEventServerLogin(QDvrStorage::EventServerLogin login)
    {
        m_eventServerLogin = std::move(login);
    }

    // The store; null for the back end not built (or before init).
    QDvrStorageSettings *settingsStorage() const { return m_settingsStorage.get(); }
    QDvrStorageDatabase *databaseStorage() const { return m_databaseStorage; }

private:
    IfApp *m_app = nullptr;
    const QString m_owner;
    std::unique_ptr<QDvrStorageSettings> m_settingsStorage;
    IfDeviceInfo *m_device = nullptr; // one reference
    QDvrStorageDatabase *m_databaseStorage = nullptr; // one reference
    std::function<qint64()> m_clock;
    QDvrStorage::EventServerLogin m_eventServerLogin;
    const bool m_useSettings;
};
