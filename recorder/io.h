#pragma once

// The alarm inputs and relay outputs of the recorder stand-in.
//
//   [recorder]
//   inputs=2                  alarm inputs (0 to 32), "input" in the description
//   outputs=2                 relay outputs (0 to 32), "output" in the description
//   input.0.name=Door         names (default "Input 1", "Output 1", ...)
//   controlFile=control       a file or FIFO (relative to the ini's folder) whose
//                             lines trip inputs and switch outputs:
//                               input N on | input N off | input N   (on, then off)
//                               output N on | output N off
//
// An input that goes on opens an "Input alarm" event (type 40, closed when it
// goes off); an output that switches sends "Output switched" (type 50, value
// 1 or 0) and logs its state. A line that is not one of these gives one log
// line and changes nothing.
//
// The scheduler's items of the inputs and outputs are kept per task and item
// (SchedulerGet/SetInputEvent, SchedulerGet/SetOutputAction on the
// scheduler's objects), also in the [scheduler] group of recorder.ini:
//   inputEvent.TASK.EVENT=input..live..0..DVRID..N SECONDS
//   outputAction.TASK.ACTION=output..live..0..DVRID..N SECONDS PERMANENT(0|1)
// (TASK and the item ids percent-encoded). Until the recorder's scheduler runs them, a task's
// input events and analytics events switch its output actions on: after the
// delay, and off again when the event ends unless the action is permanent.
//
// Thread: the server's thread.

#include "recorder/recorderobject.h"

#include "messages/scheduler_messages/schedulerrecords.h"

#include "core/dvrevent.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <functional>

class QRecorderServer;
class QTimer;

class QRecorderIo final : public QObject, public IfRecorderObject
{
    Q_OBJECT
public:
    using PostEvent = std::function<void(const QDvrEvent &)>;
    static constexpr int kMaxChannels = 32;

    QRecorderIo(QRecorderServer *server, PostEvent post, QObject *parent = nullptr);
    ~QRecorderIo() override;

    int inputCount() const { return m_inputNames.size(); }
    int outputCount() const { return m_outputNames.size(); }
    bool input(int n) const { return m_inputs.value(n); }
    bool output(int n) const { return m_outputs.value(n); }
    // A line of the control file; false (with a log line) when it is not one.
    bool control(const QString &line);
    void setInput(int n, bool on);
    void setOutput(int n, bool on);
    // The tasks whose analytics event started (on) or ended.
    void trigger(const QStringList &tasks, bool on);
    // Reads what was written to the control file since the last call.
    void poll();

    // IfRecorderObject
    bool request(const QRecorderCommand &command, QRecorderAnswer *answer) override;
    QString channelGroups() const override;

private:
    void loadItems();
    void saveItem(const QString &key, const QString &value);
    QString channelPath(const QString &group, int n) const;
    int channelOf(const QString &group, const QString &path) const;
    QString channelItems(const QString &group, const QStringList &names) const;

    QRecorderServer *m_server;
    PostEvent m_post;
    QStringList m_inputNames, m_outputNames;
    QVector<bool> m_inputs, m_outputs;
    QString m_controlFile;
    int m_fd = -1;
    qint64 m_offset = 0;
    bool m_firstPoll = true;
    QByteArray m_partial;
    QTimer *m_poll;
    QHash<QString, QSchedulerSetInputEventReq> m_inputEvents; // by "task/event"
    QHash<QString, QSchedulerSetOutputActionReq> m_outputActions; // by "task/action"
};
