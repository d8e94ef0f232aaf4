#pragma once

// The recorder store in the settings group "DvrStorage": "dvrList" holds one
// byte array per recorder (the binary form of its record, passwords in the
// protected form) and "dvrTree" the tree document. It serves "object.dvrs"
// while the connection manager is logged in, on the core task scheduler,
// and reloads the list and the tree at every log-in. It keeps no report
// poll, no online state and no alarms of its own.
//
// Threads: the connection manager's notifications and every operation on
// the core task scheduler.

#include "server/recorders/dvrstorage.h"

#include <QHash>

struct IfSettings;

class QDvrStorageSettings final : public QDvrStorage
{
public:
    QDvrStorageSettings(IfApp *app, const QString &owner);
    ~QDvrStorageSettings() override;

    qint32 confirmAlarm(const QString &dvrId) override;
    bool storeTree(const QString &xml) override;
    QList<QDvrInfo> recorders() override;
    QDvrInfo recorder(const QString &dvrId) override;
    qint32 addRecorder(const QDvrInfo &dvr) override;
    bool updateFromEvent(const QDvrEvent &event) override;
    qint32 updateRecorder(const QDvrSetData &data) override;
    bool removeRecorder(const QString &dvrId) override;
    QString loadTree() override;

private:
    void onLogin();
    void onLogout();
    void save();

    QHash<QString, QDvrInfo> m_recorders; // passwords in plain text
    IfSettings *m_settings = nullptr; // one reference from log-in to log-out
    QCoreCallback m_callbacks; // declared last: cleared first
};
