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
// 1 or 0) and logs its state. Each such event also goes out as a
// DvrEventNotify on the channel's path ("input..live..0..<dvrId>..<n>",
// "output..."), and "SetOutput" on an output's path switches it. A line that
// is not one of these gives one log line and changes nothing.
//
// The scheduler's items: the input event "InputEvent" (SchedulerGet/Set-
// InputEvent: an input, and how long it must stay on) and the action
// "OutputAction" (SchedulerGet/SetOutputAction: an output, a delay, and
// whether the change is permanent; else the output goes off again after
// kPulseSeconds). The scheduler keeps them with the task; a Set that names
// an input or output the recorder has not, or a time beyond 0 to 9999 s, is
// refused here first.
//
// The action "PelkServerManagerSendReport" (PelkGet/SetPelkServerManager-
// SendReport: a severity 0 to 3, a source number from -1, a source name and
// a message) sends that event (type 3, "System event") to the event server
// when its task runs: a task of an input event and this action with the
// severity 3 is an alarm that the operators must confirm. A Set with a
// severity or source number beyond these is refused.
//
// Thread: the server's thread.

#include "recorder/recorderobjects.h"

#include "messages/scheduler_messages/schedulerrecords.h"

#include "core/dvrevent.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <functional>

class QRecorderScheduler;
class QRecorderServer;
class QTimer;

class QRecorderIo final : public QObject, public IfRecorderObjectGroup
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
    // The scheduler's items of the inputs and outputs.
    void offerSchedulerItems(QRecorderScheduler *scheduler);
    static constexpr int kPulseSeconds = 10;
    // Reads what was written to the control file since the last call.
    void poll();

    // IfRecorderObjectGroup
    bool request(const QRecorderRequest &command, QRecorderAnswer *answer) override;
    QString types() const override;

private:
    void fireInput(int n, int activationSeconds);
    void runOutputAction(const QByteArray &stored);
    void runSendEventAction(const QByteArray &stored);
    // The change of input or output n: to the event server and on the channel.
    void publish(const QString &group, int n, const QDvrEvent &event);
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
    QRecorderScheduler *m_scheduler = nullptr;
};
