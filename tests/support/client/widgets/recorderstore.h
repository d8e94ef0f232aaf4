#pragma once

// A recorder list served in the test's own console ("object.dvrs" of an
// owner) for the console's recorder controller: it answers DvrGetTree,
// DvrGetList and DvrGet from the tree text, records and alarms the test
// sets, records every DvrConfirmAlarm (answered with confirmResult), hands
// every other command to `answer` (code 3 without one), and makes the
// controller follow it. Header only; the test links the recorder list
// messages and the controller.

#include "core/app.h"
#include "core/ifplugin.h"
#include "dvrcontroller/ifdvrcontroller.h"
#include "framework/cmd.h"
#include "messages/dvr_manager_messages/dvrmanagermessages.h"
#include "tests/support/media/servedobject.h"
#include "tests/support/waitfor.h"

#include <QHash>
#include <QStringList>

#include <functional>

#include <mutex>

namespace tolmarc::test {

class RecorderStore
{
public:
    explicit RecorderStore(QApp &app, const QString &owner = QStringLiteral("tolmarc"))
        : m_app(app)
        , m_owner(owner)
    {
        registerDvrManagerMessages(app.ioManager());
        m_object = std::make_unique<ServedObject>(&app, QStringLiteral("object.dvrs..") + owner,
            [this](IfMsgBase *command) { handle(command); });
    }
    ~RecorderStore()
    {
        if (IfDvrController *face = controller())
            face->disconnect();
    }

    IfDvrController *controller() const
    {
        void *face = nullptr;
        m_app.pluginManager()->queryPlugin(
            QStringLiteral("DvrController"), IfDvrController::kId, &face);
        return static_cast<IfDvrController *>(face);
    }

    // The tree of item elements; recorders are given their records.
    void set(
        const QString &tree, const QList<QDvrInfo> &records, const QList<QDvrAlarm> &alarms = {})
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tree = tree;
        m_records.clear();
        m_order.clear();
        for (const QDvrInfo &record : records) {
            m_records.insert(record.dvrId, record);
            m_order.append(record.dvrId);
        }
        m_alarms.clear();
        for (const QDvrAlarm &alarm : alarms)
            m_alarms.insert(alarm.alarmId, alarm);
    }
    void setRecord(const QDvrInfo &record, const QDvrAlarm &alarm = {})
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.insert(record.dvrId, record);
        if (alarm.alarmId > 0)
            m_alarms.insert(alarm.alarmId, alarm);
    }

    // Follows the store and waits until the controller knows every record.
    bool follow()
    {
        IfDvrController *face = controller();
        if (!face)
            return false;
        face->connect(m_owner);
        const int count = m_order.size();
        return waitFor([face, count] { return face->dvrIds().size() == count; });
    }

    // Publishes DvrListChanged or DvrChanged of the recorder.
    void publishListChanged()
    {
        QIfHolder<QDvrListChanged> message = qIoCreate<QDvrListChanged>(m_app.ioManager());
        m_object->publish(message.get());
    }
    void publishChanged(const QString &dvrId)
    {
        QIfHolder<QDvrChanged> message = qIoCreate<QDvrChanged>(m_app.ioManager());
        message->dataRecord().dvrId = dvrId;
        m_object->publish(message.get());
    }

    QStringList confirmed() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_confirmed;
    }
    qint32 confirmResult = 1;
    // On the store's thread, under its lock: the result code of a command
    // other than the reads and DvrConfirmAlarm (it may fill the response).
    std::function<qint32(IfCmd *command)> answer;

private:
    void handle(IfMsgBase *message)
    {
        auto *command = static_cast<IfCmd *>(message);
        std::lock_guard<std::mutex> lock(m_mutex);
        const QIfId type = message->interfaceId();
        if (type == IfDvrGetTree::kId) {
            qCmdResponse<QDvrGetTree>(command)->dvrTree = m_tree;
        } else if (type == IfDvrGetList::kId) {
            QList<QDvrInfo> list;
            for (const QString &id : qAsConst(m_order))
                list.append(m_records.value(id));
            qCmdResponse<QDvrGetList>(command)->dvrList = list;
            qCmdResponse<QDvrGetList>(command)->alarmList = m_alarms.values();
        } else if (type == IfDvrGet::kId) {
            const QDvrInfo record = m_records.value(qCmdRequest<QDvrGet>(command)->dvrId);
            qCmdResponse<QDvrGet>(command)->dvr = record;
            qCmdResponse<QDvrGet>(command)->alarm = m_alarms.value(record.lastAlarmId);
        } else if (type == IfDvrConfirmAlarm::kId) {
            m_confirmed.append(qCmdRequest<QDvrConfirmAlarm>(command)->dvrId);
            command->finish(confirmResult);
            return;
        } else {
            command->finish(answer ? answer(command) : 3);
            return;
        }
        command->finish(1);
    }

    QApp &m_app;
    const QString m_owner;
    std::unique_ptr<ServedObject> m_object;
    mutable std::mutex m_mutex;
    QString m_tree;
    QHash<QString, QDvrInfo> m_records;
    QStringList m_order;
    QHash<qint64, QDvrAlarm> m_alarms;
    QStringList m_confirmed;
};

} // namespace tolmarc::test
