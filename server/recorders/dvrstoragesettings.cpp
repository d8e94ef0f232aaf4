/*
 * Keeps the recorder records in a hash while a settings group is held, and writes them back to
 * that group. Log-in fills the hash from the group and only then opens the store; log-out closes
 * it before the hash and the group go. Each change to a record is made in the hash first, then
 * save() rewrites the whole list. The tree document bypasses the hash and is read from and written
 * to the group directly.
 */
#include "server/recorders/dvrstoragesettings.h"

#include "framework/iorecord.h"

#include "core/ifapp.h"
#include "core/ifapplog.h"
#include "core/ifconnectionmanager.h"
#include "core/ifsettings.h"

#include <QByteArray>
#include <QVariantList>

namespace {
// The group and key names locate data already stored, so changing one leaves the existing list or
// tree unfound.
const QString kSettingsGroup = QStringLiteral("DvrStorage");
const QString kListKey = QStringLiteral("dvrList");
const QString kTreeKey = QStringLiteral("dvrTree");
} // namespace

QDvrStorageSettings::QDvrStorageSettings(IfApp *app, const QString &owner)
    : QDvrStorage(app, owner)
{
    IfConnectionManager *connection = m_app ? m_app->connectionManager() : nullptr;
    if (connection) {
        m_callbacks.connect(connection->connectedNotifier(), this, &QDvrStorageSettings::onLogin);
        m_callbacks.connect(
            connection->disconnectingNotifier(), this, &QDvrStorageSettings::onLogout);
    }
}

QDvrStorageSettings::~QDvrStorageSettings()
{
    // No log-in or log-out notification may reach an object that is being torn down, so the
    // callbacks go before the state they use.
    m_callbacks.clear();
    onLogout();
}

void QDvrStorageSettings::onLogin()
{
    // A log-in may follow another without a log-out between; the earlier reference is given back
    // here.
    if (m_settings)
        m_settings->release();
    m_settings = nullptr;
    m_recorders.clear();
    IfSettingsManager *settings = m_app->settingsManager();
    if (!settings || !settings->coreGroup(kSettingsGroup, &m_settings) || !m_settings)
        return;
    int unreadable = 0;
    for (const QVariant &entry : m_settings->value(kListKey).toList()) {
        QDvrInfo dvr;
        // A record without an id could not be looked up, so it counts as unreadable too. Of two
        // entries with the same id, the later one wins.
        if (!qIoFromBinary(entry.toByteArray(), dvr) || dvr.dvrId.isEmpty()) {
            ++unreadable;
            continue;
        }
        readPasswords(dvr);
        m_recorders.insert(dvr.dvrId, dvr);
    }
    if (unreadable > 0)
        m_app->log()->log(
            QStringLiteral("%1 stored DVR entries cannot be read and are skipped.").arg(unreadable),
            QStringLiteral("DvrDatabase"), QStringLiteral("Core"));
    open(m_app->taskScheduler());
}

void QDvrStorageSettings::onLogout()
{
    close();
    m_recorders.clear();
    if (m_settings)
        m_settings->release();
    m_settings = nullptr;
}

void QDvrStorageSettings::save()
{
    if (!m_settings)
        return;
    QVariantList list;
    // The loop variable is a copy on purpose: protecting the passwords changes it, while the hash
    // must keep them in plain text.
    for (QDvrInfo dvr : qAsConst(m_recorders)) {
        if (!protectPasswords(dvr)) {
            // Passwords that cannot be protected are stored empty rather than in plain text.
            dvr.adminPassword.clear();
            dvr.userPassword.clear();
        }
        list.append(qIoToBinary(dvr));
    }
    m_settings->setValue(kListKey, list);
    m_settings->sync();
}

QList<QDvrInfo> QDvrStorageSettings::recorders()
{
    return m_recorders.values();
}

QDvrInfo QDvrStorageSettings::recorder(const QString &dvrId)
{
    return m_recorders.value(dvrId);
}

qint32 QDvrStorageSettings::addRecorder(const QDvrInfo &dvr)
{
    // A trial on a copy: if protection fails, the call is refused before the hash changes, since
    // save() would store the passwords blank.
    QDvrInfo check = dvr;
    if (!protectPasswords(check))
        return QCmdResult::Failed;
    m_recorders.insert(dvr.dvrId, dvr);
    save();
    return QCmdResult::Succeeded;
}

qint32 QDvrStorageSettings::updateRecorder(const QDvrSetData &data)
{
    auto it = m_recorders.find(data.dvrId);
    if (it == m_recorders.end())
        return QCmdResult::Failed;
    QDvrInfo changed = *it;
    changed.name = data.name;
    changed.description = data.description;
    changed.address = data.address;
    changed.port = data.port;
    // An empty login or password means "keep the present one", whereas the four fields above are
    // overwritten even with empty values.
    if (!data.adminLogin.isEmpty())
        changed.adminLogin = data.adminLogin;
    if (!data.adminPassword.isEmpty())
        changed.adminPassword = data.adminPassword;
    if (!data.userLogin.isEmpty())
        changed.userLogin = data.userLogin;
    if (!data.userPassword.isEmpty())
        changed.userPassword = data.userPassword;
    QDvrInfo check = changed;
    if (!protectPasswords(check))
        return QCmdResult::Failed;
    *it = changed;
    save();
    return QCmdResult::Succeeded;
}

bool QDvrStorageSettings::removeRecorder(const QString &dvrId)
{
    if (!m_recorders.remove(dvrId))
        return false;
    save();
    return true;
}

qint32 QDvrStorageSettings::confirmAlarm(const QString &dvrId)
{
    auto it = m_recorders.find(dvrId);
    if (it == m_recorders.end())
        return QCmdResult::Failed;
    it->lastAlarmId = 0;
    save();
    return QCmdResult::Succeeded;
}

bool QDvrStorageSettings::updateFromEvent(const QDvrEvent &event)
{
    auto it = m_recorders.find(event.dvrId);
    if (it == m_recorders.end())
        return false;
    // Severity is tested before type: an event with id 42, severity 3 and type 10 sets lastAlarmId
    // to 42 and leaves the last report as it was.
    if (event.severity == 3) {
        it->lastAlarmId = event.id;
    } else if (event.type == 10) {
        it->lastReportId = event.id;
        it->lastReportData = event.data;
    } else {
        return false;
    }
    save();
    return true;
}

bool QDvrStorageSettings::storeTree(const QString &xml)
{
    if (!m_settings)
        return false;
    m_settings->setValue(kTreeKey, xml);
    m_settings->sync();
    return true;
}

QString QDvrStorageSettings::loadTree()
{
    return m_settings ? m_settings->value(kTreeKey).toString() : QString();
}
